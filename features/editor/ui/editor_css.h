// The look of the editing tools (inline editor, style panel, colour picker),
// in the theme's colours.
#pragma once

namespace peltrix::editor {

// Adds the rules to the default screen once per process.
void installEditorCss();

}  // namespace peltrix::editor
