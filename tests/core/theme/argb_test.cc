/*
 * Checks the colour helpers against reference numbers: L* of sRGB colours, the sRGB transfer curve
 * scaled to 0 to 100, the two branches of the L* and luminance conversions, XYZ round trips,
 * contrast ratios, and packing of 0xAARRGGBB values. Most checks run either over a table of cases
 * or over a grid of channel values, and each failure is labelled with the colour's hex form.
 */
#include "core/theme/argb.h"

#include <gtest/gtest.h>

namespace peltrix::theme {
namespace {

// One reference colour and the L* it must map to within 0.01.
struct LstarCase {
  Argb color;
  double lstar;
};

// Published CIE L* of sRGB colours (D65).
TEST(ArgbTest, LstarOfKnownColoursMatchesReference) {
  const LstarCase cases[] = {
      {0xFF000000, 0.0},    {0xFFFFFFFF, 100.0},  {0xFF777777, 50.03},
      {0xFF808080, 53.585}, {0xFFFF0000, 53.241}, {0xFF00FF00, 87.735},
      {0xFF0000FF, 32.297}, {0xFF010101, 0.2742}, {0xFF3A7BD5, 51.69},
  };
  for (const auto& c : cases) {
    // hexRgb labels a failing case with its #rrggbb form, without alpha.
    EXPECT_NEAR(lstarFromArgb(c.color), c.lstar, 0.01) << hexRgb(c.color);
  }
}

TEST(ArgbTest, LinearisationFollowsTheSrgbCurve) {
  EXPECT_DOUBLE_EQ(linearized(0), 0.0);
  // linearized returns percent, not a 0 to 1 fraction, so full channel 255 gives 100.
  EXPECT_NEAR(linearized(255), 100.0, 1e-9);
  EXPECT_NEAR(linearized(128), 21.586, 0.001);  // 0.5 in sRGB is about 21.6 % light
  EXPECT_NEAR(linearized(10), 10.0 / 255.0 / 12.92 * 100.0, 1e-9);  // the linear toe
  // Every one of the 256 channel values must survive linearising and back, so delinearized rounds
  // to the nearest channel rather than truncating.
  for (int channel = 0; channel <= 255; ++channel) {
    EXPECT_EQ(delinearized(linearized(channel)), channel);
  }
  // Out-of-range inputs are clamped: -5 gives channel 0 and 250 percent gives 255.
  EXPECT_EQ(delinearized(-5.0), 0);
  EXPECT_EQ(delinearized(250.0), 255);
}

TEST(ArgbTest, LstarAndLuminanceAreInverseOnBothBranches) {
  // Below L* 8 the curve is linear; above it, a cube root.
  for (double lstar : {0.0, 0.5, 3.0, 7.99, 8.0, 8.01, 20.0, 50.0, 77.7, 100.0}) {
    // The cases straddle L* 8 on both sides so that each branch and its inverse are checked.
    EXPECT_NEAR(lstarFromY(yFromLstar(lstar)), lstar, 1e-9) << lstar;
  }
  // 18.4186 is the relative luminance, in percent, of mid-tone L* 50.
  EXPECT_NEAR(yFromLstar(50.0), 18.4186, 1e-4);
  EXPECT_NEAR(yFromLstar(100.0), 100.0, 1e-9);
  // Continuous where the branches meet.
  EXPECT_NEAR(yFromLstar(8.0 - 1e-9), yFromLstar(8.0 + 1e-9), 1e-6);
}

TEST(ArgbTest, XyzRoundTripReturnsTheSameColour) {
  // A step of 17 visits 0, 17, ..., 255, which is 16 values per channel and 4096 colours in all,
  // including both ends of each channel.
  for (int r = 0; r < 256; r += 17) {
    for (int g = 0; g < 256; g += 17) {
      for (int b = 0; b < 256; b += 17) {
        const Argb color = argbFromRgb(r, g, b);
        EXPECT_EQ(argbFromXyz(xyzFromArgb(color)), color) << hexRgb(color);
      }
    }
  }
  // White is the D65 reference white.
  const Xyz white = xyzFromArgb(0xFFFFFFFF);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(white[i], kWhitePointD65[i], 1e-9);
  }
}

TEST(ArgbTest, GreyOfATone) {
  for (double tone : {0.0, 10.0, 50.0, 90.0, 100.0}) {
    // argbFromLstar gives a grey whose three channels are equal; the 0.5 tolerance covers rounding
    // to whole 8-bit channels.
    const Argb grey = argbFromLstar(tone);
    EXPECT_EQ(redOf(grey), greenOf(grey));
    EXPECT_EQ(greenOf(grey), blueOf(grey));
    EXPECT_NEAR(lstarFromArgb(grey), tone, 0.5) << tone;
  }
}

TEST(ArgbTest, ContrastRatio) {
  // The ratio does not depend on argument order; 21 is the largest possible and 1 means equal
  // colours.
  EXPECT_NEAR(contrastRatio(0xFF000000, 0xFFFFFFFF), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(0xFFFFFFFF, 0xFF000000), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(0xFF3A7BD5, 0xFF3A7BD5), 1.0, 1e-12);
  // The WCAG example: #777777 on white is just below 4.5.
  EXPECT_NEAR(contrastRatio(0xFF777777, 0xFFFFFFFF), 4.48, 0.01);
}

TEST(ArgbTest, ChannelHelpers) {
  EXPECT_EQ(hexRgb(0x803A7BD5), "#3a7bd5");
  // Channels outside 0 to 255 are clamped, 300 to FF and -4 to 00, and the alpha is always opaque.
  EXPECT_EQ(argbFromRgb(300, -4, 0x7B), 0xFFFF007Bu);
  EXPECT_EQ(withAlpha(0xFF112233, 0x40), 0x40112233u);
  EXPECT_EQ(blendArgb(0xFF000000, 0xFFFFFFFF, 0.0), 0xFF000000u);
  EXPECT_EQ(blendArgb(0xFF000000, 0xFFFFFFFF, 1.0), 0xFFFFFFFFu);
  // The blend interpolates alpha as well as colour: halfway from 00 to FF gives 127.5, which
  // rounds to 0x80, and C8 (200), 64 (100) and 0A (10) halve to 64, 32 and 05.
  EXPECT_EQ(blendArgb(0x00000000, 0xFFC8640A, 0.5), 0x80643205u);
  // toRgba turns each channel into a fraction of 255, so 0x33, which is 51, becomes exactly 0.2.
  const Rgba rgba = toRgba(0x80FF0033);
  EXPECT_DOUBLE_EQ(rgba.red, 1.0);
  EXPECT_DOUBLE_EQ(rgba.green, 0.0);
  EXPECT_DOUBLE_EQ(rgba.blue, 0.2);
  EXPECT_NEAR(rgba.alpha, 128.0 / 255.0, 1e-12);
}

}  // namespace
}  // namespace peltrix::theme
