/*
 * Tests three helpers used by the node properties view. contributionBadge maps a contribution type
 * string to a label and a number, with an "AI" fallback. relativeDate turns the time since a node
 * was added into short text, falling back to the added date. hasProperties decides whether a node
 * has any section worth showing.
 */
#include "features/map_view/node_properties.h"

#include <gtest/gtest.h>

namespace peltrix::map_view {
namespace {

TEST(ContributionBadge, KnownTypesAndTheFallback) {
  struct Case {
    const char* type;
    ContributionBadge badge;
  };
  // "Note" and "" get the same fallback badge as "rename", so matching is exact and
  // case-sensitive.
  const Case cases[] = {
      {"child_node", {"NODE", 0xFF1976D2u}}, {"detail", {"DETAIL", 0xFF2E7D32u}},
      {"note", {"NOTE", 0xFFF57F17u}},       {"link", {"LINK", 0xFF7C4DFFu}},
      {"rename", {"AI", 0xFF546E7Au}},       {"", {"AI", 0xFF546E7Au}},
      {"Note", {"AI", 0xFF546E7Au}},
  };
  for (const Case& c : cases) EXPECT_EQ(contributionBadge(c.type), c.badge) << c.type;
}

TEST(RelativeDate, StepsFromJustNowToTheDate) {
  const util::DateTime added = util::DateTime::fromLocal(2026, 3, 1, 9, 5, 7);
  struct Case {
    std::int64_t secondsLater;
    const char* text;
  };
  // Under 60 s reads "just now", and so does a negative gap. Units are truncated, so 3599 s gives
  // "59m ago" and 90 minutes gives "1h ago". Days run up to "6d ago", and at 8 days the text
  // becomes the date the node was added.
  const Case cases[] = {
      {0, "just now"},
      {59, "just now"},
      {60, "1m ago"},
      {3599, "59m ago"},
      {90 * 60, "1h ago"},
      {86399, "23h ago"},
      {86400, "1d ago"},
      {6 * 86400 + 86399, "6d ago"},
      {8 * 86400, "2026-03-01"},
      {-30, "just now"},
  };
  for (const Case& c : cases) {
    // The first argument is the current time and the second is when the node was added.
    EXPECT_EQ(relativeDate(added.addSeconds(c.secondsLater), added), c.text) << c.secondsLater;
  }
  // Across years, the text is the added date written as year-month-day.
  EXPECT_EQ(
      relativeDate(util::DateTime::fromLocal(2026, 1, 1), util::DateTime::fromLocal(2025, 7, 4)),
      "2025-07-04");
}

TEST(NodeProperties, AnySectionWithContentCounts) {
  models::MindMapNode bare;
  bare.id = "n";
  bare.text = "Title only";
  // A nonzero second argument alone makes the result true.
  EXPECT_FALSE(hasProperties(bare, 0));
  EXPECT_TRUE(hasProperties(bare, 1));

  auto with = [&](auto change) {
    models::MindMapNode node = bare;
    change(node);
    return hasProperties(node, 0);
  };
  EXPECT_TRUE(with([](auto& n) { n.link = "https://example.com"; }));
  EXPECT_FALSE(with([](auto& n) { n.link = ""; }));
  EXPECT_TRUE(with([](auto& n) { n.tags = {"t"}; }));
  EXPECT_TRUE(with([](auto& n) { n.attributes = {{"k", ""}}; }));
  EXPECT_TRUE(with([](auto& n) { n.detailHtml = "<p>d</p>"; }));
  EXPECT_TRUE(with([](auto& n) { n.noteHtml = "<p>n</p>"; }));
  // A note of only whitespace does not count as content.
  EXPECT_FALSE(with([](auto& n) { n.noteHtml = "  "; }));
  EXPECT_FALSE(with([](auto& n) { n.detailHtml = ""; }));
  // Icons and a style are not properties the sheet shows.
  EXPECT_FALSE(with([](auto& n) {
    n.icons = {"star"};
    n.style.bold = true;
  }));
}

}  // namespace
}  // namespace peltrix::map_view
