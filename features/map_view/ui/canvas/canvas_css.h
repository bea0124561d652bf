// The canvas's own style rules (action bar, empty-sheet hint, icon glyph
// labels, the destructive menu entry), on top of the application's theme,
// whose colour names they use.
#pragma once

namespace peltrix::ui {

// Adds the rules to the default screen once per process.
void installCanvasCss();

}  // namespace peltrix::ui
