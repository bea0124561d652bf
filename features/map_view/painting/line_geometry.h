// The line work under the nodes: parent connectors, free arrow links with
// their dash patterns and heads, and cloud outlines. Everything here is plain
// geometry; the canvas strokes it with Cairo.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/models/styles.h"
#include "features/map_view/painting/colors.h"
#include "features/map_view/painting/geometry.h"

namespace peltrix::painting {

struct CubicCurve {
  Point start;
  Point control1;
  Point control2;
  Point end;

  Point at(double t) const;
  // The part between parameters t0 and t1 (0 ≤ t0 ≤ t1 ≤ 1), itself a cubic.
  CubicCurve segment(double t0, double t1) const;
  // Contains the whole curve (the hull of its four points).
  Rect bounds() const;
  bool operator==(const CubicCurve&) const = default;
};

// The connector shape between two centres: one cubic that leaves and enters
// horizontally, control points pulled 0.6 × the horizontal distance towards
// each other (mirrored automatically for children to the left).
CubicCurve edgePath(Point from, Point to);

// The straight line from `a` to `b` as a cubic.
CubicCurve straightCurve(Point a, Point b);

// Dash and gap lengths of a pattern along the line, starting with a dash at
// its start (a line shorter than one dash is one dash); none for a solid line.
std::optional<std::pair<double, double>> dashIntervals(models::DashPattern pattern);

// The parameter ranges of the dashes of `pattern` (dash, gap) along the
// curve, by arc length from its start, which starts with a dash. Each dash is
// stroked as its own part of the curve, so the dashes stand at the same
// places however much of the line a frame draws.
std::vector<std::pair<double, double>> dashRanges(const CubicCurve& curve,
                                                  std::pair<double, double> pattern);

// Approximate arc length of the curve from its start to parameter t.
double arcLengthTo(const CubicCurve& curve, double t);

// How near `rect` rangeNear looks, in canvas units.
inline constexpr double kRangeMargin = 8;

// The parameter range [t0, t1] of the curve that comes within kRangeMargin
// of `rect`, its ends found to 1/4096 of the curve (and never inside the
// true range); none when the curve stays away. Drawing only that part (with
// the dash phase of its start) saves stroking long lines that mostly run
// outside the view.
std::optional<std::pair<double, double>> rangeNear(const CubicCurve& curve, const Rect& rect);

// A curve drawn much longer than the view is stroked as a chain of equal
// parameter pieces, only those that pass the view: the pieces depend on the
// curve and the zoom alone, so a line drawn for one view and one drawn for
// the next (a pan) are the same strokes, pixel for pixel.
inline constexpr double kStrokePieceLength = 256;
// How many pieces the curve is cut in when drawn at `scale` (device pixels
// per canvas unit): one per kStrokePieceLength pixels of its hull's longer
// side, 1 to 4096.
int strokePieces(const CubicCurve& curve, double scale);
// Piece `index` of the curve cut in `pieces`.
CubicCurve strokePiece(const CubicCurve& curve, int pieces, int index);
// The pieces [first, last) that pass within kRangeMargin of `rect`, every
// piece between them included; none when the curve stays away.
std::optional<std::pair<int, int>> pieceRunNear(const CubicCurve& curve, int pieces,
                                                const Rect& rect);

// The part of a curve between where it leaves `fromBox` and where it enters
// `toBox`, so that lines and heads stop at the node borders instead of under
// the boxes. The curve itself when it never leaves the first box or the boxes
// overlap along it.
CubicCurve trimToBoxes(const CubicCurve& curve, const Rect& fromBox, const Rect& toBox);

// A head drawn at the end point of a link.
struct ArrowHead {
  models::ArrowType type = models::ArrowType::none;
  // defaultArrow: the open chevron wing1 → tip → wing2 (stroked).
  Point wing1;
  Point tip;
  Point wing2;
  // circle: filled, radius 4, at the tip; square: filled 8 × 8 centred on it.
  double radius = 0;
  Rect square;
  bool operator==(const ArrowHead&) const = default;
};

inline constexpr double kChevronLength = 10;
inline constexpr double kChevronAngle = 0.4;
inline constexpr double kHeadCircleRadius = 4;
inline constexpr double kHeadSquareSide = 8;

// The head of `type` at `end`, oriented along the straight line from `from`
// (not along the curve's tangent).
ArrowHead arrowHead(Point from, Point end, models::ArrowType type);

inline constexpr double kConnectorWidth = 1.5;
inline constexpr double kDefaultLinkWidth = 1.5;

// A free arrow link ready to stroke: its dashes, colour, width and heads.
struct LinkPlan {
  CubicCurve curve;
  // Dash and gap lengths; none: solid.
  std::optional<std::pair<double, double>> dash;
  Argb color = 0;
  double width = kDefaultLinkWidth;
  ArrowHead endHead;
  ArrowHead startHead;
  // Contains the line and both heads.
  Rect bounds;
  bool operator==(const LinkPlan&) const = default;
};
// The link from the centre `from` (its source) to `to` (its target); the
// link colour applies when the style names none. With the end nodes' boxes,
// the line runs from border to border and the heads sit on the borders, still
// oriented along the straight line between the centres.
LinkPlan planLink(const models::ArrowLinkStyle& style, Point from, Point to, Argb linkColor,
                  const std::optional<Rect>& fromBox = std::nullopt,
                  const std::optional<Rect>& toBox = std::nullopt);

// A cloud: a rounded outline 8 units outside the node box, corner radius 16,
// whatever shape the style names.
struct RoundedRect {
  Rect rect;
  double radius = 0;
};
inline constexpr double kCloudInset = 8;
inline constexpr double kCloudRadius = 16;
inline constexpr double kCloudStrokeWidth = 1.5;
RoundedRect cloudOutline(const Rect& nodeBox);

}  // namespace peltrix::painting
