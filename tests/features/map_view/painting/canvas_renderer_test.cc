// The painter drawing into Cairo image surfaces: how many text layouts it
// keeps, the fewer-operations drawing for vector files against the canvas's
// own, and the title lines it reports for files that write titles as text.
#include "features/map_view/painting/canvas_renderer.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace peltrix::painting {
namespace {

// Lets unique_ptr release a Cairo surface through cairo_surface_destroy.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A node on map "m" and sheet "s". A nullopt parent makes it a root.
models::MindMapNode node(const std::string& id, std::optional<std::string> parent,
                         const std::string& text) {
  models::MindMapNode n;
  n.id = id;
  n.mapId = "m";
  n.sheetId = "s";
  n.parentId = std::move(parent);
  n.text = text;
  return n;
}

// A root on the left and `children` in a column to its right, titled
// `childText` (numbered when there are several).
std::shared_ptr<Scene> columnScene(int children, const std::string& childText = "Child",
                                   const std::function<void(models::MindMap&)>& adjust = {}) {
  // The root sits at x 120 and y 40 + 20·children, and child i sits at x 420 and y 40 + 40·i. With
  // 29 children, the root is at y 620 and the last child at y 1160, within the 1300-high frame the
  // cache test uses.
  auto map = std::make_shared<models::MindMap>();
  Positions positions{{"root", {120, 40.0 + 20 * children}}};
  map->nodes.push_back(node("root", std::nullopt, "Root of the column"));
  for (int i = 0; i < children; ++i) {
    const std::string id = "n" + std::to_string(i);
    map->nodes.push_back(
        node(id, "root", children == 1 ? childText : childText + " " + std::to_string(i)));
    positions[id] = {420, 40.0 + 40 * i};
  }
  // adjust runs after every node is pushed, so map.nodes[k] is child n(k-1) and nodes[0] is the
  // root.
  if (adjust) adjust(*map);
  return std::make_shared<Scene>(map, "s", positions, "root");
}

// Only the viewport is set; the view stays at CanvasFrame's default.
CanvasFrame wholeFrame(double width, double height) {
  CanvasFrame frame;
  frame.viewport = {width, height};
  return frame;
}

// The surface is sized to the viewport truncated to int. The context is destroyed and the surface
// flushed before returning, so the caller can read the pixels at once.
SurfacePtr paintImage(CanvasRenderer& renderer, const CanvasFrame& frame) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                                static_cast<int>(frame.viewport.width),
                                                static_cast<int>(frame.viewport.height)));
  cairo_t* cr = cairo_create(surface.get());
  renderer.paint(cr, frame);
  cairo_destroy(cr);
  cairo_surface_flush(surface.get());
  return surface;
}

TEST(CanvasRenderer, KeepsTheTextLayoutsOfAtMostAsManyNodesAsItsCacheHolds) {
  const auto scene = columnScene(29);
  const std::size_t nodes = scene->placed().size();
  // Smaller than the sheet, the sheet's size, larger than the sheet.
  for (const std::size_t size : {std::size_t{7}, nodes, nodes + 50}) {
    CanvasRenderer renderer;
    renderer.setScene(scene);
    // The cache size is set before the first paint, so the bound applies from the first frame.
    renderer.setLayoutCacheSize(size);
    const CanvasFrame frame = wholeFrame(700, 1300);
    paintImage(renderer, frame);
    ASSERT_EQ(renderer.lastDrawnNodes(), nodes);
    EXPECT_EQ(renderer.cachedLayouts(), std::min(size, nodes)) << size;
    // Drawn again: the bound holds, nothing kept is lost.
    paintImage(renderer, frame);
    EXPECT_EQ(renderer.cachedLayouts(), std::min(size, nodes)) << size;
  }
}

// For each brightness, the same scene is painted twice, once as the canvas and once with
// vectorOutput set, and the two images are compared byte by byte.
TEST(CanvasRenderer, DrawingForVectorFilesLooksLikeTheCanvas) {
  // Styled boxes among the plain ones: a thick coloured border, an oval, a
  // translucent background, a translucent border.
  const auto scene = columnScene(12, "Child", [](models::MindMap& map) {
    map.nodes[2].style.borderWidth = 4;
    map.nodes[2].style.borderColor = "#C02060";
    map.nodes[4].style.shape = models::NodeShape::oval;
    map.nodes[4].style.borderWidth = 3;
    map.nodes[6].style.backgroundColor = "#6000A0FF";
    map.nodes[8].style.borderColor = "#802060C0";
    map.nodes[8].style.borderWidth = 5;
  });
  // Both renderers get the same scheme and scene, so vectorOutput is the only difference between
  // the two paints.
  for (const theme::Brightness brightness : {theme::Brightness::light, theme::Brightness::dark}) {
    CanvasRenderer canvas;
    CanvasRenderer vector;
    for (CanvasRenderer* renderer : {&canvas, &vector}) {
      renderer->setScheme(theme::ColorScheme::tonalSpot(theme::kSeedColor, brightness));
      renderer->setScene(scene);
    }
    CanvasFrame frame = wholeFrame(640, 560);
    const SurfacePtr expected = paintImage(canvas, frame);
    frame.vectorOutput = true;
    const SurfacePtr actual = paintImage(vector, frame);

    // The PNGs are written only when PELTRIX_ARTIFACTS names a non-empty directory; otherwise
    // nothing touches the disk.
    if (const char* dir = std::getenv("PELTRIX_ARTIFACTS"); dir != nullptr && *dir != '\0') {
      const std::string name = std::string(dir) + "/painter-" +
                               (brightness == theme::Brightness::dark ? "dark" : "light");
      cairo_surface_write_to_png(expected.get(), (name + "-canvas.png").c_str());
      cairo_surface_write_to_png(actual.get(), (name + "-vector.png").c_str());
    }
    // Both images come from 640×560 ARGB32 frames, so they share one stride.
    const int stride = cairo_image_surface_get_stride(expected.get());
    const unsigned char* a = cairo_image_surface_get_data(expected.get());
    const unsigned char* b = cairo_image_surface_get_data(actual.get());
    int worst = 0;
    long differing = 0;
    long inked = 0;
    for (int y = 0; y < 560; ++y) {
      // Walks bytes, not pixels: 640 pixels × 4 channels per row.
      for (int x = 0; x < 640 * 4; ++x) {
        const int pa = a[y * stride + x];
        const int pb = b[y * stride + x];
        worst = std::max(worst, std::abs(pa - pb));
        if (std::abs(pa - pb) > 8) ++differing;
        // A byte that differs from the same byte in the image's first row is counted as drawn.
        if (pa != a[x]) ++inked;
      }
    }
    // Anti-aliased edges may come out a little different; no area changes
    // colour (an unblended border alone would differ by some 90 levels).
    EXPECT_LE(worst, 40);
    // Differing bytes must stay under 1% of the drawn ones; for example, 30,000 drawn bytes allow
    // at most 299 differing.
    EXPECT_LT(differing, inked / 100) << "of " << inked << " channels drawn";
    EXPECT_GT(inked, 20'000);
  }
}

TEST(CanvasRenderer, TitleLinesFollowTheWrapAndTheCutOfTheLayout) {
  const std::string longTitle =
      "A long title that the node box wraps over several lines because it does not fit";
  // Built on longTitle so that the kept part of a cut title can be checked as a prefix of the full
  // text.
  const std::string tooLong = longTitle +
                              " and then goes on and on, well beyond the four lines "
                              "a child's title may take before it is cut short";
  struct Case {
    std::string text;
    bool cut;
  };
  // A one-line title, a wrapped one and one past the line limit. Only the last is expected to end
  // in an ellipsis.
  for (const Case& c : {Case{"Short", false}, Case{longTitle, false}, Case{tooLong, true}}) {
    const auto scene = columnScene(1, c.text);
    CanvasRenderer renderer;
    renderer.setScene(scene);
    // columnScene with one child names it "n0".
    const int slot = *scene->slotOf("n0");
    const Rect box = renderer.nodeRect(slot);
    const std::vector<TextLine> lines = renderer.titleLines(slot);
    ASSERT_FALSE(lines.empty()) << c.text;
    std::string joined;
    double lastBaseline = 0;
    for (const TextLine& line : lines) {
      // Lines are joined with single spaces, so the join matches the title only when wrapping
      // breaks at single spaces and drops them.
      if (!joined.empty()) joined += ' ';
      joined += line.text;
      // Inside the box, one below the other.
      EXPECT_GE(line.x, box.x) << line.text;
      EXPECT_LE(line.x + line.width, box.right() + 0.01) << line.text;
      // Baselines must rise strictly from line to line and start below the box's top.
      EXPECT_GT(line.baseline, std::max(lastBaseline, box.y)) << line.text;
      EXPECT_LT(line.baseline, box.bottom()) << line.text;
      lastBaseline = line.baseline;
    }
    if (c.cut) {
      EXPECT_EQ(lines.size(), 4u);
      ASSERT_GE(joined.size(), 3u);
      // "…" is three bytes in UTF-8, so the last three bytes of the joined text must be the
      // ellipsis.
      EXPECT_EQ(joined.substr(joined.size() - 3), "…");
      const std::string kept = joined.substr(0, joined.size() - 3);
      // The text before the ellipsis must be a prefix of the original title.
      EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << joined;
    } else {
      EXPECT_EQ(joined, c.text);
      // Wrapping is expected exactly when the title is longer than 20 bytes: "Short" takes one
      // line and longTitle more than one.
      EXPECT_EQ(lines.size() > 1, c.text.size() > 20) << joined;
    }
  }
}

}  // namespace
}  // namespace peltrix::painting
