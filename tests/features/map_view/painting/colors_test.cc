#include "features/map_view/painting/colors.h"

#include <gtest/gtest.h>

namespace peltrix::painting {
namespace {

TEST(ResolveColor, ReadsSixAndEightDigitTextsAndFallsBackOtherwise) {
  constexpr Argb fallback = 0xFF123456u;
  struct Case {
    std::optional<std::string> text;
    Argb expected;
  };
  const Case cases[] = {
      {"#FF0000", 0xFFFF0000u},
      {"FF0000", 0xFFFF0000u},
      {"80FF0000", 0x80FF0000u},  // red at about half opacity
      {"#80ff0000", 0x80FF0000u},
      {"##00ff00", 0xFF00FF00u},  // every "#" is dropped
      {"red", fallback},
      {"12345", fallback},  // five digits
      {"#GGGGGG", fallback},
      {"#1234567", fallback},
      {"", fallback},
      {std::nullopt, fallback},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveColor(c.text, fallback), c.expected) << c.text.value_or("(none)");
  }
}

TEST(Colors, OpacityReplacesTheAlpha) {
  EXPECT_EQ(withOpacity(0xFF336699u, 0.3), 0x4D336699u);
  EXPECT_EQ(withOpacity(0x10336699u, 1.0), 0xFF336699u);
  EXPECT_EQ(withOpacity(0xFF336699u, 0.0), 0x00336699u);
}

// Dark when (L + 0.05)² ≤ 0.15, i.e. L ≤ about 0.337.
TEST(Colors, DarkBackgroundsFollowTheLuminanceThreshold) {
  EXPECT_TRUE(isDark(0xFF000000u));
  EXPECT_FALSE(isDark(0xFFFFFFFFu));
  EXPECT_TRUE(isDark(0xFF1565C0u));   // deep blue
  EXPECT_FALSE(isDark(0xFFFFEB3Bu));  // yellow
  // Greys on either side of the threshold.
  EXPECT_TRUE(isDark(0xFF9B9B9Bu));   // L ≈ 0.330
  EXPECT_FALSE(isDark(0xFF9E9E9Eu));  // L ≈ 0.342
  EXPECT_NEAR(relativeLuminance(0xFFFFFFFFu), 1.0, 1e-12);
}

}  // namespace
}  // namespace peltrix::painting
