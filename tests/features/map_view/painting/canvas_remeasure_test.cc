// After an edit the canvas draws a new scene of the changed map; only the
// nodes whose content changed are measured again, the others keep their
// measured boxes and text layouts.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/map_view/layout/tree_layout.h"
#include "features/map_view/painting/canvas_renderer.h"
#include "features/map_view/painting/scene.h"
#include "support/node_fixture.h"

namespace peltrix::painting {
namespace {

using models::MindMap;
using models::MindMapNode;

// Same size as the fixture's 1280×720 image surface, so each frame's viewport covers the whole
// surface.
constexpr Size kViewport{1280, 720};

// One sheet "s" with the root "root" and eight children n0..n7 titled "Topic n0".."Topic n7".
// nodes[0] is the root and nodes[k] is child n(k-1), which the second test relies on when it edits
// by index.
MindMap smallMap() {
  MindMap map;
  map.id = "m";
  map.sheets = {{"s", "m", "Sheet", "root", 0}};
  map.nodes.push_back(peltrix::testing::plainNode("m", "s", "root", std::nullopt, "Root"));
  for (int i = 0; i < 8; ++i) {
    const std::string id = "n" + std::to_string(i);
    map.nodes.push_back(
        peltrix::testing::plainNode("m", "s", id, std::string("root"), "Topic " + id));
  }
  return map;
}

// Each call makes a new Scene from a fresh tree layout rooted at "root", so every edit hands the
// renderer a different scene object for the same sheet.
std::shared_ptr<Scene> sceneOf(const std::shared_ptr<const MindMap>& map) {
  const auto layout = layout::TreeLayout::compute(map->nodes, std::string("root"));
  return std::make_shared<Scene>(map, "s", layout.positions, std::string("root"));
}

class CanvasRemeasureTest : public ::testing::Test {
 protected:
  // setScene comes before paint so the frame draws the new scene. The view is centred on the
  // root's centre at zoom 1, with rootSlot() indexing placed().
  void paint(const std::shared_ptr<Scene>& scene) {
    renderer_.setScene(scene);
    CanvasFrame frame;
    frame.viewport = kViewport;
    frame.view = centredOn(scene->placed()[static_cast<std::size_t>(*scene->rootSlot())].centre,
                           kViewport, 1.0);
    renderer_.paint(cr_, frame);
  }
  // slotOf is dereferenced unchecked, so the id must be placed in the scene.
  Rect boxOf(const Scene& scene, const std::string& id) {
    return renderer_.nodeRect(*scene.slotOf(id));
  }

  // The context goes before the surface it draws on, the reverse of their creation order.
  void TearDown() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  // Members are initialised in declaration order, so surface_ exists before cr_ is created on it.
  cairo_surface_t* surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
  cairo_t* cr_ = cairo_create(surface_);
  CanvasRenderer renderer_;
};

TEST_F(CanvasRemeasureTest, AnEditMeasuresOnlyTheNodesItChanged) {
  auto before = std::make_shared<const MindMap>(smallMap());
  auto scene = sceneOf(before);
  paint(scene);
  // Every node is in view, so every node was measured once.
  ASSERT_EQ(renderer_.lastDrawnNodes(), before->nodes.size());
  // measurements() is a running total; the loop subtracts the value read before each paint to get
  // that paint's count alone.
  ASSERT_EQ(renderer_.measurements(), before->nodes.size());

  struct Case {
    std::string what;
    std::function<void(MindMapNode&)> change;
    // Measurements the paint after this edit should add: 1 when the node's content changed, 0 when
    // only its position did.
    std::size_t remeasured;
    // Whether the node's box changes size.
    bool resized;
  };
  const std::vector<Case> cases{
      {"rename", [](MindMapNode& n) { n.text = "A much longer title than before, wrapped"; }, 1,
       true},
      {"restyle", [](MindMapNode& n) { n.style.fontSize = 30; }, 1, true},
      {"tags", [](MindMapNode& n) { n.tags = {"urgent"}; }, 1, true},
      // A pinned position moves the node, its content is measured already.
      {"move",
       [](MindMapNode& n) {
         n.positionX = 500;
         n.positionY = 300;
       },
       0, false},
  };
  // Each case edits the next child, so no node is edited twice: rename hits n0, restyle n1, tags
  // n2 and move n3.
  int edited = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "n" + std::to_string(edited++);
    // Read from the scene before the edit, to compare with the same node's box in the new scene.
    const Rect oldBox = boxOf(*scene, id);
    // The copy starts from the latest map, so earlier edits stay and only the current node differs
    // from the last painted map.
    MindMap changed = *before;
    for (auto& node : changed.nodes) {
      if (node.id == id) c.change(node);
    }
    before = std::make_shared<const MindMap>(std::move(changed));
    // For example, after the first paint this is 9; the rename case then expects 10 after the next
    // paint.
    const std::size_t measuredBefore = renderer_.measurements();
    scene = sceneOf(before);
    paint(scene);
    EXPECT_EQ(renderer_.lastDrawnNodes(), before->nodes.size());
    EXPECT_EQ(renderer_.measurements() - measuredBefore, c.remeasured);
    const Rect newBox = boxOf(*scene, id);
    // A change of width or height counts as resized; the move case expects both to stay equal.
    EXPECT_EQ(newBox.width != oldBox.width || newBox.height != oldBox.height, c.resized);
  }
}

// What the renderer keeps for the nodes an edit left alone must not stand in
// for a node it changed: after each edit the frame is the one a renderer
// that never saw the earlier scenes draws.
TEST_F(CanvasRemeasureTest, AnEditedSceneDrawsWhatAFreshRendererDraws) {
  // This first paint fills what the renderer keeps for the unedited map before any case runs.
  auto map = std::make_shared<const MindMap>(smallMap());
  paint(sceneOf(map));
  struct Case {
    std::string what;
    std::function<void(MindMap&)> change;
  };
  const std::vector<Case> cases{
      {"background colour", [](MindMap& m) { m.nodes[3].style.backgroundColor = "#FF0000"; }},
      {"border colour", [](MindMap& m) { m.nodes[4].style.borderColor = "#00AA00"; }},
      {"cloud",
       [](MindMap& m) {
         m.nodes[5].cloud = models::CloudStyle{"#0000FF", {}};
       }},
      {"text colour and icon",
       [](MindMap& m) {
         m.nodes[2].style.color = "#AA00AA";
         m.nodes[2].icons = {"star"};
       }},
      // Another root: the old root and the new one are sized differently.
      {"new root",
       [](MindMap& m) {
         m.sheets[0].rootNodeId = "n1";
         m.nodes[1].parentId.reset();
         m.nodes[0].parentId = "n1";
       }},
      {"nodes reordered", [](MindMap& m) { std::swap(m.nodes[6], m.nodes[7]); }},
  };
  // Edits accumulate: each case changes the map the previous cases left, and the same renderer
  // paints every result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MindMap changed = *map;
    c.change(changed);
    map = std::make_shared<const MindMap>(std::move(changed));
    // Read from the sheet rather than fixed, because a case changes the root.
    const std::string root = map->sheets[0].rootNodeId;
    const auto layout = layout::TreeLayout::compute(map->nodes, root);
    auto scene = std::make_shared<Scene>(map, "s", layout.positions, root);
    paint(scene);

    // A renderer that never saw the earlier scenes, painting the same scene and frame, gives the
    // expected pixels.
    CanvasRenderer fresh;
    fresh.setScene(scene);
    cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
    cairo_t* cr = cairo_create(expected);
    CanvasFrame frame;
    frame.viewport = kViewport;
    frame.view = centredOn(scene->placed()[static_cast<std::size_t>(*scene->rootSlot())].centre,
                           kViewport, 1.0);
    fresh.paint(cr, frame);
    cairo_destroy(cr);
    // Both surfaces are flushed so all drawing reaches their memory before the bytes are compared.
    cairo_surface_flush(expected);
    cairo_surface_flush(surface_);
    // Both surfaces are 1280-wide ARGB32, so one stride serves both, and stride × 720 covers every
    // row.
    const int stride = cairo_image_surface_get_stride(surface_);
    EXPECT_EQ(
        std::memcmp(cairo_image_surface_get_data(surface_), cairo_image_surface_get_data(expected),
                    static_cast<std::size_t>(stride) * 720),
        0);
    cairo_surface_destroy(expected);
  }
}

}  // namespace
}  // namespace peltrix::painting
