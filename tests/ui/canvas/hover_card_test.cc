// The detail hover card on a real canvas: it waits for the pointer to rest
// on a node whose detail preview is cut off, and goes when the pointer does.
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <chrono>

#include "core/theme/gtk_css.h"
#include "features/editor/structural_commands.h"
#include "features/map_view/ui/dialogs/detail_hover_card.h"
#include "tests/ui/canvas/canvas_test_support.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::mouseMove;
using peltrix::testing::runFor;
using peltrix::testing::runUntil;
using std::chrono::milliseconds;

// Long enough that the node's detail preview is cut off, which is what makes a card come up for
// launch.
constexpr const char* kLongDetail =
    "<p>The launch needs <b>three</b> things first: a signed contract with the supplier, "
    "the marketing copy reviewed by legal, and a rehearsal of the support hand-over.</p>"
    "<p>Budget: \\(\\sum_{i=1}^{n} c_i \\le B\\), everything else follows.</p>";

class HoverCardTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    // The card takes its colours from the application's theme.
    theme_ = Gtk::CssProvider::create();
    // The provider is added for the whole screen, so TearDown removes it before later tests run.
    theme_->load_from_data(theme::gtkCss(
        theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::light), 1.0));
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), theme_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    setDetail("launch", kLongDetail);
    setDetail("build", "<p>Fits in two lines.</p>");
    // setDetail writes to the database directly, outside the command stack, so the canvas only
    // sees it after this reload.
    reload();
    drainEventsFor();
  }

  void setDetail(const std::string& id, const std::string& html) {
    auto node = *stored(id);
    node.detailHtml = html;
    db_->upsertNode(storage::AppDatabase::nodeToCompanion(node));
  }

  static void drainEventsFor() { peltrix::testing::drainEvents(); }

  void hover(const std::string& id) {
    const auto c = centreOf(id);
    mouseMove(canvas_->area(), c.x, c.y);
  }
  // The corner at (4, 4) is taken to hold no node.
  void hoverEmpty() { mouseMove(canvas_->area(), 4, 4); }

  DetailHoverCard& card() { return canvas_->hoverCard(); }

  void TearDown() override {
    Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), theme_);
    CanvasTest::TearDown();
  }

  Glib::RefPtr<Gtk::CssProvider> theme_;
};

TEST_F(HoverCardTest, AppearsAfterTheDelayBesideTheNodeAndGoesWithThePointer) {
  const auto start = std::chrono::steady_clock::now();
  hover("launch");
  EXPECT_TRUE(card().pending());
  EXPECT_FALSE(card().shown());
  ASSERT_TRUE(runUntil([&] { return card().shown(); }));
  // The card must not come up before about 380 ms of rest.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(380));
  EXPECT_EQ(card().nodeId(), "launch");
  // Placed below or above the node, inside the canvas.
  ASSERT_TRUE(runUntil([&] { return card().card()->get_allocated_height() > 1; }));
  int x = 0, y = 0;
  ASSERT_TRUE(card().card()->translate_coordinates(canvas_->area(), 0, 0, x, y));
  const auto node = *canvas_->nodeScreenRect("launch");
  const int height = card().card()->get_allocated_height();
  // The card sits at least 7 px below the node's bottom or 7 px above its top, and stays within
  // the canvas's side margins.
  EXPECT_TRUE(y >= node.bottom() + 7 || y + height <= node.top() - 7) << y;
  EXPECT_GE(x, 8);
  EXPECT_LE(x + card().card()->get_allocated_width(), canvas_->area().get_allocated_width() - 7);
  window_.screenshot("detail-hover-card");

  hoverEmpty();
  EXPECT_FALSE(card().shown());
  EXPECT_FALSE(card().pending());
}

TEST_F(HoverCardTest, NeverShowsWhenThePointerLeavesFirst) {
  hover("launch");
  ASSERT_TRUE(card().pending());
  // The pointer leaves after 150 ms, well before the delay ends.
  runFor(milliseconds(150));
  hoverEmpty();
  EXPECT_FALSE(card().pending());
  runFor(milliseconds(700));
  EXPECT_FALSE(card().shown());
  // Moving on to another node restarts the delay there, not on the first.
  hover("launch");
  // Build's detail fits, so no card is due there, and moving off launch cancelled its delay.
  hover("build");
  runFor(milliseconds(700));
  EXPECT_FALSE(card().shown());
}

TEST_F(HoverCardTest, DetailsThatFitAndNodesWithoutDetailsShowNoCard) {
  // Build's detail fits in two lines; design and root have no detail at all.
  for (const char* id : {"build", "design", "root"}) {
    hover(id);
    EXPECT_FALSE(card().pending()) << id;
  }
  runFor(milliseconds(600));
  EXPECT_FALSE(card().shown());
}

TEST_F(HoverCardTest, APressOrAReloadTakesTheCardAway) {
  hover("launch");
  ASSERT_TRUE(runUntil([&] { return card().shown(); }));
  const auto c = centreOf("launch");
  peltrix::testing::mousePress(canvas_->area(), c.x, c.y);
  EXPECT_FALSE(card().shown());
  peltrix::testing::mouseRelease(canvas_->area(), c.x, c.y);
  // Pressing does not bring it back until the pointer comes again.
  runFor(milliseconds(600));
  EXPECT_FALSE(card().shown());

  hoverEmpty();
  hover("launch");
  ASSERT_TRUE(runUntil([&] { return card().shown(); }));
  // The node is deleted: its card goes with it.
  auto command = std::make_shared<editor::DeleteNodeCommand>(
      db_, *stored("launch"), map_view::loadMindMap(*db_, kMapId).nodes);
  stack_->push(command);
  // After the reload the node is gone, and its card goes with it.
  reload();
  EXPECT_FALSE(card().shown());
}

TEST_F(HoverCardTest, NoteBadgeShowsThePropertiesUntilResearchIsThere) {
  auto node = *stored("launch");
  node.noteHtml = "<p>Checklist</p>";
  db_->upsertNode(storage::AppDatabase::nodeToCompanion(node));
  reload();
  std::vector<std::string> opened;
  CanvasHooks hooks;
  hooks.openProperties = [&](const models::MindMapNode& n, const std::vector<models::MindMapNode>&,
                             bool focusAi) { opened.push_back(n.id + (focusAi ? "+ai" : "")); };
  canvas_->setHooks(hooks);
  const auto& box = canvas_->renderer().boxLayout(*canvas_->renderer().scene()->slotOf("launch"));
  ASSERT_FALSE(box.badges.empty());
  const auto rect = *canvas_->nodeScreenRect("launch");
  const auto badge = box.badges[0];
  // Badge coordinates are relative to the node box, so the node's screen origin is added. The
  // click opens the properties and does not select the node.
  peltrix::testing::mouseClick(canvas_->area(), rect.x + badge.centre().x,
                               rect.y + badge.centre().y);
  EXPECT_EQ(opened, std::vector<std::string>{"launch"});
  EXPECT_EQ(canvas_->selectedNodeId(), std::nullopt);

  hooks.openResearch = [&](const models::MindMapNode& n, const std::vector<models::MindMapNode>&) {
    opened.push_back("research " + n.id);
  };
  canvas_->setHooks(hooks);
  // With a research hook set, the same badge opens research and no longer opens the properties.
  peltrix::testing::mouseClick(canvas_->area(), rect.x + badge.centre().x,
                               rect.y + badge.centre().y);
  EXPECT_EQ(opened, (std::vector<std::string>{"launch", "research launch"}));
}

}  // namespace
}  // namespace peltrix::ui::testing
