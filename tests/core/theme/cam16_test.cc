/*
 * Checks the CAM16 appearance model: the values computed for the sRGB primaries and white are
 * compared with published ones, and colours are rebuilt from J, chroma and hue. It also checks the
 * distance in the uniform space and how viewing conditions change the result. Cam16::fromArgb
 * without conditions uses the standard ones, and toArgb must take the same conditions to invert a
 * result.
 */
#include "core/theme/cam16.h"

#include <gtest/gtest.h>

namespace peltrix::theme {
namespace {

// Expected hue in degrees, chroma, lightness J, colourfulness M, saturation s and brightness Q for
// one colour.
struct Cam16Case {
  Argb color;
  double hue;
  double chroma;
  double j;
  double m;
  double s;
  double q;
};

// Published CAM16 values of the sRGB primaries and white under the standard
// viewing conditions.
constexpr Cam16Case kReference[] = {
    {0xFFFF0000, 27.408, 113.357, 46.445, 89.494, 91.889, 105.988},
    {0xFF00FF00, 142.139, 108.410, 79.332, 85.587, 78.604, 138.520},
    {0xFF0000FF, 282.788, 87.230, 25.466, 68.867, 93.674, 78.481},
    {0xFFFFFFFF, 209.492, 2.869, 100.0, 2.265, 12.068, 155.521},
};

TEST(Cam16Test, MatchesPublishedValues) {
  for (const auto& c : kReference) {
    // Hue and chroma are allowed 0.05 and the other four values 0.02.
    const Cam16 cam = Cam16::fromArgb(c.color);
    SCOPED_TRACE(hexRgb(c.color));
    EXPECT_NEAR(cam.hue(), c.hue, 0.05);
    EXPECT_NEAR(cam.chroma(), c.chroma, 0.05);
    EXPECT_NEAR(cam.j(), c.j, 0.02);
    EXPECT_NEAR(cam.m(), c.m, 0.02);
    EXPECT_NEAR(cam.s(), c.s, 0.02);
    EXPECT_NEAR(cam.q(), c.q, 0.02);
  }
}

TEST(Cam16Test, BlackHasNoAppearance) {
  // Black is an edge case of the model: every appearance value is exactly zero, and it must still
  // convert back to opaque black.
  const Cam16 cam = Cam16::fromArgb(0xFF000000);
  EXPECT_DOUBLE_EQ(cam.j(), 0.0);
  EXPECT_DOUBLE_EQ(cam.chroma(), 0.0);
  EXPECT_DOUBLE_EQ(cam.q(), 0.0);
  EXPECT_EQ(cam.toArgb(), 0xFF000000u);
}

TEST(Cam16Test, InverseModelRestoresTheColour) {
  // A step of 51 visits 0, 51, ..., 255, which is 6 values per channel and 216 colours. Rebuilding
  // from J, chroma and hue must give the exact ARGB back, and the derived M and J* must match the
  // originals.
  for (int r = 0; r < 256; r += 51) {
    for (int g = 0; g < 256; g += 51) {
      for (int b = 0; b < 256; b += 51) {
        const Argb color = argbFromRgb(r, g, b);
        const Cam16 cam = Cam16::fromArgb(color);
        const Cam16 rebuilt = Cam16::fromJch(cam.j(), cam.chroma(), cam.hue());
        EXPECT_EQ(rebuilt.toArgb(), color) << hexRgb(color);
        EXPECT_NEAR(rebuilt.m(), cam.m(), 1e-9);
        EXPECT_NEAR(rebuilt.jstar(), cam.jstar(), 1e-9);
      }
    }
  }
}

TEST(Cam16Test, UniformSpaceDistance) {
  // The distance is zero between equal colours and does not depend on order; a slight change of
  // red stays under 3, while red and blue are more than 20 apart.
  const Cam16 red = Cam16::fromArgb(0xFFFF0000);
  const Cam16 nearRed = Cam16::fromArgb(0xFFFA0505);
  const Cam16 blue = Cam16::fromArgb(0xFF0000FF);
  EXPECT_DOUBLE_EQ(red.distance(red), 0.0);
  EXPECT_DOUBLE_EQ(red.distance(blue), blue.distance(red));
  EXPECT_LT(red.distance(nearRed), 3.0);
  EXPECT_GT(red.distance(blue), 20.0);
}

TEST(Cam16Test, ViewingConditionsShapeTheResult) {
  // A brighter scene makes the same stimulus look more colourful (Hunt effect).
  const ViewingConditions bright =
      ViewingConditions::make(kWhitePointD65, 1000.0, 50.0, 2.0, false);
  const Cam16 standard = Cam16::fromArgb(0xFF3A7BD5);
  // Under the brighter conditions the same colour has a larger M, and converting back with those
  // same conditions restores the exact ARGB.
  const Cam16 lit = Cam16::fromArgb(0xFF3A7BD5, bright);
  EXPECT_GT(lit.m(), standard.m());
  EXPECT_EQ(lit.toArgb(bright), 0xFF3A7BD5u);
}

}  // namespace
}  // namespace peltrix::theme
