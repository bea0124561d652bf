// The look of the node sheets (properties sheet, hover card), in the
// theme's colours.
#pragma once

namespace peltrix::ui {

// Adds the rules to the default screen once per process.
void installDialogsCss();

}  // namespace peltrix::ui
