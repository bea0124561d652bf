/*
 * Checks the stored names of ThemeMode, and how a mode and the desktop's dark preference resolve
 * to a Brightness.
 */
#include "core/theme/theme_mode.h"

#include <gtest/gtest.h>

namespace peltrix::theme {
namespace {

TEST(ThemeModeTest, StoredNamesRoundTrip) {
  for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
    // Each mode must survive a trip to its name and back.
    EXPECT_EQ(themeModeFromName(themeModeName(mode)), mode);
  }
  EXPECT_EQ(themeModeName(ThemeMode::system), "system");
  EXPECT_EQ(themeModeName(ThemeMode::light), "light");
  EXPECT_EQ(themeModeName(ThemeMode::dark), "dark");
}

TEST(ThemeModeTest, UnknownNamesReadAsSystem) {
  // Matching is exact and case-sensitive, with no trimming. "system" is listed because system is
  // also its correct result.
  for (const char* name : {"", "Dark", "LIGHT", " light", "night", "system"}) {
    EXPECT_EQ(themeModeFromName(name), ThemeMode::system) << '"' << name << '"';
  }
}

TEST(ThemeModeTest, DesktopPreferenceDecidesOnlyInSystemMode) {
  struct Case {
    ThemeMode mode;
    bool desktopDark;
    Brightness expected;
  };
  // Only system consults the desktop flag; light and dark ignore it either way.
  const Case cases[] = {
      {ThemeMode::system, false, Brightness::light}, {ThemeMode::system, true, Brightness::dark},
      {ThemeMode::light, true, Brightness::light},   {ThemeMode::light, false, Brightness::light},
      {ThemeMode::dark, false, Brightness::dark},    {ThemeMode::dark, true, Brightness::dark},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveBrightness(c.mode, c.desktopDark), c.expected)
        << themeModeName(c.mode) << " desktop dark " << c.desktopDark;
  }
}

}  // namespace
}  // namespace peltrix::theme
