#include "core/theme/hct.h"

#include <gtest/gtest.h>

#include <cmath>

namespace peltrix::theme {
namespace {

double hueGap(double a, double b) {
  const double d = std::fabs(a - b);
  return d > 180.0 ? 360.0 - d : d;
}

struct HctCase {
  Argb color;
  double hue;
  double chroma;
  double tone;
};

// Published hue, chroma and tone of reference colours.
constexpr HctCase kReference[] = {
    {0xFF0000FF, 282.79, 87.23, 32.30},
    {0xFFFF0000, 27.41, 113.36, 53.24},
    {0xFF00FF00, 142.14, 108.41, 87.74},
    {0xFFFFFFFF, 209.49, 2.87, 100.0},
};

TEST(HctTest, KnownColoursMatchPublishedValues) {
  for (const auto& c : kReference) {
    const Hct hct = Hct::fromArgb(c.color);
    SCOPED_TRACE(hexRgb(c.color));
    EXPECT_NEAR(hct.hue(), c.hue, 0.05);
    EXPECT_NEAR(hct.chroma(), c.chroma, 0.05);
    EXPECT_NEAR(hct.tone(), c.tone, 0.01);
    EXPECT_EQ(hct.toArgb(), c.color);
  }
}

// Every 8-bit colour sampled across the cube comes back exactly from its own
// hue, chroma and tone.
TEST(HctTest, RoundTripOfRealColoursIsExact) {
  for (int r = 0; r < 256; r += 15) {
    for (int g = 0; g < 256; g += 15) {
      for (int b = 0; b < 256; b += 15) {
        const Argb color = argbFromRgb(r, g, b);
        const Hct hct = Hct::fromArgb(color);
        const Hct solved = Hct::from(hct.hue(), hct.chroma(), hct.tone());
        ASSERT_EQ(solved.toArgb(), color) << hexRgb(color);
      }
    }
  }
}

// Requests with more chroma than exists keep tone and hue and end on the
// surface of the sRGB cube: the most colourful colour there is.
TEST(HctTest, OutOfGamutRequestsKeepToneAndHue) {
  for (int hue = 0; hue < 360; hue += 15) {
    for (int tone = 10; tone <= 90; tone += 10) {
      const Hct solved = Hct::from(hue, 200.0, tone);
      const Argb argb = solved.toArgb();
      SCOPED_TRACE(testing::Message() << "hue " << hue << " tone " << tone);
      EXPECT_NEAR(solved.tone(), tone, 0.5);
      if (tone >= 20 && tone <= 80) {
        EXPECT_LT(hueGap(solved.hue(), hue), 2.0);
      }
      const bool onSurface = redOf(argb) == 0 || greenOf(argb) == 0 || blueOf(argb) == 0 ||
                             redOf(argb) == 255 || greenOf(argb) == 255 || blueOf(argb) == 255;
      EXPECT_TRUE(onSurface) << hexRgb(argb);
      // Asking for just below the reached chroma changes almost nothing.
      const Hct slightlyLess = Hct::from(hue, solved.chroma() - 1.0, tone);
      EXPECT_NEAR(slightlyLess.chroma(), solved.chroma() - 1.0, 1.5);
    }
  }
}

TEST(HctTest, ToneIsHonouredAcrossTheRange) {
  for (double hue : {0.0, 90.0, 180.0, 262.5, 300.0}) {
    for (double chroma : {0.0, 16.0, 48.0}) {
      for (double tone = 0.0; tone <= 100.0; tone += 2.5) {
        const Hct solved = Hct::from(hue, chroma, tone);
        EXPECT_NEAR(solved.tone(), tone, 0.5) << hue << "/" << chroma << "/" << tone;
      }
    }
  }
}

TEST(HctTest, EdgesOfTheSpace) {
  EXPECT_EQ(solveHct(120.0, 50.0, 0.0), 0xFF000000u);
  EXPECT_EQ(solveHct(120.0, 50.0, 100.0), 0xFFFFFFFFu);
  EXPECT_EQ(solveHct(120.0, 50.0, -3.0), 0xFF000000u);
  EXPECT_EQ(solveHct(120.0, 50.0, 130.0), 0xFFFFFFFFu);
  // No chroma gives the grey of that tone.
  const Argb grey = solveHct(45.0, 0.0, 50.0);
  EXPECT_EQ(redOf(grey), blueOf(grey));
  EXPECT_NEAR(lstarFromArgb(grey), 50.0, 0.5);
  // Hue wraps around the circle.
  EXPECT_EQ(solveHct(-90.0, 30.0, 60.0), solveHct(270.0, 30.0, 60.0));
  EXPECT_EQ(solveHct(400.0, 30.0, 60.0), solveHct(40.0, 30.0, 60.0));
  // Nonsense input yields a colour rather than garbage.
  EXPECT_EQ(solveHct(std::nan(""), 30.0, 50.0), 0xFF000000u);
}

TEST(HctTest, WithersChangeOneAxis) {
  const Hct seed = Hct::fromArgb(0xFF3A7BD5);
  const Hct lighter = seed.withTone(80.0);
  EXPECT_NEAR(lighter.tone(), 80.0, 0.5);
  EXPECT_LT(hueGap(lighter.hue(), seed.hue()), 2.0);
  const Hct muted = seed.withChroma(10.0);
  EXPECT_NEAR(muted.chroma(), 10.0, 1.0);
  EXPECT_NEAR(muted.tone(), seed.tone(), 0.5);
  const Hct turned = seed.withHue(seed.hue() + 60.0);
  EXPECT_LT(hueGap(turned.hue(), seed.hue() + 60.0), 2.0);
}

}  // namespace
}  // namespace peltrix::theme
