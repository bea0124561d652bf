// Style rules of the map screen (app bar, sheet tabs, AI changes banner) and
// of the node dialogs, on top of the application's theme, whose colour names
// they use so that light and dark follow without a reload.
#pragma once

namespace peltrix::ui {

// Adds the rules to the default screen once per process.
void installMapScreenCss();

}  // namespace peltrix::ui
