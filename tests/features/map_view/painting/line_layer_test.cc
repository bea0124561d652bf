// The line layer the canvas keeps between frames: a frame drawn after any
// change (pan, zoom, theme, scene, selection, drag) shows exactly what a
// renderer without the kept layer draws for the same state, pixel for pixel.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "features/map_view/layout/tree_layout.h"
#include "features/map_view/painting/canvas_renderer.h"
#include "features/map_view/painting/scene.h"
#include "support/map_generator.h"

namespace peltrix::painting {
namespace {

using Use = CanvasRenderer::LineLayerUse;

constexpr int kWidth = 640;
constexpr int kHeight = 400;

// A generated map with every node on one sheet: one node in twenty stands at
// a random spot, so long connectors and arrow links (dashed ones among them)
// cross the view.
std::shared_ptr<const models::MindMap> crowdedMap() {
  return std::make_shared<const models::MindMap>(peltrix::testing::generateOneSheetMap(1500, 11));
}

std::shared_ptr<Scene> sceneOf(std::shared_ptr<const models::MindMap> map) {
  const auto& sheet = map->sheets.front();
  const auto layout = layout::TreeLayout::compute(map->nodesForSheet(sheet.id), sheet.rootNodeId);
  return std::make_shared<Scene>(map, sheet.id, layout.positions, sheet.rootNodeId);
}

struct Image {
  Image() : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)) {}
  ~Image() { cairo_surface_destroy(surface); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  void paint(CanvasRenderer& renderer, const CanvasFrame& frame) {
    cairo_t* cr = cairo_create(surface);
    renderer.paint(cr, frame);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  std::vector<std::uint32_t> pixels() const {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(kWidth) * kHeight);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kHeight; ++y) {
      std::memcpy(&out[static_cast<std::size_t>(y) * kWidth], data + y * stride, kWidth * 4);
    }
    return out;
  }
  cairo_surface_t* surface;
};

// Pixels where a channel differs by more than Cairo's rounding: the same
// stroke drawn a whole pixel further along can blend an antialiased edge
// pixel a level apart, a little more where several edges cross. The pixels
// next to the image's border are left out: Cairo cuts the strokes at a
// surface's border and blends those pixels slightly differently, and the kept
// picture reaches beyond the view. Cairo also strokes a curve that lies
// beyond the surface as its chord, which turns the join to the next part by
// a few pixels: kStray such pixels may differ. A line missing or left behind
// differs by far more, and over its whole length.
constexpr int kRounding = 4;
constexpr int kBorder = 4;
constexpr std::size_t kStray = 10;

std::size_t differingPixels(const std::vector<std::uint32_t>& a,
                            const std::vector<std::uint32_t>& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int px = static_cast<int>(i % kWidth);
    const int py = static_cast<int>(i / kWidth);
    if (px < kBorder || py < kBorder || px >= kWidth - kBorder || py >= kHeight - kBorder) {
      continue;
    }
    for (int shift = 0; shift < 32; shift += 8) {
      const int x = static_cast<int>((a[i] >> shift) & 0xFF);
      const int y = static_cast<int>((b[i] >> shift) & 0xFF);
      if (std::abs(x - y) > kRounding) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// Pixels that differ at all.
std::size_t changedPixels(const std::vector<std::uint32_t>& a,
                          const std::vector<std::uint32_t>& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
  return count;
}

// What the renderers draw from: the scene, the theme and the frame.
struct State {
  std::shared_ptr<Scene> scene;
  theme::ColorScheme scheme =
      theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::light);
  CanvasFrame frame;
};

// The frame as a renderer that keeps nothing between frames draws it.
std::vector<std::uint32_t> uncached(const State& state) {
  CanvasRenderer fresh;
  fresh.setScheme(state.scheme);
  fresh.setScene(state.scene);
  Image image;
  image.paint(fresh, state.frame);
  EXPECT_EQ(fresh.lastLineLayerUse(), Use::direct);
  return image.pixels();
}

// Public: the table of changes reaches into the fixture.
class LineLayer : public ::testing::Test {
 public:
  void SetUp() override {
    map_ = crowdedMap();
    state_ = State{};
    state_.scene = sceneOf(map_);
    state_.frame.viewport = {kWidth, kHeight};
    const Point root =
        state_.scene->placed()[static_cast<std::size_t>(*state_.scene->rootSlot())].centre;
    // Off the root a little, where most long connectors pass.
    state_.frame.view = centredOn(root + Point{150, -420}, state_.frame.viewport, 1.0);
    // A fresh picture for every case: the table runs them one after another.
    renderer_.setLineLayerCached(false);
    renderer_.setLineLayerCached(true);
    renderer_.setScheme(state_.scheme);
    renderer_.setScene(state_.scene);
  }

  // Paints with the kept layer and checks it against an uncached render.
  void expectSameAsUncached(Use expectedUse, const std::string& what) {
    image_.paint(renderer_, state_.frame);
    EXPECT_EQ(renderer_.lastLineLayerUse(), expectedUse) << what;
    const auto expected = uncached(state_);
    const auto drawn = image_.pixels();
    EXPECT_LE(differingPixels(drawn, expected), kStray) << what;
    // Rounding touches a few edge pixels, not whole lines.
    EXPECT_LT(changedPixels(drawn, expected), drawn.size() / 500) << what;
  }

  std::shared_ptr<const models::MindMap> map_;
  State state_;
  CanvasRenderer renderer_;
  Image image_;
  // What an edit changes: a node, a link (index in the map's list).
  std::string subject_;
  std::size_t link_ = 0;
};

// --- Edits: a new scene of the same sheet at the same view -------------------

Rect visibleArea(const LineLayer& t) {
  return t.state_.frame.view.toCanvasRect({0, 0, kWidth, kHeight});
}

// Replaces the shown map with an edited copy, as an edit publishes one.
void applyEdit(LineLayer& t, const std::function<void(models::MindMap&)>& edit) {
  auto map = std::make_shared<models::MindMap>(*t.map_);
  edit(*map);
  t.map_ = map;
  t.state_.scene = sceneOf(map);
  t.renderer_.setScene(t.state_.scene);
}

models::MindMapNode& nodeIn(models::MindMap& map, const std::string& id) {
  for (auto& node : map.nodes) {
    if (node.id == id) return node;
  }
  ADD_FAILURE() << "no node " << id;
  return map.nodes.front();
}

// How many placed children each slot has.
std::vector<int> childCounts(const Scene& scene) {
  std::vector<int> counts(scene.placed().size(), 0);
  for (const SceneNode& n : scene.placed()) {
    if (n.parent >= 0) ++counts[static_cast<std::size_t>(n.parent)];
  }
  return counts;
}

// A node with a stored position and a parent: the layout puts its subtree
// around it, so what changes below it stays there.
bool pinned(const Scene& scene, int slot) {
  const auto& node = scene.node(slot);
  return node.positionX && node.positionY &&
         scene.placed()[static_cast<std::size_t>(slot)].parent >= 0;
}

// Shows `point` a little left of and above the middle of the view.
void aimAt(LineLayer& t, Point point) {
  t.state_.frame.view = centredOn(point + Point{60, 17}, t.state_.frame.viewport, 1.0);
}

// Makes the first pinned node that `wanted` accepts the subject and shows it.
void aimAtPinned(LineLayer& t, const std::function<bool(int slot, int children)>& wanted) {
  const Scene& scene = *t.state_.scene;
  const auto children = childCounts(scene);
  for (std::size_t slot = 0; slot < scene.placed().size(); ++slot) {
    const int s = static_cast<int>(slot);
    if (!pinned(scene, s) || !wanted(s, children[slot])) continue;
    t.subject_ = scene.node(s).id;
    aimAt(t, scene.placed()[slot].centre);
    return;
  }
  ADD_FAILURE() << "the map has no such node";
}

// A pinned leaf less than `rise` above or below its parent: its connector
// crosses few rows of the view.
void aimAtPinnedLeaf(LineLayer& t, double rise) {
  const Scene& scene = *t.state_.scene;
  aimAtPinned(t, [&](int slot, int children) {
    const Point parent = scene.centreOf(scene.placed()[static_cast<std::size_t>(slot)].parent);
    return children == 0 && std::abs(parent.y - scene.centreOf(slot).y) < rise;
  });
}

void aimAtPinnedLeaf(LineLayer& t) {
  aimAtPinnedLeaf(t, 120);
}

void addChild(LineLayer& t);

// A pinned leaf made a floating node with two children: the layout places
// its subtree on its own, so an edit there moves a few lines.
void aimAtPinnedParent(LineLayer& t) {
  aimAtPinnedLeaf(t, 80);
  applyEdit(t, [&](models::MindMap& map) {
    nodeIn(map, t.subject_).nodeType = models::NodeType::floating;
  });
  addChild(t);
  addChild(t);
}

// The placed node nearest to the subject but at least 120 away, about
// level with it.
std::string partnerOf(const LineLayer& t) {
  const Scene& scene = *t.state_.scene;
  const Point from = scene.centreOf(*scene.slotOf(t.subject_));
  std::string best;
  double bestDistance = 0;
  for (std::size_t slot = 0; slot < scene.placed().size(); ++slot) {
    const Point to = scene.placed()[slot].centre;
    const double d = distance(from, to);
    if (d >= 120 && std::abs(to.y - from.y) < 60 && (best.empty() || d < bestDistance)) {
      best = scene.node(static_cast<int>(slot)).id;
      bestDistance = d;
    }
  }
  return best;
}

void addLink(LineLayer& t);

// A link from a pinned leaf with a short title (which stays on one line when
// renamed, so the layout keeps its heights) to a node nearby, with the leaf
// as the subject and the link in the middle of the view.
void aimAtLink(LineLayer& t) {
  const Scene& scene = *t.state_.scene;
  aimAtPinned(t, [&](int slot, int children) {
    return children == 0 && scene.node(slot).text.size() <= 14;
  });
  addLink(t);
  const auto& edge = t.map_->edges[t.link_];
  aimAt(t, (t.state_.scene->centreOf(*t.state_.scene->slotOf(edge.sourceId)) +
            t.state_.scene->centreOf(*t.state_.scene->slotOf(edge.targetId))) *
               0.5);
}

void renameWider(LineLayer& t) {
  applyEdit(t, [&](models::MindMap& map) { nodeIn(map, t.subject_).text += " and more"; });
}

void moveSubject(LineLayer& t, Point by) {
  applyEdit(t, [&](models::MindMap& map) {
    auto& node = nodeIn(map, t.subject_);
    node.positionX = *node.positionX + by.x;
    node.positionY = *node.positionY + by.y;
  });
}

void moveFar(LineLayer& t) {
  moveSubject(t, {3000, 0});
}

void addChild(LineLayer& t) {
  applyEdit(t, [&](models::MindMap& map) {
    const auto& parent = nodeIn(map, t.subject_);
    map.nodes.push_back(models::MindMapNode::create(map.id, parent.sheetId, parent.id,
                                                    "New " + std::to_string(map.nodes.size())));
  });
}

void deleteSubtree(LineLayer& t) {
  applyEdit(t, [&](models::MindMap& map) {
    std::unordered_set<std::string> gone{t.subject_};
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& node : map.nodes) {
        if (node.parentId && gone.contains(*node.parentId) && gone.insert(node.id).second) {
          grew = true;
        }
      }
    }
    std::erase_if(map.nodes, [&](const auto& node) { return gone.contains(node.id); });
  });
}

void restyleLink(LineLayer& t) {
  applyEdit(t, [&](models::MindMap& map) {
    auto& style = map.edges[t.link_].style;
    style.color = "#2E7D32";
    style.width = 4;
    style.dash = models::DashPattern::dotted;
  });
}

// A dashed link with a square head from the subject to a node nearby.
void addLink(LineLayer& t) {
  const std::string partner = partnerOf(t);
  applyEdit(t, [&](models::MindMap& map) {
    models::MindMapEdge edge;
    edge.id = "added-link-" + std::to_string(map.edges.size());
    edge.mapId = map.id;
    edge.sheetId = map.sheets.front().id;
    edge.sourceId = t.subject_;
    edge.targetId = partner;
    edge.style.endArrow = models::ArrowType::square;
    edge.style.dash = models::DashPattern::dashed;
    map.edges.push_back(std::move(edge));
    t.link_ = map.edges.size() - 1;
  });
}

void removeLink(LineLayer& t) {
  applyEdit(t, [&](models::MindMap& map) {
    map.edges.erase(map.edges.begin() + static_cast<std::ptrdiff_t>(t.link_));
  });
}

TEST_F(LineLayer, EveryChangeShowsInTheNextFrame) {
  struct Change {
    const char* name;
    std::function<void(LineLayer&)> apply;
    Use use;
    // Whether the frame after the change differs from the one before.
    bool shows = true;
    // Picks what the change acts on and the view that shows it.
    void (*aim)(LineLayer&) = nullptr;
  };
  const Change changes[] = {
      {"the same view again", [](LineLayer&) {}, Use::reused, false},
      {"a pan by whole pixels",
       [](LineLayer& t) { t.state_.frame.view = panned(t.state_.frame.view, 37, -23); },
       Use::shifted},
      {"a pan along one axis",
       [](LineLayer& t) { t.state_.frame.view = panned(t.state_.frame.view, 0, 150); },
       Use::shifted},
      {"a pan by a fraction of a pixel",
       [](LineLayer& t) { t.state_.frame.view = panned(t.state_.frame.view, 10.5, 3); },
       Use::redrawn},
      {"a pan further than the view",
       [](LineLayer& t) { t.state_.frame.view = panned(t.state_.frame.view, -900, 0); },
       Use::redrawn},
      {"a zoom step",
       [](LineLayer& t) {
         t.state_.frame.view = zoomedAbout(t.state_.frame.view, {320, 200}, 1.25);
       },
       Use::redrawn},
      {"a zoom out to bars",
       [](LineLayer& t) {
         t.state_.frame.view = zoomedAbout(t.state_.frame.view, {320, 200}, 0.25);
       },
       Use::redrawn},
      {"a theme switch",
       [](LineLayer& t) {
         t.state_.scheme =
             theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::dark);
         t.renderer_.setScheme(t.state_.scheme);
       },
       Use::redrawn},
      {"a scene with a node moved",
       [](LineLayer& t) {
         // The visible node with the most children jumps away: its
         // connectors swing to the new place.
         auto map = std::make_shared<models::MindMap>(*t.map_);
         const Scene& scene = *t.state_.scene;
         int moved = -1;
         for (std::size_t slot = 0; slot < scene.placed().size(); ++slot) {
           if (scene.placed()[slot].parent < 0) continue;
           moved = static_cast<int>(slot);
           if (t.state_.frame.view.toCanvasRect({0, 0, kWidth, kHeight})
                   .contains(scene.placed()[slot].centre)) {
             break;
           }
         }
         const std::string id = scene.node(moved).id;
         for (auto& node : map->nodes) {
           if (node.id != id) continue;
           node.positionX = scene.placed()[static_cast<std::size_t>(moved)].centre.x + 300;
           node.positionY = scene.placed()[static_cast<std::size_t>(moved)].centre.y + 2000;
         }
         t.map_ = map;
         t.state_.scene = sceneOf(map);
         t.renderer_.setScene(t.state_.scene);
       },
       Use::redrawn},
      {"a selection",
       [](LineLayer& t) {
         const Scene& scene = *t.state_.scene;
         const Rect visible = t.state_.frame.view.toCanvasRect({0, 0, kWidth, kHeight});
         for (std::size_t slot = 0; slot < scene.placed().size(); ++slot) {
           if (!visible.contains(scene.placed()[slot].centre)) continue;
           t.state_.frame.selectedId = scene.node(static_cast<int>(slot)).id;
           break;
         }
         ASSERT_TRUE(t.state_.frame.selectedId);
       },
       Use::reused},
      {"a drag",
       [](LineLayer& t) {
         const Scene& scene = *t.state_.scene;
         const Rect visible = t.state_.frame.view.toCanvasRect({0, 0, kWidth, kHeight});
         for (std::size_t slot = 0; slot < scene.placed().size(); ++slot) {
           if (scene.placed()[slot].parent < 0 || !visible.contains(scene.placed()[slot].centre)) {
             continue;
           }
           t.state_.scene->markDragged({scene.node(static_cast<int>(slot)).id});
           break;
         }
         t.renderer_.draggedChanged();
         t.state_.frame.dragOffset = {-60, 45};
       },
       Use::redrawn},
      {"a rename that widens a box", renameWider, Use::patched, true, aimAtLink},
      {"a node moved far", moveFar, Use::patched, true, aimAtPinnedLeaf},
      {"a child added", addChild, Use::patched, true, aimAtPinnedLeaf},
      {"a subtree deleted", deleteSubtree, Use::patched, true, aimAtPinnedParent},
      {"an arrow link restyled", restyleLink, Use::patched, true, aimAtLink},
      {"an arrow link added", addLink, Use::patched, true, aimAtPinnedLeaf},
      {"an arrow link removed", removeLink, Use::patched, true, aimAtLink},
      // Connectors all look alike, whatever a node's own edge style says.
      {"a connector restyled",
       [](LineLayer& t) {
         applyEdit(t, [&](models::MindMap& map) {
           nodeIn(map, t.subject_).edgeStyle = models::EdgeStyle{
               models::EdgeStyleType::linear, "#FF0000", 6.0, models::DashPattern::dashed};
         });
       },
       Use::reused, false, aimAtPinnedLeaf},
      // Clouds are drawn with their node, above the lines.
      {"a cloud added",
       [](LineLayer& t) {
         applyEdit(t, [&](models::MindMap& map) {
           nodeIn(map, t.subject_).cloud = models::CloudStyle{"#C62828", models::CloudShape::arc};
         });
       },
       Use::reused, true, aimAtPinnedLeaf},
      {"an edit off the view",
       [](LineLayer& t) {
         // A pinned leaf whose connector and links stay far from the view,
         // renamed and moved a little.
         const Scene& scene = *t.state_.scene;
         const Rect far = visibleArea(t).inflated(300);
         const auto children = childCounts(scene);
         std::unordered_set<std::string> linked;
         for (const auto& edge : t.map_->edges) {
           linked.insert(edge.sourceId);
           linked.insert(edge.targetId);
         }
         std::string id;
         for (std::size_t slot = 0; slot < scene.placed().size() && id.empty(); ++slot) {
           const int s = static_cast<int>(slot);
           const SceneNode& n = scene.placed()[slot];
           if (!pinned(scene, s) || children[slot] > 0 || linked.contains(scene.node(s).id) ||
               Rect::spanning(scene.centreOf(n.parent), n.centre).inflated(200).intersects(far)) {
             continue;
           }
           id = scene.node(s).id;
         }
         ASSERT_FALSE(id.empty());
         applyEdit(t, [&](models::MindMap& map) {
           auto& node = nodeIn(map, id);
           node.text = "Renamed far away";
           node.positionX = *node.positionX + 40;
         });
       },
       Use::reused, false},
  };
  for (const Change& change : changes) {
    SetUp();
    if (change.aim) change.aim(*this);
    image_.paint(renderer_, state_.frame);
    ASSERT_EQ(renderer_.lastLineLayerUse(), Use::redrawn) << change.name;
    const auto before = image_.pixels();
    ASSERT_LE(differingPixels(before, uncached(state_)), kStray) << change.name;
    change.apply(*this);
    expectSameAsUncached(change.use, change.name);
    // A change that shows changes the picture, so a frame that kept the old
    // lines would show; one that does not leaves it as it was.
    if (change.shows) {
      EXPECT_GT(differingPixels(before, uncached(state_)), 50u) << change.name;
    } else {
      EXPECT_LE(differingPixels(before, uncached(state_)), kStray) << change.name;
    }
    if (change.use == Use::patched) {
      EXPECT_GT(renderer_.lastPatchedBands(), 0u) << change.name;
    } else {
      EXPECT_EQ(renderer_.lastPatchedBands(), 0u) << change.name;
    }
  }
}

TEST_F(LineLayer, EditsInARowStayExact) {
  aimAtPinnedParent(*this);
  image_.paint(renderer_, state_.frame);
  // One node and what hangs off it, edited again and again (its subtree
  // kept small enough that each edit redraws less than the share that
  // makes a full redraw cheaper).
  const std::pair<const char*, void (*)(LineLayer&)> edits[] = {
      {"child added", addChild},
      {"link added", addLink},
      {"renamed", renameWider},
      {"link restyled", restyleLink},
      {"moved a little",
       [](LineLayer& t) {
         moveSubject(t, {40, 6});
       }},
      {"link removed", removeLink},
      {"subtree deleted", deleteSubtree},
  };
  for (const auto& [name, edit] : edits) {
    const auto before = image_.pixels();
    edit(*this);
    expectSameAsUncached(Use::patched, name);
    EXPECT_GT(differingPixels(before, image_.pixels()), 50u) << name;
  }
  // A pan after the edits shifts the patched picture.
  state_.frame.view = panned(state_.frame.view, 31, -17);
  expectSameAsUncached(Use::shifted, "pan after the edits");
}

TEST_F(LineLayer, AnEditAcrossMuchOfTheViewIsDrawnAnew) {
  // The root's biggest branch, shown from a little further away, is deleted:
  // its connectors fill the view, and the branches below it move up.
  const Scene& scene = *state_.scene;
  const auto children = childCounts(scene);
  int biggest = -1;
  for (std::size_t slot = 0; slot < scene.placed().size(); ++slot) {
    if (scene.placed()[slot].parent != *scene.rootSlot()) continue;
    if (biggest < 0 || children[slot] > children[static_cast<std::size_t>(biggest)]) {
      biggest = static_cast<int>(slot);
    }
  }
  ASSERT_GE(biggest, 0);
  subject_ = scene.node(biggest).id;
  state_.frame.view =
      centredOn(scene.centreOf(biggest) + Point{250, 0}, state_.frame.viewport, 0.5);
  image_.paint(renderer_, state_.frame);
  const auto before = image_.pixels();
  deleteSubtree(*this);
  expectSameAsUncached(Use::redrawn, "a big branch deleted");
  EXPECT_GT(differingPixels(before, image_.pixels()), 2000u);
}

TEST_F(LineLayer, ManyPansInARowStayExact) {
  image_.paint(renderer_, state_.frame);
  const Point steps[] = {{12, 7}, {12, 7},   {-3, 40},  {-200, 0},  {0, -1},
                         {1, 0},  {90, -90}, {-12, -7}, {300, 120}, {-5, 3}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    state_.frame.view = panned(state_.frame.view, steps[i].x, steps[i].y);
    expectSameAsUncached(Use::shifted, "step " + std::to_string(i));
  }
}

TEST_F(LineLayer, VectorTargetsAndOddOffsetsGetTheLinesStroked) {
  // A PDF page gets lines, never a picture of them.
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(
      [](void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }, nullptr,
      kWidth, kHeight);
  cairo_t* cr = cairo_create(pdf);
  renderer_.paint(cr, state_.frame);
  EXPECT_EQ(renderer_.lastLineLayerUse(), Use::direct);
  cairo_destroy(cr);
  cairo_surface_destroy(pdf);

  // An image drawn into at half a pixel's offset: a copied picture would
  // land between pixels.
  Image shifted;
  cr = cairo_create(shifted.surface);
  cairo_translate(cr, 0.5, 0);
  renderer_.paint(cr, state_.frame);
  EXPECT_EQ(renderer_.lastLineLayerUse(), Use::direct);
  cairo_destroy(cr);

  // Switched off, the renderer strokes again and keeps no picture.
  image_.paint(renderer_, state_.frame);
  EXPECT_EQ(renderer_.lastLineLayerUse(), Use::redrawn);
  renderer_.setLineLayerCached(false);
  image_.paint(renderer_, state_.frame);
  EXPECT_EQ(renderer_.lastLineLayerUse(), Use::direct);
  EXPECT_LE(differingPixels(image_.pixels(), uncached(state_)), kStray);
}

}  // namespace
}  // namespace peltrix::painting
