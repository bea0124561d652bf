/*
 * Cubic Bézier geometry for connectors and arrow links. It covers evaluation, splitting by de
 * Casteljau, arc-length sampling for dashes, hull-based searches for the part of a curve near a
 * rectangle, and trimming at node boxes. strokePieces, strokePiece and pieceRunNear cut a curve
 * into pieces that depend on the zoom and pick the run that passes a rect. planLink combines the
 * rest: it builds the connector curve, trims it to the end boxes, picks the dash pattern, places
 * heads along the centre-to-centre direction and inflates the hull into the plan's bounds.
 */
#include "features/map_view/painting/line_geometry.h"

#include <algorithm>
#include <cmath>

namespace peltrix::painting {

using models::ArrowType;
using models::DashPattern;

// Bernstein weights of the cubic: t = 0 yields start and t = 1 yields end.
Point CubicCurve::at(double t) const {
  const double u = 1 - t;
  const double a = u * u * u;
  const double b = 3 * u * u * t;
  const double c = 3 * u * t * t;
  const double d = t * t * t;
  return {a * start.x + b * control1.x + c * control2.x + d * end.x,
          a * start.y + b * control1.y + c * control2.y + d * end.y};
}

namespace {

Point lerp(Point a, Point b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// The part of the curve after parameter t (de Casteljau).
CubicCurve tailFrom(const CubicCurve& c, double t) {
  const Point ab = lerp(c.start, c.control1, t);
  const Point bc = lerp(c.control1, c.control2, t);
  const Point cd = lerp(c.control2, c.end, t);
  const Point abc = lerp(ab, bc, t);
  const Point bcd = lerp(bc, cd, t);
  // The second half's control points come from the de Casteljau triangle: the curve point at t,
  // then bcd, then cd.
  return {lerp(abc, bcd, t), bcd, cd, c.end};
}

// The part of the curve before parameter t.
CubicCurve headTo(const CubicCurve& c, double t) {
  const Point ab = lerp(c.start, c.control1, t);
  const Point bc = lerp(c.control1, c.control2, t);
  const Point cd = lerp(c.control2, c.end, t);
  const Point abc = lerp(ab, bc, t);
  const Point bcd = lerp(bc, cd, t);
  return {c.start, ab, abc, lerp(abc, bcd, t)};
}

// The parameter between `inside` (in the box) and `outside` (not) where the
// curve crosses the box's border.
double crossing(const CubicCurve& c, const Rect& box, double inside, double outside) {
  // Forty halvings shrink the bracket to 2^-40 of its width. `inside` stays in the box and
  // `outside` stays out of it, so the crossing remains between them.
  for (int i = 0; i < 40; ++i) {
    const double middle = (inside + outside) / 2;
    (box.contains(c.at(middle)) ? inside : outside) = middle;
  }
  return (inside + outside) / 2;
}

}  // namespace

CubicCurve CubicCurve::segment(double t0, double t1) const {
  // For t0 ≤ 0 only the head is cut. Otherwise t1 is remapped into the tail's own parameter: t0 =
  // 0.5 and t1 = 0.75 cut the head of the tail at 0.25 / 0.5 = 0.5.
  if (t0 <= 0) return headTo(*this, t1);
  const CubicCurve tail = tailFrom(*this, t0);
  if (t1 >= 1) return tail;
  return headTo(tail, (t1 - t0) / (1 - t0));
}

std::vector<std::pair<double, double>> dashRanges(const CubicCurve& curve,
                                                  std::pair<double, double> pattern) {
  std::vector<std::pair<double, double>> ranges;
  const auto [dash, gap] = pattern;
  // A non-positive dash or a negative gap gives one range over the whole curve, drawn as solid.
  // The negated comparisons also send NaN here.
  if (!(dash > 0) || !(gap >= 0)) return {{0.0, 1.0}};
  // Chords of a few units follow the curve to a small fraction of a unit, as
  // in arcLengthTo.
  const double hull = distance(curve.start, curve.control1) +
                      distance(curve.control1, curve.control2) +
                      distance(curve.control2, curve.end);
  // For example, a hull of 100 units gives 25 steps and a hull of 20 gives the minimum of 16. The
  // maximum is 16384.
  const int steps = std::clamp(static_cast<int>(hull / 4), 16, 1 << 14);
  bool inDash = true;
  // Length still owed to the current dash or gap, carried over from chord to chord.
  double left = dash;  // of the current dash or gap
  double start = 0;
  Point previous = curve.start;
  double previousT = 0;
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const Point p = curve.at(t);
    double chord = distance(previous, p);
    double from = previousT;
    // Dash and gap ends inside this chord, placed along it by length.
    while (chord >= left) {
      const double at = from + (t - from) * (left / chord);
      if (inDash) ranges.emplace_back(start, at);
      start = at;
      chord -= left;
      from = at;
      inDash = !inDash;
      left = inDash ? dash : gap;
    }
    left -= chord;
    previous = p;
    previousT = t;
  }
  // A trailing dash ends at the curve's end; a trailing gap adds nothing.
  if (inDash && start < 1) ranges.emplace_back(start, 1.0);
  return ranges;
}

double arcLengthTo(const CubicCurve& curve, double t) {
  // Chords of short enough steps follow the curve to a small fraction of a unit.
  const double hull = distance(curve.start, curve.control1) +
                      distance(curve.control1, curve.control2) +
                      distance(curve.control2, curve.end);
  // The step count scales with t, so short prefixes take fewer samples. A hull of 400 at t = 0.5
  // gives 50 steps, with at least 8 and at most 4096.
  const int steps = std::clamp(static_cast<int>(hull * t / 4), 8, 4096);
  double length = 0;
  Point previous = curve.start;
  for (int i = 1; i <= steps; ++i) {
    const Point p = curve.at(t * i / steps);
    length += distance(previous, p);
    previous = p;
  }
  return length;
}

namespace {

// How closely rangeNear finds the ends of the range: 1/4096 of the curve.
constexpr int kRangeDepth = 12;

// The first (or, with `last`, the final) parameter in [t0, t1] where the
// curve may touch `rect`, to a resolution of (t1 - t0) / 2^depth: halves
// whose hull stays away from the rect are never looked into.
std::optional<double> rangeEnd(const CubicCurve& curve, double t0, double t1, const Rect& rect,
                               int depth, bool last) {
  // The sub-curve's control-point hull contains the sub-curve, so a half rejected here surely
  // misses rect. A hull hit only means the curve may touch it.
  if (!curve.segment(t0, t1).bounds().intersects(rect)) return std::nullopt;
  // At the last level the outer end of the interval is returned: t0 when searching first and t1
  // when searching last. This keeps the result outside the true range.
  if (depth == 0) return last ? t1 : t0;
  const double mid = (t0 + t1) / 2;
  // With `last`, the later half is searched first, so the first hit found is the greatest
  // parameter.
  const auto [firstHalf, secondHalf] = last ? std::pair{std::pair{mid, t1}, std::pair{t0, mid}}
                                            : std::pair{std::pair{t0, mid}, std::pair{mid, t1}};
  if (auto t = rangeEnd(curve, firstHalf.first, firstHalf.second, rect, depth - 1, last)) return t;
  return rangeEnd(curve, secondHalf.first, secondHalf.second, rect, depth - 1, last);
}

}  // namespace

std::optional<std::pair<double, double>> rangeNear(const CubicCurve& curve, const Rect& rect) {
  // Wide enough for the stroke of the widest line to reach into the rect.
  const Rect near = rect.inflated(kRangeMargin);
  const auto first = rangeEnd(curve, 0, 1, near, kRangeDepth, false);
  if (!first) return std::nullopt;
  const auto last = rangeEnd(curve, 0, 1, near, kRangeDepth, true);
  // If first is found, the last search's value is used, with 1.0 as a fallback.
  return std::pair{*first, last.value_or(1.0)};
}

int strokePieces(const CubicCurve& curve, double scale) {
  const Rect hull = curve.bounds();
  // A hull whose longer side is 1000 units, at scale 2, gives 2000 / 256 ≈ 7.8, so 8 pieces. A
  // degenerate hull or NaN falls to one piece.
  const double extent = std::max(hull.width, hull.height) * scale / kStrokePieceLength;
  if (!(extent > 1)) return 1;
  return static_cast<int>(std::min(std::ceil(extent), 4096.0));
}

CubicCurve strokePiece(const CubicCurve& curve, int pieces, int index) {
  if (pieces <= 1) return curve;
  const double n = pieces;
  return curve.segment(index / n, (index + 1) / n);
}

std::optional<std::pair<int, int>> pieceRunNear(const CubicCurve& curve, int pieces,
                                                const Rect& rect) {
  if (pieces <= 1) {
    if (!curve.bounds().intersects(rect.inflated(kRangeMargin))) return std::nullopt;
    return std::pair{0, 1};
  }
  const auto range = rangeNear(curve, rect);
  if (!range) return std::nullopt;
  // The range's ends lie on a grid of 1/4096, never inside the true range:
  // the pieces holding them cover it.
  const int first = std::clamp(static_cast<int>(std::floor(range->first * pieces)), 0, pieces - 1);
  const int last =
      std::clamp(static_cast<int>(std::ceil(range->second * pieces)), first + 1, pieces);
  return std::pair{first, last};
}

CubicCurve trimToBoxes(const CubicCurve& curve, const Rect& fromBox, const Rect& toBox) {
  constexpr int kSamples = 64;
  double t0 = 0;
  // The curve is sampled 64 times forward to find the first point outside the start box. The
  // crossing is then refined between the last sample inside and the first outside.
  if (fromBox.contains(curve.start)) {
    int i = 1;
    while (i <= kSamples && fromBox.contains(curve.at(static_cast<double>(i) / kSamples))) ++i;
    // Every sample lies inside the start box, so there is no exit to cut at.
    if (i > kSamples) return curve;
    t0 = crossing(curve, fromBox, static_cast<double>(i - 1) / kSamples,
                  static_cast<double>(i) / kSamples);
  }
  double t1 = 1;
  if (toBox.contains(curve.end)) {
    // Same search mirrored from the end: the first sample backwards that lies outside the target
    // box.
    int i = kSamples - 1;
    while (i >= 0 && toBox.contains(curve.at(static_cast<double>(i) / kSamples))) --i;
    if (i < 0) return curve;
    t1 = crossing(curve, toBox, static_cast<double>(i + 1) / kSamples,
                  static_cast<double>(i) / kSamples);
  }
  // When the boxes overlap so that the exit does not come before the entry, the whole curve is
  // kept.
  if (t1 <= t0) return curve;
  return curve.segment(t0, t1);
}

Rect CubicCurve::bounds() const {
  const double l = std::min({start.x, control1.x, control2.x, end.x});
  const double t = std::min({start.y, control1.y, control2.y, end.y});
  const double r = std::max({start.x, control1.x, control2.x, end.x});
  const double b = std::max({start.y, control1.y, control2.y, end.y});
  return {l, t, r - l, b - t};
}

// Control points at the thirds make the parameter move at constant speed along the segment.
CubicCurve straightCurve(Point a, Point b) {
  const Point d{(b.x - a.x) / 3, (b.y - a.y) / 3};
  return {a, {a.x + d.x, a.y + d.y}, {a.x + 2 * d.x, a.y + 2 * d.y}, b};
}

CubicCurve edgePath(Point from, Point to) {
  // k is negative when `to` lies left of `from`, so both controls still point towards each other.
  // From (0,0) to (100,50), the controls are (60,0) and (40,50).
  const double k = 0.6 * (to.x - from.x);
  return {from, {from.x + k, from.y}, {to.x - k, to.y}, to};
}

std::optional<std::pair<double, double>> dashIntervals(DashPattern pattern) {
  switch (pattern) {
    case DashPattern::solid:
      return std::nullopt;
    case DashPattern::dashed:
      return std::pair{8.0, 5.0};
    case DashPattern::dotted:
      return std::pair{2.0, 4.0};
    case DashPattern::closeDots:
      return std::pair{2.0, 2.0};
  }
  // A value outside the listed patterns is drawn solid.
  return std::nullopt;
}

ArrowHead arrowHead(Point from, Point end, ArrowType type) {
  ArrowHead head;
  head.type = type;
  head.tip = end;
  // The wings sit kChevronLength back from the tip, along the reverse direction rotated by
  // ±kChevronAngle radians.
  const double a = std::atan2(end.y - from.y, end.x - from.x);
  switch (type) {
    case ArrowType::none:
      break;
    case ArrowType::defaultArrow:
      head.wing1 = {end.x - kChevronLength * std::cos(a - kChevronAngle),
                    end.y - kChevronLength * std::sin(a - kChevronAngle)};
      head.wing2 = {end.x - kChevronLength * std::cos(a + kChevronAngle),
                    end.y - kChevronLength * std::sin(a + kChevronAngle)};
      break;
    case ArrowType::circle:
      head.radius = kHeadCircleRadius;
      break;
    case ArrowType::square:
      head.square = Rect::centredAt(end, {kHeadSquareSide, kHeadSquareSide});
      break;
  }
  return head;
}

LinkPlan planLink(const models::ArrowLinkStyle& style, Point from, Point to, Argb linkColor,
                  const std::optional<Rect>& fromBox, const std::optional<Rect>& toBox) {
  LinkPlan plan;
  plan.color = resolveColor(style.color, linkColor);
  plan.width = style.width.value_or(kDefaultLinkWidth);
  plan.curve = edgePath(from, to);
  if (fromBox && toBox) plan.curve = trimToBoxes(plan.curve, *fromBox, *toBox);
  plan.dash = dashIntervals(style.dash);
  // Heads keep the direction of the line between the centres.
  const Point direction = to - from;
  plan.endHead = arrowHead(plan.curve.end - direction, plan.curve.end, style.endArrow);
  // The start head uses the mirrored point, so it points backwards out of the source node.
  plan.startHead = arrowHead(plan.curve.start + direction, plan.curve.start, style.startArrow);
  // The inflation reaches past the stroke and the largest head: the chevron length of 10 exceeds
  // the circle's radius of 4 and the square's half-diagonal of about 5.7.
  plan.bounds = plan.curve.bounds().inflated(kChevronLength + plan.width);
  return plan;
}

RoundedRect cloudOutline(const Rect& nodeBox) {
  // The outline grows by kCloudInset on every side, so it is 16 units wider and taller than the
  // node box.
  return {nodeBox.inflated(kCloudInset), kCloudRadius};
}

}  // namespace peltrix::painting
