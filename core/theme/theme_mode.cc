/*
 * Maps each theme mode to its stored setting name and back, and picks the brightness to show;
 * system mode, and any unrecognised name read back, end at the shared fall-through returns.
 */
#include "core/theme/theme_mode.h"

namespace peltrix::theme {

std::string_view themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return "light";
    case ThemeMode::dark:
      return "dark";
    case ThemeMode::system:
      break;
  }
  return "system";
}

ThemeMode themeModeFromName(std::string_view name) {
  if (name == "light") {
    return ThemeMode::light;
  }
  if (name == "dark") {
    return ThemeMode::dark;
  }
  return ThemeMode::system;
}

Brightness resolveBrightness(ThemeMode mode, bool desktopPrefersDark) {
  switch (mode) {
    case ThemeMode::light:
      return Brightness::light;
    case ThemeMode::dark:
      return Brightness::dark;
    case ThemeMode::system:
      // System mode leaves the switch here, so the desktop's preference then decides.
      break;
  }
  return desktopPrefersDark ? Brightness::dark : Brightness::light;
}

}  // namespace peltrix::theme
