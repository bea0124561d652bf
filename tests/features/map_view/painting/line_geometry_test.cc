#include "features/map_view/painting/line_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace peltrix::painting {
namespace {

using models::ArrowType;
using models::DashPattern;

TEST(EdgePath, LeavesAndEntersHorizontallyAndMirrorsToTheLeft) {
  const CubicCurve right = edgePath({100, 100}, {300, 200});
  EXPECT_EQ(right.control1, (Point{220, 100}));
  EXPECT_EQ(right.control2, (Point{180, 200}));
  // A child to the left of its parent: control points pulled to the left.
  const CubicCurve left = edgePath({100, 100}, {-100, 200});
  EXPECT_EQ(left.control1, (Point{-20, 100}));
  EXPECT_EQ(left.control2, (Point{20, 200}));
  EXPECT_EQ(left.at(0), (Point{100, 100}));
  EXPECT_EQ(left.at(1), (Point{-100, 200}));
}

TEST(DashIntervals, DashAndGapLengthsPerPattern) {
  using Intervals = std::optional<std::pair<double, double>>;
  EXPECT_EQ(dashIntervals(DashPattern::solid), Intervals{});
  EXPECT_EQ(dashIntervals(DashPattern::dashed), (Intervals{{8, 5}}));
  EXPECT_EQ(dashIntervals(DashPattern::dotted), (Intervals{{2, 4}}));
  EXPECT_EQ(dashIntervals(DashPattern::closeDots), (Intervals{{2, 2}}));
}

TEST(CubicCurve, BoundsHoldTheWholeCurve) {
  const CubicCurve c = edgePath({0, 0}, {-200, 120});
  const Rect bounds = c.bounds();
  for (int i = 0; i <= 20; ++i) {
    const Point p = c.at(i / 20.0);
    EXPECT_TRUE(bounds.contains(p)) << i;
  }
  EXPECT_EQ(bounds, (Rect{-200, 0, 200, 120}));
}

TEST(ArrowHead, ChevronAndFilledHeadsSitOnTheEndPoint) {
  // Line coming from the left: the chevron opens to the left.
  const ArrowHead chevron = arrowHead({0, 0}, {100, 0}, ArrowType::defaultArrow);
  EXPECT_EQ(chevron.tip, (Point{100, 0}));
  EXPECT_NEAR(chevron.wing1.x, 100 - 10 * std::cos(0.4), 1e-9);
  EXPECT_NEAR(chevron.wing1.y, 10 * std::sin(0.4), 1e-9);
  EXPECT_NEAR(chevron.wing2.y, -10 * std::sin(0.4), 1e-9);
  EXPECT_NEAR(distance(chevron.wing1, chevron.tip), 10, 1e-9);

  // Oriented along the straight line between the centres, here straight down.
  const ArrowHead down = arrowHead({50, 0}, {50, 80}, ArrowType::defaultArrow);
  EXPECT_LT(down.wing1.y, 80);
  EXPECT_NEAR(down.wing1.y, down.wing2.y, 1e-9);

  const ArrowHead circle = arrowHead({0, 0}, {10, 10}, ArrowType::circle);
  EXPECT_EQ(circle.radius, 4);
  EXPECT_EQ(circle.tip, (Point{10, 10}));
  const ArrowHead square = arrowHead({0, 0}, {10, 10}, ArrowType::square);
  EXPECT_EQ(square.square, (Rect{6, 6, 8, 8}));
  EXPECT_EQ(arrowHead({0, 0}, {1, 1}, ArrowType::none).type, ArrowType::none);
}

TEST(PlanLink, ColourWidthDashesAndHeadsComeFromTheStyle) {
  models::ArrowLinkStyle style;
  style.color = "80FF0000";
  style.width = 3;
  style.dash = DashPattern::dashed;
  style.endArrow = ArrowType::circle;
  style.startArrow = ArrowType::defaultArrow;
  const LinkPlan plan = planLink(style, {0, 0}, {200, 0}, 0xFF00FF00u);
  EXPECT_EQ(plan.color, 0x80FF0000u);
  EXPECT_EQ(plan.width, 3);
  EXPECT_EQ(plan.dash, (std::optional<std::pair<double, double>>{{8, 5}}));
  EXPECT_EQ(plan.curve, edgePath({0, 0}, {200, 0}));
  EXPECT_EQ(plan.endHead.type, ArrowType::circle);
  EXPECT_EQ(plan.endHead.tip, (Point{200, 0}));
  // The start head is the stroked chevron at the source, opening towards the target.
  EXPECT_EQ(plan.startHead.type, ArrowType::defaultArrow);
  EXPECT_EQ(plan.startHead.tip, (Point{0, 0}));
  EXPECT_GT(plan.startHead.wing1.x, 0);

  const LinkPlan plain = planLink(models::ArrowLinkStyle{}, {0, 0}, {50, 50}, 0xFF00FF00u);
  EXPECT_EQ(plain.color, 0xFF00FF00u);
  EXPECT_EQ(plain.width, 1.5);
  EXPECT_FALSE(plain.dash.has_value());
  EXPECT_EQ(plain.endHead.type, ArrowType::defaultArrow);
  EXPECT_EQ(plain.startHead.type, ArrowType::none);
}

TEST(CubicCurve, ArcLengthAndTheRangeNearARect) {
  const CubicCurve line = edgePath({0, 0}, {1000, 0});  // straight
  EXPECT_NEAR(arcLengthTo(line, 1), 1000, 1e-6);
  EXPECT_NEAR(arcLengthTo(line, 0.5), line.at(0.5).x, 1e-6);

  // Only the part over the rect and its margin, found to 1/4096 of the curve.
  const Rect view{400, -50, 100, 100};
  const auto range = rangeNear(line, view);
  ASSERT_TRUE(range.has_value());
  EXPECT_LE(line.at(range->first).x, 400);
  EXPECT_GE(line.at(range->second).x, 500);
  EXPECT_GT(line.at(range->first).x, 400 - kRangeMargin - 2);
  EXPECT_LT(line.at(range->second).x, 500 + kRangeMargin + 2);
  EXPECT_FALSE(rangeNear(line, Rect{400, 60, 100, 100}).has_value());

  const CubicCurve s = edgePath({0, 0}, {600, 900});
  const auto whole = rangeNear(s, Rect{-10, -10, 700, 1000});
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(*whole, (std::pair<double, double>{0, 1}));
}

// Lines stop at the node borders (where the boxes drawn above them would
// otherwise hide their heads); heads keep the centre-to-centre direction.
TEST(TrimToBoxes, LinesAndHeadsStopAtTheBorders) {
  const Rect fromBox = Rect::centredAt({0, 0}, {80, 30});
  const Rect toBox = Rect::centredAt({300, 100}, {60, 40});
  const CubicCurve full = edgePath({0, 0}, {300, 100});
  const CubicCurve trimmed = trimToBoxes(full, fromBox, toBox);
  EXPECT_NEAR(trimmed.start.x, 40, 1e-6);  // leaves through the right side
  EXPECT_NEAR(trimmed.end.x, 270, 1e-6);   // enters through the left side
  for (int i = 1; i < 10; ++i) {
    const Point p = trimmed.at(i / 10.0);
    EXPECT_FALSE(fromBox.contains(p));
    EXPECT_FALSE(toBox.contains(p));
    // Still the same curve.
    double best = 1e9;
    for (int j = 0; j <= 2000; ++j) best = std::min(best, distance(p, full.at(j / 2000.0)));
    EXPECT_LT(best, 0.2);
  }
  // Overlapping boxes: the curve stays whole.
  EXPECT_EQ(trimToBoxes(full, fromBox, fromBox.united(toBox)), full);

  models::ArrowLinkStyle style;
  style.endArrow = ArrowType::defaultArrow;
  const LinkPlan plan = planLink(style, {0, 0}, {300, 100}, 0xFF000000u, fromBox, toBox);
  EXPECT_EQ(plan.endHead.tip, trimmed.end);
  const double angle = std::atan2(100, 300);
  EXPECT_NEAR(plan.endHead.wing1.x, trimmed.end.x - 10 * std::cos(angle - 0.4), 1e-9);
  EXPECT_NEAR(plan.endHead.wing1.y, trimmed.end.y - 10 * std::sin(angle - 0.4), 1e-9);
}

TEST(CloudOutline, SitsEightUnitsOutsideTheBox) {
  const RoundedRect cloud = cloudOutline({100, 200, 80, 30});
  EXPECT_EQ(cloud.rect, (Rect{92, 192, 96, 46}));
  EXPECT_EQ(cloud.radius, 16);
}

}  // namespace
}  // namespace peltrix::painting

namespace peltrix::painting {
namespace {

TEST(StrokePieces, OnePieceUnlessDrawnLongerThanAPieceLength) {
  const CubicCurve shortCurve = edgePath({0, 0}, {220, 40});
  EXPECT_EQ(strokePieces(shortCurve, 1), 1);
  const CubicCurve tall = edgePath({0, 0}, {220, 10'000});
  // 10,000 units high: 40 pieces of 250 pixels at zoom 1, 4 at zoom 0.1.
  EXPECT_EQ(strokePieces(tall, 1), 40);
  EXPECT_EQ(strokePieces(tall, 0.1), 4);
  // The pieces chain into the curve.
  const int n = strokePieces(tall, 1);
  for (int k = 0; k < n; ++k) {
    const CubicCurve piece = strokePiece(tall, n, k);
    const Point expectedStart = tall.at(static_cast<double>(k) / n);
    EXPECT_NEAR(piece.start.x, expectedStart.x, 1e-6) << k;
    EXPECT_NEAR(piece.start.y, expectedStart.y, 1e-6) << k;
    EXPECT_NEAR(piece.at(0.5).y, tall.at((k + 0.5) / n).y, 1e-6) << k;
  }
}

TEST(PieceRunNear, CoversEveryPointNearTheRectAndNoPieceFarAway) {
  const CubicCurve tall = edgePath({-300, -6000}, {500, 9000});
  const int n = strokePieces(tall, 1);
  ASSERT_GT(n, 10);
  struct Case {
    const char* name;
    Rect rect;
  };
  const Case cases[] = {
      {"middle of the curve", {-640, 1140, 1280, 720}},
      {"near its start", {-500, -6100, 400, 300}},
      {"a thin strip it crosses", {-200, 300, 1000, 3}},
      {"a strip beside it", {200, -7000, 4, 20'000}},
  };
  for (const Case& c : cases) {
    const auto run = pieceRunNear(tall, n, c.rect);
    const Rect near = c.rect.inflated(kRangeMargin);
    // Sample the curve finely: every point near the rect lies in the run.
    bool anyNear = false;
    for (int i = 0; i <= 100'000; ++i) {
      const double t = i / 100'000.0;
      if (!near.contains(tall.at(t))) continue;
      anyNear = true;
      ASSERT_TRUE(run) << c.name;
      EXPECT_GE(t * n, run->first - 1e-9) << c.name << " t=" << t;
      EXPECT_LE(t * n, run->second + 1e-9) << c.name << " t=" << t;
    }
    EXPECT_EQ(anyNear, run.has_value()) << c.name;
    if (!run) continue;
    // The run's first and last pieces come near the rect (nothing far away
    // is stroked).
    EXPECT_TRUE(strokePiece(tall, n, run->first).bounds().intersects(near)) << c.name;
    EXPECT_TRUE(strokePiece(tall, n, run->second - 1).bounds().intersects(near)) << c.name;
  }
  // A rect the curve never comes near.
  EXPECT_FALSE(pieceRunNear(tall, n, Rect{2000, 0, 100, 100}));
  // A short curve is one piece, drawn when its hull comes near.
  const CubicCurve shortCurve = edgePath({0, 0}, {220, 40});
  EXPECT_EQ(pieceRunNear(shortCurve, 1, Rect{225, 0, 10, 10}), (std::pair{0, 1}));
  EXPECT_FALSE(pieceRunNear(shortCurve, 1, Rect{240, 0, 10, 10}));
}

TEST(DashRanges, DashesAndGapsAlongTheArcStartingWithADash) {
  struct Case {
    const char* name;
    CubicCurve curve;
    std::pair<double, double> pattern;
  };
  const Case cases[] = {
      {"dashed straight line", straightCurve({0, 0}, {100, 0}), {8, 5}},
      {"dotted straight line", straightCurve({10, 10}, {10, 70}), {2, 4}},
      {"close dots on a connector curve", edgePath({0, 0}, {220, 160}), {2, 2}},
      {"dashes on a long link", edgePath({0, 0}, {-400, 5000}), {8, 5}},
  };
  for (const Case& c : cases) {
    const auto ranges = dashRanges(c.curve, c.pattern);
    ASSERT_FALSE(ranges.empty()) << c.name;
    EXPECT_EQ(ranges.front().first, 0) << c.name;
    const double total = arcLengthTo(c.curve, 1);
    const double period = c.pattern.first + c.pattern.second;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      const auto [from, to] = ranges[i];
      ASSERT_LT(from, to) << c.name << " dash " << i;
      // Dash i starts one period after dash i - 1, and is one dash long
      // (the last one may be cut by the line's end).
      const double start = arcLengthTo(c.curve, from);
      const double length = arcLengthTo(c.curve, to) - start;
      EXPECT_NEAR(start, i * period, 0.05) << c.name << " dash " << i;
      if (i + 1 < ranges.size()) {
        EXPECT_NEAR(length, c.pattern.first, 0.05) << c.name << " dash " << i;
      }
    }
    // No dash is missing at the end: the gap after the last one reaches it.
    EXPECT_GT(arcLengthTo(c.curve, ranges.back().first) + period, total - 0.05) << c.name;
  }
}

}  // namespace
}  // namespace peltrix::painting
