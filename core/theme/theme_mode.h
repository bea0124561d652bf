// The user's choice between the light and dark theme, or following the desktop.
#pragma once

#include <string_view>

#include "core/theme/color_scheme.h"

namespace peltrix::theme {

enum class ThemeMode { system, light, dark };

// The stored setting value: "system", "light" or "dark".
std::string_view themeModeName(ThemeMode mode);

// "light" and "dark" name their modes; anything else reads as system.
ThemeMode themeModeFromName(std::string_view name);

// The brightness to show: the desktop's preference decides only in system mode.
Brightness resolveBrightness(ThemeMode mode, bool desktopPrefersDark);

}  // namespace peltrix::theme
