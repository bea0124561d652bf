#include "features/update/update_semver.h"

#include <gtest/gtest.h>

namespace peltrix::update {
namespace {

struct Order {
  const char* a;
  const char* b;
  int expected;  // sign of compare(a, b)
};

int sign(int value) {
  return (value > 0) - (value < 0);
}

TEST(UpdateSemverTest, OrdersReleasesAndTestBuilds) {
  const Order cases[] = {
      {"1.4.1", "1.4.0", 1},
      {"1.10.0", "1.9.9", 1},  // numeric, not text order
      {"2.0.0", "1.99.99", 1},
      {"1.4.0", "1.4.0", 0},
      {" 1.4.0 ", "1.4.0", 0},
      {"1.4.0", "1.4.0-test.7", 1},
      {"1.4.0-test.7", "1.4.0-test.6", 1},
      {"1.4.0-test.10", "1.4.0-test.9", 1},
      {"1.4.0-test.3", "1.4.0-test.3", 0},
      {"1.4.1-test.1", "1.4.0", 1},
      // Other suffixes do not count.
      {"1.4.0-beta", "1.4.0", 0},
      {"1.4.0+build.5", "1.4.0", 0},
      {"1.4.0-rc.2", "1.4.0-rc.1", 0},
      // The test number is found anywhere in the text.
      {"1.4.0+x-test.2", "1.4.0-test.1", 1},
      // Without a leading major.minor.patch the version counts as 0.0.0.
      {"v1.4.0", "0.0.0", 0},
      {"1.4", "0.0.0", 0},
      {"garbage", "0.0.1", -1},
      {"", "", 0},
      // Too many digits saturate rather than wrap round.
      {"99999999999999999999.0.0", "2147483646.0.0", 1},
  };
  for (const Order& c : cases) {
    EXPECT_EQ(sign(UpdateSemver::compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(UpdateSemver::compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(UpdateSemverTest, NewerMeansStrictlyGreater) {
  EXPECT_TRUE(isNewerVersion("1.4.0", "1.4.0-test.3"));
  EXPECT_FALSE(isNewerVersion("1.4.0-test.9", "1.4.0"));
  EXPECT_FALSE(isNewerVersion("1.4.0", "1.4.0"));
}

}  // namespace
}  // namespace peltrix::update
