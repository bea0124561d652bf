// The look of the semantic search bar, its details sheet and the status card.
#pragma once

namespace peltrix::ui {

// Installs the rules once per process (no-op without a display).
void installSearchCss();

}  // namespace peltrix::ui
