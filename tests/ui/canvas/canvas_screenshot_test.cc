/*
 * Draws a map that uses most of the canvas's looks into a real window, saves screenshots of it in
 * a light and a dark scheme, zoomed out and zoomed in, and while a drag shows its drop target.
 * richMap builds the map, and arrow makes the links between its nodes. The fixture's constructor
 * hands that map to CanvasTest, which saves it to the database in SetUp. Besides the images, the
 * tests check three things: the layout trims icons and tags, a node under a collapsed one gets no
 * rect, and the selected node's fill really reaches the window. They also check that a drop
 * re-parents the dragged node.
 */
#include <cairo.h>

#include "ui/canvas/canvas_test_support.h"

namespace peltrix::ui::testing {
namespace {

using models::MindMapEdge;
using models::MindMapNode;

// Sets only the ids, map and sheet, so every style field keeps MindMapEdge's defaults; each caller
// then sets its own dash, width or heads.
MindMapEdge arrow(const std::string& id, const std::string& from, const std::string& to) {
  MindMapEdge edge;
  edge.id = id;
  edge.mapId = kMapId;
  edge.sheetId = kSheetId;
  edge.sourceId = from;
  edge.targetId = to;
  return edge;
}

// A map using every kind of look the canvas draws: styled shapes and colours,
// icons (priority numbers among them), badges, tags with an overflow chip,
// detail lines, clouds, dashed and dotted arrow links with every head, a
// floating node, a collapsed branch and a left-hand side.
models::MindMap richMap() {
  // Starting from plainMap keeps its id, title, dates and both sheets; only the nodes are thrown
  // away and rebuilt below.
  models::MindMap map = plainMap();
  map.nodes.clear();
  MindMapNode root = makeNode("root", std::nullopt, "Product launch");
  root.icons = {"flag"};

  MindMapNode research = makeNode("research", "root", "Customer research");
  research.icons = {"idea", "checkmark"};
  // Five tags: the test below expects four chips, so three tags are shown and the rest fold into
  // one overflow chip.
  research.tags = {"q1", "market", "users", "pricing", "ux"};
  research.noteHtml = "<p>Findings so far</p>";
  research.link = "https://example.org/research";
  research.detailHtml = "<p>Interview <b>twelve</b> customers</p><p>and summarise the themes</p>";

  MindMapNode design = makeNode("design", "root", "Design");
  design.style.shape = models::NodeShape::bubble;
  design.style.backgroundColor = "#1565C0";
  design.cloud = models::CloudStyle{};

  MindMapNode build = makeNode("build", "root", "Build the first release");
  build.style.shape = models::NodeShape::roundRect;
  build.style.borderColor = "#FF7043";
  build.style.borderWidth = 2;
  MindMapNode backend = makeNode("backend", "build", "Backend");
  backend.icons = {"priority_1"};
  MindMapNode frontend = makeNode("frontend", "build", "Frontend");
  frontend.icons = {"priority_2", "star"};
  MindMapNode qa = makeNode("qa", "build", "Quality assurance");
  // Collapsing qa keeps qa-hidden off the canvas, which the test asserts and which leaves link l4
  // without a drawn source.
  qa.collapsed = true;
  qa.tags = {"testing"};
  MindMapNode hidden = makeNode("qa-hidden", "qa", "Hidden test plan");

  MindMapNode marketing = makeNode("marketing", "root", "Go");
  marketing.positionSide = models::PositionSide::topOrLeft;
  marketing.style.shape = models::NodeShape::oval;
  marketing.style.backgroundColor = "#FFE082";
  MindMapNode budget = makeNode("budget", "root", "Budget and\nfunding");
  budget.positionSide = models::PositionSide::topOrLeft;
  budget.style.italic = true;
  budget.style.fontSize = 16;
  budget.style.textAlign = models::TextAlign::center;
  budget.detailHtml = "<p>Approved in March &amp; reviewed monthly</p>";
  MindMapNode risks = makeNode("risks", "root", "Risks");
  risks.positionSide = models::PositionSide::topOrLeft;
  risks.icons = {"warning", "stop", "help"};
  risks.style.color = "#C62828";
  risks.style.bold = true;
  risks.cloud = models::CloudStyle{};
  risks.cloud->color = "#80E57373";
  MindMapNode late = makeNode("late", "risks", "Supplier is late");
  late.icons = {"thumbs_down"};
  MindMapNode cost = makeNode("cost", "risks",
                              "A long title that wraps over several lines "
                              "because it explains the risk in some detail");
  // Seven icons, of which the layout is expected to keep five.
  cost.icons = {"coffee", "bookmark", "thumbs_up", "important", "priority_3", "flag", "idea"};

  MindMapNode parking = makeNode("parking", std::nullopt, "Parking lot");
  parking.nodeType = models::NodeType::floating;
  // A floating node has no parent, so it is placed at these fixed coordinates rather than by the
  // tree layout.
  parking.positionX = 520;
  parking.positionY = 250;
  parking.style.shape = models::NodeShape::hexagon;
  parking.style.borderColor = "#8E24AA";
  parking.tags = {"later"};

  map.nodes = {root,   research,  design, build, backend, frontend, qa,
               hidden, marketing, budget, risks, late,    cost,     parking};

  auto dashed = arrow("l1", "research", "budget");
  dashed.style.color = "#E53935";
  dashed.style.dash = models::DashPattern::dashed;
  dashed.style.width = 2;
  dashed.style.endArrow = models::ArrowType::circle;
  dashed.style.startArrow = models::ArrowType::defaultArrow;
  auto dotted = arrow("l2", "design", "qa");
  dotted.style.dash = models::DashPattern::dotted;
  dotted.style.endArrow = models::ArrowType::square;
  auto plain = arrow("l3", "backend", "parking");
  plain.style.dash = models::DashPattern::closeDots;
  auto gone = arrow("l4", "qa-hidden", "root");  // its source is collapsed away
  map.edges = {dashed, dotted, plain, gone};
  return map;
}

class CanvasScreenshotTest : public CanvasTest {
 protected:
  // Seeds the database with richMap instead of the default plainMap.
  CanvasScreenshotTest() : CanvasTest(richMap()) {}
};

TEST_F(CanvasScreenshotTest, RichMapInLightAndDarkTheme) {
  CanvasHooks hooks;
  // This hook never calls its done callback, so no text edit started here can finish.
  hooks.editText = [](const std::string&, CanvasHooks::TextDone) {};
  canvas_->setHooks(hooks);
  // Only research counts as an AI contribution, frontend is pending, and budget is the current
  // search result (index 0 of two).
  canvas_->setAiContributionLookup([](const std::string& id) { return id == "research"; });
  canvas_->setPendingNodes({"frontend"});
  canvas_->setSearchResults({"budget", "late"}, 0);
  canvas_->centerOnRoot();
  // Selecting design is what the pixel check below reads: the selected node's fill should still be
  // its style's #1565C0.
  click("design");
  ASSERT_EQ(canvas_->selectedNodeId(), "design");
  EXPECT_FALSE(canvas_->nodeScreenRect("qa-hidden").has_value());
  ASSERT_TRUE(canvas_->nodeScreenRect("parking").has_value());

  // Five icons of seven, three chips and "+2".
  const auto* scene = canvas_->renderer().scene().get();
  const auto& cost = canvas_->renderer().boxLayout(*scene->slotOf("cost"));
  EXPECT_EQ(cost.icons.size(), 5u);
  // Research has three badges and, with five tags, four chips, the last being the overflow chip.
  const auto& research = canvas_->renderer().boxLayout(*scene->slotOf("research"));
  EXPECT_EQ(research.chips.size(), 4u);
  EXPECT_EQ(research.badges.size(), 3u);

  for (auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
    // The same map is captured once per brightness, named with the suffix.
    canvas_->setColorScheme(theme::ColorScheme::tonalSpot(theme::kSeedColor, brightness));
    const std::string suffix = brightness == theme::Brightness::light ? "light" : "dark";
    const auto path = window_.screenshot("canvas-rich-" + suffix);
    EXPECT_TRUE(std::filesystem::exists(path));
    // The window shows the drawing, not an empty surface: the selected node's
    // fill is the style's blue.
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    // A failed load would leave no data to read, so the test stops here.
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const auto rect = *canvas_->nodeScreenRect("design");
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    // Reads one 32-bit pixel four rows below the node's top edge at its horizontal middle: byte
    // offset row × stride, then column in whole pixels. For a rect at x 100, y 50, width 80 that
    // is row 54, column 140. Cairo's ARGB32 words keep red, green and blue in the low 24 bits,
    // hence the mask.
    const auto* pixel =
        reinterpret_cast<const std::uint32_t*>(data + static_cast<int>(rect.y + 4) * stride) +
        static_cast<int>(rect.x + rect.width / 2);
    EXPECT_EQ(*pixel & 0xFFFFFFu, 0x1565C0u) << std::hex << *pixel;
    cairo_surface_destroy(png);
  }

  // Zoomed out, text turns into bars; zoomed in, it is sharp.
  canvas_->setColorScheme(
      theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::light));
  // Zooms to 0.3 about root's centre for the bar-text image, then recentres before zooming to 2.2
  // about research.
  canvas_->setView(painting::zoomedAbout(canvas_->view(), centreOf("root"), 0.3));
  window_.screenshot("canvas-rich-zoomed-out");
  canvas_->centerOnRoot();
  canvas_->setView(painting::zoomedAbout(canvas_->view(), centreOf("research"), 2.2));
  window_.screenshot("canvas-rich-zoomed-in");
}

TEST_F(CanvasScreenshotTest, DragShowsTheDropTargetGlow) {
  const auto from = centreOf("late");
  const auto target = centreOf("frontend");
  peltrix::testing::mousePress(canvas_->area(), from.x, from.y);
  // Moves in five equal steps toward a point 30 right of and 20 below frontend's centre. With late
  // at (100, 200) and frontend at (500, 300), the first step lands at x = 100 + (530 − 100) × 1/5
  // = 186.
  for (int i = 1; i <= 5; ++i) {
    peltrix::testing::mouseMove(canvas_->area(), from.x + (target.x + 30 - from.x) * i / 5,
                                from.y + (target.y + 20 - from.y) * i / 5, GDK_BUTTON1_MASK);
  }
  EXPECT_EQ(canvas_->dropTargetId(), "frontend");
  window_.screenshot("canvas-drag-light");
  peltrix::testing::mouseRelease(canvas_->area(), target.x + 30, target.y + 20);
  // The drop moves late from risks to frontend.
  EXPECT_EQ(stored("late")->parentId, "frontend");
}

}  // namespace
}  // namespace peltrix::ui::testing
