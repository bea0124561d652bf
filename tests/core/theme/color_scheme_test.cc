/*
 * Checks the colour scheme that ColorScheme::tonalSpot builds from kSeedColor, run once for light
 * and once for dark through a parameterised fixture. The parameterised tests measure the roles:
 * tone through lstarFromArgb, contrast ratios between text and background, and hue and chroma
 * through Hct. The plain tests check that colorRoles lists each role once, with distinct fields,
 * and that every role is filled in. They also check that blendSchemes moves from one scheme to the
 * other, and that another seed changes the accents but not the error colour.
 */
#include "core/theme/color_scheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "core/theme/hct.h"
#include "tests/core/theme/brightness_printer.h"

namespace peltrix::theme {
namespace {

// Shortest distance around the hue circle: 350 and 10 differ by 340, which is over 180, so the
// result is 20.
double hueGap(double a, double b) {
  const double d = std::fabs(a - b);
  return d > 180.0 ? 360.0 - d : d;
}

// The parameter is the Brightness, so every TEST_P body runs once per instantiated value.
class ColorSchemeTest : public testing::TestWithParam<Brightness> {
 protected:
  // Builds a new scheme on each call from the shared seed; tests call it once and keep the copy.
  ColorScheme scheme() const { return ColorScheme::tonalSpot(kSeedColor, GetParam()); }
  bool dark() const { return GetParam() == Brightness::dark; }
};

TEST_P(ColorSchemeTest, PrimaryIsToneFortyInLightAndEightyInDark) {
  const ColorScheme s = scheme();
  const SchemePalettes palettes = SchemePalettes::tonalSpot(kSeedColor);
  // Primary must equal the palette tone exactly, not just come close; the next line also measures
  // its lightness within 0.5.
  EXPECT_EQ(s.primary, palettes.primary.tone(dark() ? 80 : 40));
  EXPECT_NEAR(lstarFromArgb(s.primary), dark() ? 80.0 : 40.0, 0.5);
  EXPECT_EQ(s.brightness, GetParam());
}

// Measured tones of the roles, independent of how they were picked.
TEST_P(ColorSchemeTest, RolesSitAtTheirTones) {
  const ColorScheme s = scheme();
  // A pointer to member lets one table cover many roles; the loop reads each one through
  // s.*e.field.
  struct Expect {
    Argb ColorScheme::*field;
    double light;
    double dark;
  };
  // Each role has a light and a dark target tone, checked within 0.5; scrim sits at 0 in both.
  const Expect expected[] = {
      {&ColorScheme::onPrimary, 100, 20},
      {&ColorScheme::primaryContainer, 90, 30},
      {&ColorScheme::onPrimaryContainer, 10, 90},
      {&ColorScheme::secondary, 40, 80},
      {&ColorScheme::tertiaryContainer, 90, 30},
      {&ColorScheme::error, 40, 80},
      {&ColorScheme::surface, 98, 6},
      {&ColorScheme::onSurface, 10, 90},
      {&ColorScheme::surfaceContainerLowest, 100, 4},
      {&ColorScheme::surfaceContainerHighest, 90, 22},
      {&ColorScheme::inversePrimary, 80, 40},
      {&ColorScheme::outline, 50, 60},
      {&ColorScheme::outlineVariant, 80, 30},
      {&ColorScheme::scrim, 0, 0},
  };
  for (const auto& e : expected) {
    EXPECT_NEAR(lstarFromArgb(s.*e.field), dark() ? e.dark : e.light, 0.5);
  }
}

TEST_P(ColorSchemeTest, SurfaceContainersStepInOrder) {
  const ColorScheme s = scheme();
  // Ordered from lowest to highest, so each step compares a container with the one below it.
  const Argb ladder[] = {s.surfaceContainerLowest, s.surfaceContainerLow, s.surfaceContainer,
                         s.surfaceContainerHigh, s.surfaceContainerHighest};
  // Light containers darken as they rise; dark ones lighten.
  for (size_t i = 1; i < std::size(ladder); ++i) {
    const double before = lstarFromArgb(ladder[i - 1]);
    const double after = lstarFromArgb(ladder[i]);
    if (dark()) {
      EXPECT_GT(after, before) << i;
    } else {
      EXPECT_LT(after, before) << i;
    }
  }
  // The 1e-9 margin lets surfaceDim equal surfaceBright; it only fails if dim is the lighter of
  // the two.
  EXPECT_LT(lstarFromArgb(s.surfaceDim), lstarFromArgb(s.surfaceBright) + 1e-9);
}

TEST_P(ColorSchemeTest, TextOnItsBackgroundIsReadable) {
  const ColorScheme s = scheme();
  // Each pair is text first, then background; every pair needs at least 4.5:1.
  const std::pair<Argb, Argb> pairs[] = {
      {s.onPrimary, s.primary},
      {s.onPrimaryContainer, s.primaryContainer},
      {s.onSecondary, s.secondary},
      {s.onSecondaryContainer, s.secondaryContainer},
      {s.onTertiary, s.tertiary},
      {s.onTertiaryContainer, s.tertiaryContainer},
      {s.onError, s.error},
      {s.onErrorContainer, s.errorContainer},
      {s.onSurface, s.surface},
      {s.onSurface, s.surfaceContainerLowest},
      {s.onSurface, s.surfaceContainerHighest},
      {s.onSurfaceVariant, s.surfaceVariant},
      {s.onSurfaceVariant, s.surfaceContainerHigh},
      {s.inverseOnSurface, s.inverseSurface},
      {s.primary, s.surface},
  };
  for (const auto& [text, background] : pairs) {
    // Hex values in the message show which pair failed.
    EXPECT_GE(contrastRatio(text, background), 4.5) << hexRgb(text) << " on " << hexRgb(background);
  }
  // Outlines of controls need 3:1 against the surface.
  EXPECT_GE(contrastRatio(s.outline, s.surface), 3.0);
}

TEST_P(ColorSchemeTest, PalettesFollowTheSeed) {
  const ColorScheme s = scheme();
  // Seed hue is the reference for primary, primaryContainer and tertiary.
  const double seedHue = Hct::fromArgb(kSeedColor).hue();
  EXPECT_LT(hueGap(Hct::fromArgb(s.primary).hue(), seedHue), 3.0);
  EXPECT_LT(hueGap(Hct::fromArgb(s.primaryContainer).hue(), seedHue), 3.0);
  // Tertiary sits 60 degrees past the seed; hueGap absorbs a sum above 360, for example seed 330
  // gives 390, and tertiary at 30 differs by 360, which gives 0.
  EXPECT_LT(hueGap(Hct::fromArgb(s.tertiary).hue(), seedHue + 60.0), 3.0);
  // Error hue stays near 25 whatever the seed; SchemeSeedTest checks the same from another side.
  EXPECT_LT(hueGap(Hct::fromArgb(s.error).hue(), 25.0), 3.0);
  // Accents are calmer than the seed, neutrals nearly grey.
  EXPECT_NEAR(Hct::fromArgb(s.primary).chroma(), 36.0, 1.5);
  EXPECT_NEAR(Hct::fromArgb(s.secondary).chroma(), 16.0, 1.5);
  EXPECT_LT(Hct::fromArgb(s.surfaceContainer).chroma(), 8.0);
  // The tint must be the very same ARGB as primary.
  EXPECT_EQ(s.surfaceTint, s.primary);
}

// The name generator suffixes each test with light or dark, instead of the default index.
INSTANTIATE_TEST_SUITE_P(Brightnesses, ColorSchemeTest,
                         testing::Values(Brightness::light, Brightness::dark),
                         [](const auto& info) {
                           return info.param == Brightness::dark ? "dark" : "light";
                         });

// Names are made distinct by comparing the set size with the role count, and fields by the
// pairwise loop. A role listed beyond the 34 names below would still pass.
TEST(ColorRolesTest, ListsEveryRoleOnce) {
  std::set<std::string> names;
  const auto roles = colorRoles();
  for (size_t i = 0; i < roles.size(); ++i) {
    names.emplace(roles[i].name);
    for (size_t j = 0; j < i; ++j) {
      EXPECT_NE(roles[i].field, roles[j].field) << roles[i].name << " / " << roles[j].name;
    }
  }
  EXPECT_EQ(names.size(), roles.size());
  for (const char* expected : {"primary",
                               "onPrimary",
                               "primaryContainer",
                               "onPrimaryContainer",
                               "secondary",
                               "onSecondary",
                               "secondaryContainer",
                               "onSecondaryContainer",
                               "tertiary",
                               "onTertiary",
                               "tertiaryContainer",
                               "onTertiaryContainer",
                               "error",
                               "onError",
                               "errorContainer",
                               "onErrorContainer",
                               "surface",
                               "onSurface",
                               "surfaceVariant",
                               "onSurfaceVariant",
                               "surfaceDim",
                               "surfaceBright",
                               "surfaceContainerLowest",
                               "surfaceContainerLow",
                               "surfaceContainer",
                               "surfaceContainerHigh",
                               "surfaceContainerHighest",
                               "inverseSurface",
                               "inverseOnSurface",
                               "inversePrimary",
                               "outline",
                               "outlineVariant",
                               "shadow",
                               "scrim"}) {
    EXPECT_TRUE(names.count(expected)) << expected;
  }
  // Every role is filled in: a role forgotten by the generator stays 0.
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    // Both brightnesses are checked, since each builds its roles separately.
    const ColorScheme s = ColorScheme::tonalSpot(kSeedColor, b);
    for (const ColorRole& role : colorRoles()) {
      EXPECT_EQ(alphaOf(s.*role.field), 255) << role.name;
    }
  }
}

// At 0 and 1 the blend must reproduce the end schemes exactly.
TEST(BlendSchemesTest, RunsFromOneSchemeToTheOther) {
  const ColorScheme light = ColorScheme::tonalSpot(kSeedColor, Brightness::light);
  const ColorScheme dark = ColorScheme::tonalSpot(kSeedColor, Brightness::dark);
  EXPECT_EQ(blendSchemes(light, dark, 0.0), light);
  EXPECT_EQ(blendSchemes(light, dark, 1.0), dark);
  const ColorScheme middle = blendSchemes(light, dark, 0.5);
  // At 0.5 the surface tone must lie strictly between dark and light.
  const double surfaceTone = lstarFromArgb(middle.surface);
  EXPECT_GT(surfaceTone, lstarFromArgb(dark.surface));
  EXPECT_LT(surfaceTone, lstarFromArgb(light.surface));
  // Brightness flips between 0.25 and 0.75: a quarter of the way keeps light, three quarters gives
  // dark.
  EXPECT_EQ(blendSchemes(light, dark, 0.25).brightness, Brightness::light);
  EXPECT_EQ(blendSchemes(light, dark, 0.75).brightness, Brightness::dark);
}

TEST(SchemeSeedTest, AnotherSeedGivesAnotherScheme) {
  const ColorScheme brand = ColorScheme::tonalSpot(kSeedColor, Brightness::light);
  // A green seed, compared with the brand seed under the same light brightness.
  const ColorScheme green = ColorScheme::tonalSpot(0xFF2E7D32, Brightness::light);
  EXPECT_NE(brand.primary, green.primary);
  // The new primary must follow the green seed's own hue within 3 degrees.
  EXPECT_LT(hueGap(Hct::fromArgb(green.primary).hue(), Hct::fromArgb(0xFF2E7D32).hue()), 3.0);
  // The error palette does not follow the seed.
  EXPECT_EQ(brand.error, green.error);
}

}  // namespace
}  // namespace peltrix::theme
