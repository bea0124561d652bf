// Style rules of the settings screen, its sheets and dialogs, on top of the
// application's theme, whose colour names they use so that light and dark
// follow without a reload.
#pragma once

namespace peltrix::settings {

// Adds the rules to the default screen once per process.
void installSettingsCss();

}  // namespace peltrix::settings
