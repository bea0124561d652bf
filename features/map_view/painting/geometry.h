// Plane geometry of the map canvas: points and rectangles in canvas units, and
// the view transform (uniform zoom plus translation) that maps the canvas to
// the screen, with the pan and zoom rules of the canvas.
#pragma once

#include <algorithm>
#include <optional>

#include "features/map_view/layout/tree_layout.h"

namespace peltrix::painting {

struct Point {
  double x = 0;
  double y = 0;

  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  Point operator*(double f) const { return {x * f, y * f}; }
  bool operator==(const Point&) const = default;

  static Point of(const layout::Offset& o) { return {o.x, o.y}; }
};

double distance(Point a, Point b);

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  static Rect centredAt(Point centre, Size size) {
    return {centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height};
  }
  static Rect spanning(Point a, Point b);

  double left() const { return x; }
  double top() const { return y; }
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  Point centre() const { return {x + width / 2, y + height / 2}; }
  bool contains(Point p) const { return p.x >= x && p.x <= right() && p.y >= y && p.y <= bottom(); }
  bool intersects(const Rect& o) const {
    return x <= o.right() && o.x <= right() && y <= o.bottom() && o.y <= bottom();
  }
  Rect inflated(double by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
  Rect translated(Point by) const { return {x + by.x, y + by.y, width, height}; }
  Rect united(const Rect& o) const;
  bool operator==(const Rect&) const = default;
};

// Zoom limits of the canvas (scale factors).
inline constexpr double kMinScale = 0.1;
inline constexpr double kMaxScale = 4.0;

inline double clampScale(double scale) {
  return std::clamp(scale, kMinScale, kMaxScale);
}

// screen = canvas × scale + translation. Only uniform zoom and translation are
// ever used, so the transform is kept as three numbers rather than a matrix.
struct ViewTransform {
  double scale = 1;
  double tx = 0;
  double ty = 0;

  Point toScreen(Point canvas) const { return {canvas.x * scale + tx, canvas.y * scale + ty}; }
  Point toCanvas(Point screen) const { return {(screen.x - tx) / scale, (screen.y - ty) / scale}; }
  Rect toCanvasRect(const Rect& screen) const;
  Rect toScreenRect(const Rect& canvas) const;
  bool operator==(const ViewTransform&) const = default;
};

// Moves the view by a screen-space delta (wheel scrolling, pan gestures).
ViewTransform panned(const ViewTransform& view, double dx, double dy);

// The factor one wheel step of `verticalDelta` screen units zooms by:
// exp(−delta ÷ 200), so scrolling up (negative delta) zooms in.
double wheelZoomFactor(double verticalDelta);

// Zooms by `factor` about `pointer` (screen coordinates): the new scale is
// clamped to the zoom limits and the canvas point under the pointer stays
// under it.
ViewTransform zoomedAbout(const ViewTransform& view, Point pointer, double factor);

// A pan/pinch gesture: remembers the transform and focal point at its start;
// each update gives the transform for the current focal point and the
// gesture's cumulative scale.
class ScaleGesture {
 public:
  void start(const ViewTransform& view, Point focalPoint);
  // None when no gesture was started (an update without a start is ignored).
  std::optional<ViewTransform> update(Point focalPoint, double gestureScale) const;
  void end() { start_.reset(); }
  bool active() const { return start_.has_value(); }

 private:
  std::optional<ViewTransform> start_;
  Point focal_;
};

// The transform that shows `point` in the middle of a viewport of `viewport`
// size at the given scale.
ViewTransform centredOn(Point point, Size viewport, double scale);

}  // namespace peltrix::painting
