/*
 * Checks TonalPalette, which gives an ARGB colour for each tone of one hue and chroma. The tests
 * compare it with published tones of pure blue, check that measured lightness rises with tone
 * while hue holds, check that the requested chroma is kept where sRGB has it, and check that the
 * constructor wraps hue and clamps chroma.
 */
#include "core/theme/tonal_palette.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace peltrix::theme {
namespace {

// Compares red, green and blue separately within the tolerance; alpha is ignored.
bool channelsClose(Argb a, Argb b, int tolerance) {
  return std::abs(redOf(a) - redOf(b)) <= tolerance &&
         std::abs(greenOf(a) - greenOf(b)) <= tolerance &&
         std::abs(blueOf(a) - blueOf(b)) <= tolerance;
}

// The published tonal palette of pure blue; 8-bit rounding of the gamut
// surface may differ by one step.
TEST(TonalPaletteTest, BluePaletteMatchesPublishedTones) {
  const TonalPalette blue = TonalPalette::fromArgb(0xFF0000FF);
  const std::pair<int, Argb> expected[] = {
      {100, 0xFFFFFFFF}, {95, 0xFFF1EFFF}, {90, 0xFFE0E0FF}, {80, 0xFFBEC2FF},
      {70, 0xFF9DA3FF},  {60, 0xFF7C84FF}, {50, 0xFF5A64FF}, {40, 0xFF343DFF},
      {30, 0xFF0000EF},  {20, 0xFF0001AC}, {10, 0xFF00006E}, {0, 0xFF000000},
  };
  for (const auto& [tone, argb] : expected) {
    EXPECT_TRUE(channelsClose(blue.tone(tone), argb, 1))
        << "tone " << tone << ": " << hexRgb(blue.tone(tone)) << " vs " << hexRgb(argb);
  }
}

TEST(TonalPaletteTest, LuminanceRisesWithToneAndHueStays) {
  // Palettes come both from an ARGB seed and from hue and chroma directly, down to a near-grey
  // chroma of 6.
  const TonalPalette palettes[] = {
      TonalPalette::fromArgb(0xFF3A7BD5), TonalPalette(25.0, 84.0), TonalPalette(142.0, 48.0),
      TonalPalette(322.5, 24.0),          TonalPalette(262.0, 6.0),
  };
  for (const TonalPalette& palette : palettes) {
    SCOPED_TRACE(testing::Message() << "hue " << palette.hue() << " chroma " << palette.chroma());
    EXPECT_EQ(palette.tone(0), 0xFF000000u);
    EXPECT_EQ(palette.tone(100), 0xFFFFFFFFu);
    // Starting at -1 lets tone 0, which measures as lightness 0, pass the first rising check.
    double previous = -1.0;
    for (int tone = 0; tone <= 100; tone += 5) {
      const Argb argb = palette.tone(tone);
      const double measured = lstarFromArgb(argb);
      EXPECT_GT(measured, previous) << "tone " << tone;
      EXPECT_NEAR(measured, tone, 0.5) << "tone " << tone;
      previous = measured;
      const Hct hct = Hct::fromArgb(argb);
      // Hue is checked only where chroma exceeds 10 and tone is 20 to 90, since near grey, black
      // or white the hue is poorly defined.
      if (hct.chroma() > 10.0 && tone >= 20 && tone <= 90) {
        const double gap = std::abs(hct.hue() - palette.hue());
        EXPECT_LT(std::min(gap, 360.0 - gap), 2.0) << "tone " << tone;
      }
    }
    EXPECT_LT(lstarFromArgb(palette.tone(40)), lstarFromArgb(palette.tone(80)));
  }
}

TEST(TonalPaletteTest, KeepsRequestedChromaWhereItExists) {
  const TonalPalette palette(262.0, 36.0);
  for (int tone = 30; tone <= 80; tone += 10) {
    // Between tones 30 and 80, a chroma of 36 must hold within 1.
    EXPECT_NEAR(Hct::fromArgb(palette.tone(tone)).chroma(), 36.0, 1.0) << "tone " << tone;
  }
}

TEST(TonalPaletteTest, NormalisesHueAndChroma) {
  // A hue of -60 wraps to 300, and a chroma of -5 clamps to 0, so every tone is a grey.
  const TonalPalette wrapped(-60.0, -5.0);
  EXPECT_DOUBLE_EQ(wrapped.hue(), 300.0);
  EXPECT_DOUBLE_EQ(wrapped.chroma(), 0.0);
  const Argb grey = wrapped.tone(50);
  EXPECT_EQ(redOf(grey), greenOf(grey));
  EXPECT_EQ(greenOf(grey), blueOf(grey));
}

}  // namespace
}  // namespace peltrix::theme
