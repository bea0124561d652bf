// The line layer the canvas keeps between frames: a frame drawn after any
// change (pan, zoom, theme, scene, selection, drag) shows exactly what a
// renderer without the kept layer draws for the same state, pixel for pixel.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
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
};

TEST_F(LineLayer, EveryChangeShowsInTheNextFrame) {
  struct Change {
    const char* name;
    std::function<void(LineLayer&)> apply;
    Use use;
  };
  const Change changes[] = {
      {"the same view again", [](LineLayer&) {}, Use::reused},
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
  };
  for (const Change& change : changes) {
    SetUp();
    image_.paint(renderer_, state_.frame);
    ASSERT_EQ(renderer_.lastLineLayerUse(), Use::redrawn) << change.name;
    const auto before = image_.pixels();
    ASSERT_LE(differingPixels(before, uncached(state_)), kStray) << change.name;
    change.apply(*this);
    expectSameAsUncached(change.use, change.name);
    // Every change but the repeat changes the picture, so a frame that kept
    // the old lines would show.
    if (change.use != Use::reused || state_.frame.selectedId) {
      EXPECT_GT(differingPixels(before, uncached(state_)), 50u) << change.name;
    }
  }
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
