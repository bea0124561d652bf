/*
 * Rectangle and distance helpers, plus the view transform maths: mapping rectangles between canvas
 * and screen, panning, wheel and pinch zoom that keep the point under the pointer fixed, and
 * centring. A ScaleGesture must be started before update() returns a view.
 */
#include "features/map_view/painting/geometry.h"

#include <cmath>

namespace peltrix::painting {

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

Rect Rect::spanning(Point a, Point b) {
  const double left = std::min(a.x, b.x);
  const double top = std::min(a.y, b.y);
  return {left, top, std::max(a.x, b.x) - left, std::max(a.y, b.y) - top};
}

Rect Rect::united(const Rect& o) const {
  const double l = std::min(x, o.x);
  const double t = std::min(y, o.y);
  return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
}

Rect ViewTransform::toCanvasRect(const Rect& screen) const {
  const Point a = toCanvas(Point{screen.x, screen.y});
  // Only the corner goes through the transform; the size just divides by scale, because the
  // transform is one uniform scale plus an offset.
  return {a.x, a.y, screen.width / scale, screen.height / scale};
}

Rect ViewTransform::toScreenRect(const Rect& canvas) const {
  const Point a = toScreen(Point{canvas.x, canvas.y});
  return {a.x, a.y, canvas.width * scale, canvas.height * scale};
}

ViewTransform panned(const ViewTransform& view, double dx, double dy) {
  return {view.scale, view.tx + dx, view.ty + dy};
}

double wheelZoomFactor(double verticalDelta) {
  // The factor is exponential, so two scrolls of 100 zoom as much as one of 200: a delta of 200
  // gives e^-1 ≈ 0.37, and -200 gives about 2.72.
  return std::exp(-verticalDelta / 200.0);
}

ViewTransform zoomedAbout(const ViewTransform& view, Point pointer, double factor) {
  const double scale = clampScale(view.scale * factor);
  const Point p = view.toCanvas(pointer);
  // p is the canvas point under the pointer at the old scale; the new offsets put p back under the
  // pointer at the clamped scale.
  return {scale, pointer.x - p.x * scale, pointer.y - p.y * scale};
}

void ScaleGesture::start(const ViewTransform& view, Point focalPoint) {
  start_ = view;
  focal_ = focalPoint;
}

std::optional<ViewTransform> ScaleGesture::update(Point focalPoint, double gestureScale) const {
  if (!start_) return std::nullopt;
  const double scale = clampScale(gestureScale * start_->scale);
  // The canvas point under the starting focal point follows the focal point.
  const Point p = start_->toCanvas(focal_);
  return ViewTransform{scale, focalPoint.x - p.x * scale, focalPoint.y - p.y * scale};
}

ViewTransform centredOn(Point point, Size viewport, double scale) {
  return {scale, viewport.width / 2 - point.x * scale, viewport.height / 2 - point.y * scale};
}

}  // namespace peltrix::painting
