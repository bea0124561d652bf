// Where the settings screen gets the widgets other parts of the application
// build for it: the Security and About tabs and the semantic index's status
// card. Each part adds its factory here.
#include "core/ui/app_context.h"
#include "features/settings/ui/settings_screen.h"

namespace peltrix::settings {

SettingsScreenSeams settingsScreenSeams(app::AppContext& /*context*/) {
  SettingsScreenSeams seams;
  return seams;
}

}  // namespace peltrix::settings
