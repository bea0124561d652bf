// "Fit map" (the app bar's button and Control+1): the whole sheet on screen,
// centred, within the canvas's zoom limits.
#include <algorithm>

#include "tests/ui/map_screen/map_screen_test_support.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::click;
using peltrix::testing::drainEvents;
using peltrix::testing::findByName;
using peltrix::testing::runFor;
using peltrix::testing::scrollAt;

constexpr const char* kMapId = "tall-map";

// Sixteen branches of six children each, alternating sides, and one node
// pinned far out on the left: many screens tall at zoom 1.
models::MindMap tallMap() {
  models::MindMap map;
  map.id = kMapId;
  map.title = "Reading list";
  map.createdAt = util::DateTime::fromEpochSeconds(1'700'000'000);
  map.modifiedAt = map.createdAt;
  map.sheets = {{"tall", kMapId, "Books", "root", 0}};
  map.nodes.push_back(sampleNode(kMapId, "tall", "root", std::nullopt, "Reading list"));
  for (int b = 0; b < 16; ++b) {
    const std::string branch = "branch-" + std::to_string(b);
    auto node = sampleNode(kMapId, "tall", branch, "root", "Shelf " + std::to_string(b + 1));
    if (b % 2 == 1) node.positionSide = models::PositionSide::topOrLeft;
    map.nodes.push_back(node);
    for (int c = 0; c < 6; ++c) {
      auto leaf = sampleNode(kMapId, "tall", branch + "-" + std::to_string(c), branch,
                             "A book with a long enough title " + std::to_string(c + 1));
      leaf.positionSide = node.positionSide;
      map.nodes.push_back(leaf);
    }
  }
  auto far = sampleNode(kMapId, "tall", "far", "root", "Pinned far away");
  far.positionX = -1400;
  far.positionY = 300;
  map.nodes.push_back(far);
  return map;
}

// A one-sheet map of one root, pinned children at (x, y) offsets.
models::MindMap spreadMap(const std::string& id, std::vector<std::pair<double, double>> pins) {
  models::MindMap map;
  map.id = id;
  map.title = id;
  map.createdAt = util::DateTime::fromEpochSeconds(1'700'000'000);
  map.modifiedAt = map.createdAt;
  map.sheets = {{id + "-sheet", id, "Sheet", id + "-root", 0}};
  map.nodes.push_back(sampleNode(id, id + "-sheet", id + "-root", std::nullopt, "Root"));
  for (std::size_t i = 0; i < pins.size(); ++i) {
    auto node = sampleNode(id, id + "-sheet", id + "-" + std::to_string(i), id + "-root", "Pinned");
    node.positionX = pins[i].first;
    node.positionY = pins[i].second;
    map.nodes.push_back(node);
  }
  return map;
}

class FitMapTest : public MapScreenTest {
 protected:
  // The canvas has its size and shows its sheet centred on the root.
  static bool onScreen(MindMapCanvas& canvas) {
    return peltrix::testing::runUntil(
        [&] { return canvas.area().get_allocated_width() > 1 && canvas.view().tx != 0; });
  }

  // Ids of the nodes the canvas places.
  static std::vector<std::string> placedIds(MindMapCanvas& canvas) {
    std::vector<std::string> ids;
    for (const auto& node : canvas.map()->nodes) {
      if (canvas.nodeScreenRect(node.id)) ids.push_back(node.id);
    }
    return ids;
  }

  // The nodes whose box is not wholly inside the drawing area below `top`.
  static std::vector<std::string> outside(MindMapCanvas& canvas, double top = 0) {
    const double width = canvas.area().get_allocated_width();
    const double height = canvas.area().get_allocated_height();
    std::vector<std::string> ids;
    for (const auto& id : placedIds(canvas)) {
      const auto box = *canvas.nodeScreenRect(id);
      if (box.left() < 0 || box.top() < top || box.right() > width || box.bottom() > height) {
        ids.push_back(id);
      }
    }
    return ids;
  }
};

TEST_F(FitMapTest, ButtonAndControlOneShowEveryNodeOfATallSheet) {
  db_->saveMindMap(tallMap());
  MapViewScreen& screen = open(kMapId, "Reading list");
  MindMapCanvas& canvas = *screen.canvas();
  ASSERT_TRUE(onScreen(canvas));
  ASSERT_EQ(placedIds(canvas).size(), 16u * 7 + 2);
  // At zoom 1 most of the sheet is off screen.
  EXPECT_GT(outside(canvas).size(), 40u);
  EXPECT_EQ(findByName(screen, "map_fit")->get_tooltip_text(), "Fit map");

  ASSERT_TRUE(click(*findByName(screen, "map_fit")));
  drainEvents();
  EXPECT_EQ(outside(canvas), std::vector<std::string>{});
  const auto fitted = canvas.view();
  EXPECT_LT(fitted.scale, 1.0);
  EXPECT_GE(fitted.scale, painting::kMinScale);
  window_.screenshot("map_screen_fit_map");

  // Wander off and zoom in, then Control+1 with the keyboard on another
  // button: the same view again.
  scrollAt(canvas.area(), 200, 200, 7, 4);
  scrollAt(canvas.area(), 200, 200, 0, -3, GDK_CONTROL_MASK);
  ASSERT_FALSE(outside(canvas).empty());
  peltrix::testing::pressKey(*findByName(screen, "map_info"), GDK_KEY_1, GDK_CONTROL_MASK);
  EXPECT_EQ(outside(canvas), std::vector<std::string>{});
  EXPECT_NEAR(canvas.view().scale, fitted.scale, 1e-9);
  EXPECT_NEAR(canvas.view().tx, fitted.tx, 1e-6);
  EXPECT_NEAR(canvas.view().ty, fitted.ty, 1e-6);
}

// The sheet's extent decides the zoom, up to the limits, and its middle
// lands in the middle of the canvas; while the AI changes banner shows, in
// the middle of what the banner leaves free above it.
TEST_F(FitMapTest, ZoomStaysWithinTheLimitsAndTheSheetIsCentred) {
  struct Case {
    const char* id;
    std::vector<std::pair<double, double>> pins;
    double minScale;
    double maxScale;
    bool allVisible;
    bool banner = false;
  };
  const Case cases[] = {
      // One node: as close as the zoom allows.
      {"single", {}, painting::kMaxScale, painting::kMaxScale, true},
      {"wide", {{-1800, 0}, {1800, 40}}, 0.2, 0.4, true},
      // Wider than the smallest zoom can show: the smallest zoom, centred.
      {"huge", {{-30000, 0}, {30000, 0}}, painting::kMinScale, painting::kMinScale, false},
      // The banner takes room at the bottom: a wide sheet moves up, a tall
      // one is shown smaller.
      {"wide-banner", {{-1800, 0}, {1800, 40}}, 0.2, 0.4, true, true},
      {"tall-banner", {{0, -900}, {0, 900}}, 0.15, 0.3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    db_->saveMindMap(spreadMap(c.id, c.pins));
    MapViewScreen& screen = open(c.id, c.id);
    MindMapCanvas& canvas = *screen.canvas();
    ASSERT_TRUE(onScreen(canvas));
    // The free area's bottom in the drawing area's coordinates.
    double freeBottom = canvas.area().get_allocated_height();
    if (c.banner) {
      state_.pendingNodes(std::string(c.id) + "-sheet").set({std::string(c.id) + "-0"});
      ASSERT_TRUE(peltrix::testing::runUntil([&] {
        return screen.banner().get_mapped() && screen.banner().get_allocated_height() > 1;
      }));
      int x = 0, bannerTop = 0;
      ASSERT_TRUE(screen.banner().translate_coordinates(canvas.area(), 0, 0, x, bannerTop));
      ASSERT_LT(bannerTop, freeBottom - 40);
      freeBottom = bannerTop;
    }
    screen.fitMap();
    EXPECT_GE(canvas.view().scale, c.minScale - 1e-9);
    EXPECT_LE(canvas.view().scale, c.maxScale + 1e-9);
    EXPECT_EQ(outside(canvas).empty(), c.allVisible);

    double left = 1e12, top = 1e12, right = -1e12, bottom = -1e12;
    for (const auto& id : placedIds(canvas)) {
      const auto box = *canvas.nodeScreenRect(id);
      left = std::min(left, box.left());
      top = std::min(top, box.top());
      right = std::max(right, box.right());
      bottom = std::max(bottom, box.bottom());
    }
    EXPECT_NEAR((left + right) / 2, canvas.area().get_allocated_width() / 2.0, 1.0);
    EXPECT_NEAR((top + bottom) / 2, freeBottom / 2, 1.0);
    if (c.allVisible) {
      EXPECT_LE(bottom, freeBottom);
    }
    if (c.banner) window_.screenshot(std::string("map_screen_fit_map_") + c.id);
    root_->pop();
    drainEvents();
  }
}

// Whatever floats over the canvas (the search bar at the top, the node
// action bar at the bottom) does not cover the fitted sheet.
TEST_F(FitMapTest, FloatingBarsDoNotCoverTheFittedSheet) {
  db_->saveMindMap(tallMap());
  MapScreenSeams seams;
  seams.searchBar = [](MapViewScreen&, MindMapCanvas&) {
    auto entry = std::make_unique<Gtk::Entry>();
    entry->set_name("search_seam");
    entry->set_valign(Gtk::ALIGN_START);
    entry->set_margin_top(16);
    entry->set_size_request(-1, 56);
    return entry;
  };
  MapViewScreen& screen = open(kMapId, "Reading list", std::move(seams));
  MindMapCanvas& canvas = *screen.canvas();
  ASSERT_TRUE(onScreen(canvas));
  canvas.selectNode("branch-3");
  runFor(std::chrono::milliseconds(100));
  ASSERT_TRUE(canvas.actionBarVisible());

  ASSERT_TRUE(click(*findByName(screen, "map_fit")));
  drainEvents();
  // Both bars in the drawing area's coordinates.
  int x = 0, barBottom = 0, actionTop = 0;
  auto* bar = findByName(screen, "search_seam");
  ASSERT_TRUE(
      bar->translate_coordinates(canvas.area(), 0, bar->get_allocated_height(), x, barBottom));
  EXPECT_GE(barBottom, 72);
  EXPECT_EQ(outside(canvas, barBottom), std::vector<std::string>{});
  auto* actionBar = findByName(canvas, "canvas_action_bar");
  ASSERT_TRUE(actionBar->translate_coordinates(canvas.area(), 0, 0, x, actionTop));
  EXPECT_LT(actionTop, canvas.area().get_allocated_height());
  for (const auto& id : placedIds(canvas)) {
    EXPECT_LE(canvas.nodeScreenRect(id)->bottom(), actionTop) << id;
  }
  window_.screenshot("map_screen_fit_map_with_bars");
}

}  // namespace
}  // namespace peltrix::ui::testing
