/*
 * Checks that formatMediumDate writes local times as a three-letter month, the day without a
 * leading zero and the year, ignoring the time of day, across a year end and a leap day.
 */
#include "features/library/medium_date.h"

#include <gtest/gtest.h>

namespace peltrix::library {
namespace {

TEST(MediumDateTest, FormatsLocalDatesWithAbbreviatedMonths) {
  struct Case {
    util::DateTime time;
    std::string expected;
  };
  const Case cases[] = {
      {util::DateTime::fromLocal(2026, 3, 1, 9, 5, 7), "Mar 1, 2026"},
      {util::DateTime::fromLocal(2025, 12, 31, 23, 59, 59), "Dec 31, 2025"},
      {util::DateTime::fromLocal(2026, 1, 1, 0, 0, 0), "Jan 1, 2026"},
      {util::DateTime::fromLocal(2024, 2, 29, 12), "Feb 29, 2024"},
      {util::DateTime::fromLocal(1999, 9, 10), "Sep 10, 1999"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatMediumDate(c.time), c.expected);
}

}  // namespace
}  // namespace peltrix::library
