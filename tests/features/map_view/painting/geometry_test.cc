#include "features/map_view/painting/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace peltrix::painting {
namespace {

void expectNear(Point a, Point b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
}

TEST(ViewTransform, ScreenAndCanvasAreInverse) {
  const ViewTransform view{2.5, -300, 40};
  const Point canvas{3000, 2990};
  expectNear(view.toCanvas(view.toScreen(canvas)), canvas);
  EXPECT_EQ(view.toScreen(canvas), (Point{3000 * 2.5 - 300, 2990 * 2.5 + 40}));
}

// Zooming with the wheel keeps the canvas point under the pointer where it is
// and stops at the zoom limits, however far the wheel goes.
TEST(ViewTransform, WheelZoomStaysAtThePointerAndStopsAtTheLimits) {
  struct Case {
    double startScale;
    double delta;  // per step
    int steps;
    double expectedScale;
  };
  const Case cases[] = {
      {1.0, -120, 1, std::exp(120.0 / 200)},  // one step in
      {1.0, 120, 1, std::exp(-120.0 / 200)},  // one step out
      {1.0, -120, 50, kMaxScale},             // far in: clamped
      {1.0, 120, 50, kMinScale},              // far out: clamped
      {3.9, -400, 1, kMaxScale},
      {0.11, 400, 1, kMinScale},
  };
  const Point pointer{421, 317};
  for (const Case& c : cases) {
    ViewTransform view{c.startScale, -2500, -2700};
    const Point under = view.toCanvas(pointer);
    for (int i = 0; i < c.steps; ++i) view = zoomedAbout(view, pointer, wheelZoomFactor(c.delta));
    EXPECT_NEAR(view.scale, c.expectedScale, 1e-9) << c.startScale << " " << c.delta;
    expectNear(view.toScreen(under), pointer);
  }
}

TEST(ViewTransform, PanMovesByTheScreenDelta) {
  const ViewTransform view{0.5, 10, 20};
  const ViewTransform moved = panned(view, -30, 45);
  EXPECT_EQ(moved, (ViewTransform{0.5, -20, 65}));
}

// A pan/pinch gesture: the canvas point under the starting focal point follows
// the focal point, scaled by the gesture's scale within the limits.
TEST(ScaleGesture, FollowsTheFocalPointAndIgnoresUpdatesWithoutStart) {
  ScaleGesture gesture;
  EXPECT_FALSE(gesture.update({10, 10}, 1.0).has_value());

  const ViewTransform start{2, -100, -50};
  const Point f0{200, 150};
  const Point under = start.toCanvas(f0);
  gesture.start(start, f0);
  const auto pannedOnly = gesture.update({260, 110}, 1.0);
  ASSERT_TRUE(pannedOnly.has_value());
  EXPECT_EQ(*pannedOnly, panned(start, 60, -40));

  const auto pinched = gesture.update({250, 150}, 10.0);
  ASSERT_TRUE(pinched.has_value());
  EXPECT_EQ(pinched->scale, kMaxScale);
  expectNear(pinched->toScreen(under), {250, 150});

  gesture.end();
  EXPECT_FALSE(gesture.update({260, 110}, 1.0).has_value());
}

TEST(ViewTransform, CentredOnPutsThePointInTheMiddle) {
  for (double scale : {0.1, 1.0, 3.0}) {
    const ViewTransform view = centredOn({3000, 2800}, {1280, 720}, scale);
    EXPECT_EQ(view.scale, scale);
    expectNear(view.toScreen({3000, 2800}), {640, 360});
  }
}

TEST(Rect, IntersectionAndUnion) {
  const Rect a{0, 0, 10, 10};
  EXPECT_TRUE(a.intersects({10, 10, 5, 5}));  // touching corners count
  EXPECT_FALSE(a.intersects({10.5, 0, 5, 5}));
  EXPECT_EQ(a.united({-5, 4, 2, 20}), (Rect{-5, 0, 15, 24}));
  EXPECT_EQ(Rect::centredAt({10, 20}, {4, 6}), (Rect{8, 17, 4, 6}));
}

}  // namespace
}  // namespace peltrix::painting
