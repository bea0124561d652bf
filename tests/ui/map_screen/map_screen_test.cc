/*
 * Tests the map screen end to end on the fixture's database: each test saves a map, opens it
 * through `open`, drives the screen with clicks, keys and canvas actions, then checks widgets, the
 * stored rows and the shared state. Edits go through command stacks kept in `state_`, so undo and
 * redo tooltips and stored values are checked together, with stored values read back through
 * `storedAfterRestart`. Extra behaviour (search bar, AI menu, settings, sheet-left notices) plugs
 * in through `MapScreenSeams`. The AI changes banner reads per-sheet pending sets from `state_`,
 * which tests fill directly.
 */
#include <gtkmm/menuitem.h>

#include <set>

#include "core/theme/theme_mode.h"
#include "features/editor/structural_commands.h"
#include "features/map_view/ui/canvas/mind_map_canvas.h"
#include "tests/ui/map_screen/map_screen_test_support.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::click;
using peltrix::testing::drainEvents;
using peltrix::testing::findAs;
using peltrix::testing::findByName;
using peltrix::testing::runUntil;
using peltrix::testing::visibleTexts;

// True only when some visible text under `root` equals `text` exactly. The auto-align test
// searches from `root_` rather than from the screen.
bool showsText(Gtk::Widget& root, const std::string& text) {
  const auto texts = visibleTexts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(MapScreenTest, ShowsTitleActionsAndOneChipPerSheet) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Launch (library title)");

  EXPECT_EQ(screen.statePage(), "map");
  // The label shows the stored map title, not the title passed to `open`.
  EXPECT_EQ(findAs<Gtk::Label>(screen, "map_title")->get_text(), "Product launch");
  EXPECT_EQ(tooltip(screen, "map_auto_align"), "Auto-align layout");
  EXPECT_EQ(tooltip(screen, "map_undo"), "Nothing to undo");
  EXPECT_EQ(tooltip(screen, "map_redo"), "Nothing to redo");
  EXPECT_EQ(tooltip(screen, "map_info"), "Map info");
  // With an empty history the undo button is insensitive and its tooltip names no command.
  EXPECT_FALSE(findByName(screen, "map_undo")->is_sensitive());
  // Later features plug these in; without them nothing is offered.
  EXPECT_FALSE(findByName(screen, "map_ai_menu")->get_visible());
  EXPECT_FALSE(findByName(screen, "map_settings")->get_visible());

  ASSERT_TRUE(screen.tabBar().get_visible());
  const auto& chips = screen.tabBar().chips();
  // One chip per sheet of `richMap`, in sheet order, and only the first carries the "selected"
  // class.
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_EQ(chips[0]->get_tooltip_text(), "Launch plan");
  EXPECT_EQ(chips[2]->get_tooltip_text(), "Backlog");
  EXPECT_TRUE(chips[0]->get_style_context()->has_class("selected"));
  EXPECT_FALSE(chips[1]->get_style_context()->has_class("selected"));

  // The canvas has the keyboard from the start, so its keys work at once.
  ASSERT_NE(screen.canvas(), nullptr);
  Gtk::Widget* area = findByName(*screen.canvas(), "map_canvas_area");
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->is_focus());
}

TEST_F(MapScreenTest, SwitchingSheetsStartsAFreshCanvasAndSearch) {
  db_->saveMindMap(richMap());
  std::vector<std::string> left;
  int searchBars = 0;
  MapScreenSeams seams;
  // The factory is counted because the screen calls it again for each new sheet's canvas.
  seams.searchBar = [&](MapViewScreen&, MindMapCanvas&) {
    ++searchBars;
    auto entry = std::make_unique<Gtk::Entry>();
    entry->set_name("search_seam");
    entry->set_valign(Gtk::ALIGN_START);
    return entry;
  };
  // Records the id of each sheet the screen leaves.
  seams.sheetLeft = [&](const std::string&, const std::string& sheetId) {
    left.push_back(sheetId);
  };
  MapViewScreen& screen = open("launch-map", "Product launch", std::move(seams));
  ASSERT_NE(screen.canvas(), nullptr);
  // A selection and typed search text are set up first, so the test can show that both are dropped
  // on switching.
  screen.canvas()->selectNode("design");
  peltrix::testing::typeText(*findAs<Gtk::Entry>(screen, "search_seam"), "brand");

  ASSERT_TRUE(click(*screen.tabBar().chips()[1]));
  drainEvents();

  EXPECT_EQ(screen.sheetId(), "risks");
  EXPECT_EQ(screen.canvas()->selectedNodeId(), std::nullopt);
  EXPECT_TRUE(screen.tabBar().chips()[1]->get_style_context()->has_class("selected"));
  EXPECT_FALSE(screen.tabBar().chips()[0]->get_style_context()->has_class("selected"));
  // One bar for the first sheet and one for "risks"; the entry found afterwards is the new, empty
  // one.
  EXPECT_EQ(searchBars, 2);
  EXPECT_EQ(findAs<Gtk::Entry>(screen, "search_seam")->get_text(), "");
  // Switching reports the old sheet once; leaving the screen later adds the sheet shown at that
  // time.
  EXPECT_EQ(left, (std::vector<std::string>{"plan"}));
  // The canvas of the new sheet shows the new sheet's root.
  EXPECT_TRUE(screen.canvas()->nodeScreenRect("risk-1").has_value());
  EXPECT_FALSE(screen.canvas()->nodeScreenRect("design").has_value());

  // Leaving the screen leaves its sheet too.
  root_->popToHome();
  drainEvents();
  EXPECT_EQ(left, (std::vector<std::string>{"plan", "risks"}));
}

TEST_F(MapScreenTest, OneSheetHasNoTabBarAndAnOutOfRangeIndexShowsTheLastSheet) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  // Index 2 is the third sheet, "backlog".
  screen.selectSheet(2);
  ASSERT_EQ(screen.sheetId(), "backlog");

  // The map loses two sheets underneath the screen: the index is clamped.
  db_->connection().exec("DELETE FROM sheets WHERE id IN ('backlog', 'risks')");
  // Invalidating the cached map data makes the open screen reload. With one sheet left, the stored
  // index 2 is out of range, so the screen falls back to the last sheet, index 0.
  mapData_->invalidate("launch-map");
  drainEvents();
  EXPECT_EQ(screen.sheetId(), "plan");
  EXPECT_EQ(screen.sheetIndex(), 0);
  // With a single sheet the chip bar is hidden.
  EXPECT_FALSE(screen.tabBar().get_visible());
  EXPECT_TRUE(screen.canvas()->nodeScreenRect("root").has_value());
}

TEST_F(MapScreenTest, UnknownMapAndMapWithoutSheetsShowTheirStatesUnderTheGivenTitle) {
  // A stored map with neither sheets nor nodes, for the "empty" page.
  models::MindMap bare = richMap();
  bare.id = "bare";
  bare.title = "Stored title";
  bare.sheets.clear();
  bare.nodes.clear();
  db_->saveMindMap(bare);

  // An id with no stored map gives the error page, and the title label keeps the title passed to
  // `open`.
  MapViewScreen& missing = open("no-such-map", "Given title");
  EXPECT_EQ(missing.statePage(), "error");
  EXPECT_EQ(findAs<Gtk::Label>(missing, "map_error")->get_text(),
            "Error loading map:\nMap no-such-map not found");
  EXPECT_EQ(findAs<Gtk::Label>(missing, "map_title")->get_text(), "Given title");

  // The stored title "Stored title" is not shown; the given title stays.
  MapViewScreen& empty = open("bare", "Given title");
  EXPECT_EQ(empty.statePage(), "empty");
  EXPECT_EQ(findAs<Gtk::Label>(empty, "map_empty")->get_text(), "No sheets in this map");
  EXPECT_EQ(findAs<Gtk::Label>(empty, "map_title")->get_text(), "Given title");
  EXPECT_FALSE(empty.tabBar().get_visible());
}

TEST_F(MapScreenTest, MapInfoCountsTheNodesOfEverySheet) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  ASSERT_TRUE(click(*findByName(screen, "map_info")));
  Gtk::Window* info = waitForDialog("map_info_dialog");
  ASSERT_NE(info, nullptr);
  std::vector<std::string> lines;
  for (Gtk::Widget* line : peltrix::testing::findAllByName(*info, "map_info_line")) {
    lines.push_back(dynamic_cast<Gtk::Label*>(line)->get_text());
  }
  // The node count covers every sheet, not only the one shown.
  EXPECT_EQ(lines, (std::vector<std::string>{"Format: freeplane", "Sheets: 3", "Nodes: 13"}));
  EXPECT_EQ(findAs<Gtk::Label>(*info, "map_info_dialog_heading")->get_text(), "Product launch");
  ASSERT_TRUE(click(*findByName(*info, "map_info_close")));
  // The close button ends the dialog; waiting lets it go away.
  EXPECT_TRUE(runUntil([] { return dialog("map_info_dialog") == nullptr; }));
}

TEST_F(MapScreenTest, AutoAlignClearsPositionsWithANoticeAndUndoRestoresThem) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  ASSERT_TRUE(click(*findByName(screen, "map_auto_align")));
  drainEvents();

  // `storedAfterRestart` reads through a fresh connection, so this checks the database itself
  // rather than the screen's copy.
  auto launch = storedAfterRestart("launch-map", "launch-day");
  ASSERT_TRUE(launch);
  // Auto-align clears the pinned position of "launch-day", and a "Layout reset" notice appears.
  EXPECT_EQ(launch->positionX, std::nullopt);
  EXPECT_TRUE(showsText(*root_, "Layout reset"));
  EXPECT_EQ(tooltip(screen, "map_undo"), "Undo: Auto-align layout");
  // The other sheets are not touched.
  EXPECT_TRUE(storedAfterRestart("launch-map", "risk-1"));

  ASSERT_TRUE(click(*findByName(screen, "map_undo")));
  drainEvents();
  launch = storedAfterRestart("launch-map", "launch-day");
  // Undo brings back the pinned position and side that `richMap` stored for "launch-day".
  EXPECT_EQ(launch->positionX, -260);
  EXPECT_EQ(launch->positionY, 170);
  EXPECT_EQ(launch->positionSide, models::PositionSide::topOrLeft);
  EXPECT_EQ(tooltip(screen, "map_undo"), "Nothing to undo");
  EXPECT_EQ(tooltip(screen, "map_redo"), "Redo: Auto-align layout");
  // The screen shows what was re-read.
  const auto& shown = *screen.map();
  const auto it = std::find_if(shown.nodes.begin(), shown.nodes.end(),
                               [](const auto& n) { return n.id == "launch-day"; });
  EXPECT_EQ(it->positionX, -260);
}

// One row per edit dialog the screen provides: what is typed, what is stored
// (read through a fresh connection, as after a restart), and the undo step.
struct DialogEdit {
  // Becomes the suffix of the generated test name.
  const char* label;
  // Performed on the node "design" to open the dialog.
  NodeAction action;
  // Name of the dialog window; the save button's name is this plus "_save".
  const char* dialog;
  const char* field;
  const char* typed;
  // Checks the stored node after save and again after redo.
  std::function<void(const models::MindMapNode&)> expectEdited;
  // The tooltip after saving must read "Undo: " followed by this name.
  const char* undoName;
};

// Runs the map screen fixture once per `DialogEdit` row.
class DialogEdits : public MapScreenTest, public ::testing::WithParamInterface<DialogEdit> {};

// For each row: open the dialog from the canvas, type, save, check the stored node, undo, and
// compare the four editable fields with the node as stored before. Then redo and check the edit
// again.
TEST_P(DialogEdits, ConfirmWritesUndoRestoresRedoReapplies) {
  const DialogEdit& edit = GetParam();
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  const auto before = storedAfterRestart("launch-map", "design");
  ASSERT_TRUE(before);

  // All rows edit the same node, "design".
  screen.canvas()->performAction(edit.action, "design");
  Gtk::Window* d = waitForDialog(edit.dialog);
  ASSERT_NE(d, nullptr) << edit.dialog;
  setFieldText(*d, edit.field, edit.typed);
  ASSERT_TRUE(click(*findByName(*d, std::string(edit.dialog) + "_save")));
  drainEvents();

  auto after = storedAfterRestart("launch-map", "design");
  ASSERT_TRUE(after);
  edit.expectEdited(*after);
  EXPECT_EQ(tooltip(screen, "map_undo"), std::string("Undo: ") + edit.undoName);

  ASSERT_TRUE(click(*findByName(screen, "map_undo")));
  drainEvents();
  after = storedAfterRestart("launch-map", "design");
  // Undo must bring back every editable field, not only the one the row changed.
  EXPECT_EQ(after->text, before->text);
  EXPECT_EQ(after->link, before->link);
  EXPECT_EQ(after->tags, before->tags);
  EXPECT_EQ(after->attributes, before->attributes);

  ASSERT_TRUE(click(*findByName(screen, "map_redo")));
  drainEvents();
  edit.expectEdited(*storedAfterRestart("launch-map", "design"));
}

// The rows show how each dialog normalises its input. Rename keeps the trailing space, and the
// link is trimmed at both ends.
INSTANTIATE_TEST_SUITE_P(
    MapScreen, DialogEdits,
    ::testing::Values(
        DialogEdit{"rename", NodeAction::rename, "node_text_dialog", "node_text_dialog_field",
                   "Visual design ",
                   [](const models::MindMapNode& n) { EXPECT_EQ(n.text, "Visual design "); },
                   "Rename node"},
        DialogEdit{
            "link", NodeAction::link, "link_dialog", "link_dialog_field",
            "  https://example.org/brand  ",
            [](const models::MindMapNode& n) { EXPECT_EQ(n.link, "https://example.org/brand"); },
            "Set link"},
        DialogEdit{"tags", NodeAction::tags, "tags_dialog", "tags_dialog_field", "a, b\n\na,,c",
                   [](const models::MindMapNode& n) {
                     // Tags are split on commas and line breaks and trimmed; empty entries and the
                     // repeated "a" are dropped, leaving a, b, c.
                     EXPECT_EQ(n.tags, (std::vector<std::string>{"a", "b", "c"}));
                   },
                   "Update tags"},
        DialogEdit{"attributes", NodeAction::attributes, "attributes_dialog",
                   "attributes_dialog_field", "colour: red\nsize\n: x\n   \nurl: http://a:b",
                   [](const models::MindMapNode& n) {
                     EXPECT_EQ(n.attributes,
                               (std::vector<models::NodeAttribute>{
                                   {"colour", "red"}, {"size", ""}, {"url", "http://a:b"}}));
                   },
                   "Update attributes"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MapScreenTest, CancelledOrUnchangedDialogsPushNothing) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");

  // Cancelling the tags dialog must store nothing, even with text typed.
  screen.canvas()->performAction(NodeAction::tags, "design");
  Gtk::Window* tags = waitForDialog("tags_dialog");
  ASSERT_NE(tags, nullptr);
  setFieldText(*tags, "tags_dialog_field", "never, stored");
  ASSERT_TRUE(click(*findByName(*tags, "tags_dialog_cancel")));
  drainEvents();

  // The rename dialog opens with the text; confirming it unchanged (with
  // Enter) is no edit.
  screen.canvas()->performAction(NodeAction::rename, "design");
  Gtk::Window* text = waitForDialog("node_text_dialog");
  ASSERT_NE(text, nullptr);
  auto* field = findAs<Gtk::TextView>(*text, "node_text_dialog_field");
  EXPECT_EQ(field->get_buffer()->get_text(), "Design");
  // Enter in the text view confirms the dialog.
  peltrix::testing::pressKey(*field, GDK_KEY_Return);
  EXPECT_TRUE(runUntil([] { return dialog("node_text_dialog") == nullptr; }));

  // Neither the cancel nor the unchanged rename pushed an undo step.
  EXPECT_EQ(tooltip(screen, "map_undo"), "Nothing to undo");
  EXPECT_TRUE(storedAfterRestart("launch-map", "design")->tags.empty());
}

// Saving the add-child dialog untouched makes a child with the text "New node".
TEST_F(MapScreenTest, AddChildThroughTheTextDialogIsUndoable) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  const std::size_t before = screen.map()->nodes.size();
  screen.canvas()->performAction(NodeAction::addChild, "design");
  Gtk::Window* text = waitForDialog("node_text_dialog");
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(click(*findByName(*text, "node_text_dialog_save")));
  drainEvents();
  ASSERT_EQ(screen.map()->nodes.size(), before + 1);
  // The new node is appended to the end of the screen map's node list.
  const models::MindMapNode& added = screen.map()->nodes.back();
  EXPECT_EQ(added.text, "New node");
  EXPECT_EQ(added.parentId, "design");
  EXPECT_TRUE(storedAfterRestart("launch-map", added.id));

  // The id is copied because `added` refers into the node list, which undo changes.
  const std::string id = added.id;
  ASSERT_TRUE(click(*findByName(screen, "map_undo")));
  drainEvents();
  EXPECT_EQ(screen.map()->nodes.size(), before);
  EXPECT_FALSE(storedAfterRestart("launch-map", id));
}

// Edits, undos and redos are applied to the map on screen from what their
// commands wrote; the canvas must show exactly what the database holds.
TEST_F(MapScreenTest, EditsUndosAndRedosShowWhatIsStored) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  const auto showsStored = [&](const std::string& step) {
    SCOPED_TRACE(step);
    // `ASSERT_*` in a lambda only returns from the lambda, so the failure is logged and the test
    // goes on.
    ASSERT_NE(screen.map(), nullptr);
    EXPECT_EQ(*screen.map(), map_view::loadMindMap(*db_, "launch-map"));
    // The canvas draws the map the screen holds.
    EXPECT_EQ(screen.canvas()->map().get(), screen.map().get());
  };
  const auto clickAndDrain = [&](const std::string& name) {
    ASSERT_TRUE(click(*findByName(screen, name)));
    drainEvents();
  };

  screen.canvas()->performAction(NodeAction::addChild, "research");
  Gtk::Window* text = waitForDialog("node_text_dialog");
  ASSERT_NE(text, nullptr);
  setFieldText(*text, "node_text_dialog_field", "Pricing study");
  ASSERT_TRUE(click(*findByName(*text, "node_text_dialog_save")));
  drainEvents();
  showsStored("add child");
  EXPECT_EQ(screen.map()->nodes.back().text, "Pricing study");

  // Two commands are stacked, undone in reverse order and redone in their original order, with a
  // check after each step.
  clickAndDrain("map_auto_align");
  showsStored("auto-align");
  clickAndDrain("map_undo");
  showsStored("undo auto-align");
  clickAndDrain("map_undo");
  showsStored("undo add child");
  clickAndDrain("map_redo");
  showsStored("redo add child");
  clickAndDrain("map_redo");
  showsStored("redo auto-align");
}

// The history lives in the shared state, not in the screen, so it survives the screen being
// popped.
TEST_F(MapScreenTest, HistoryOutlivesTheScreen) {
  db_->saveMindMap(richMap());
  {
    MapViewScreen& screen = open("launch-map", "Product launch");
    ASSERT_TRUE(click(*findByName(screen, "map_auto_align")));
    drainEvents();
    // Pops the screen inside the block, so the reference is not used after the pop.
    root_->pop();
    drainEvents();
  }
  MapViewScreen& again = open("launch-map", "Product launch");
  EXPECT_EQ(tooltip(again, "map_undo"), "Undo: Auto-align layout");
}

// --- The AI changes banner ---------------------------------------------------

TEST_F(MapScreenTest, BannerCountsThePendingNodesOfTheSheetShown) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  EXPECT_FALSE(screen.banner().get_visible());

  state_.pendingNodes("plan").set({"design"});
  drainEvents();
  EXPECT_TRUE(screen.banner().get_visible());
  // One pending node gives the singular wording.
  EXPECT_EQ(screen.banner().text().get_text(), "1 AI change — keep or undo?");
  state_.pendingNodes("plan").set({"design", "survey", "press"});
  // Checked without draining events, so the count follows the set at once.
  EXPECT_EQ(screen.banner().text().get_text(), "3 AI changes — keep or undo?");

  // Pending changes of another sheet do not show here.
  screen.selectSheet(1);
  drainEvents();
  EXPECT_FALSE(screen.banner().get_visible());
  screen.selectSheet(0);
  drainEvents();
  EXPECT_TRUE(screen.banner().get_visible());

  // Keep empties both the sheet's pending node set and its pending contribution set, and hides the
  // banner.
  state_.pendingContributions("plan").set({"c1"});
  ASSERT_TRUE(click(screen.banner().keepButton()));
  EXPECT_FALSE(screen.banner().get_visible());
  EXPECT_TRUE(state_.pendingNodes("plan").value().empty());
  EXPECT_TRUE(state_.pendingContributions("plan").value().empty());
}

TEST_F(MapScreenTest, BannerUndoRevertsTheSheetBatchAndItsContributions) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  // What an AI extend does: a batch on the sheet's stack, a contribution row,
  // and the pending sets.
  models::MindMapNode child = sampleNode("launch-map", "plan", "ai-child", "design", "Brand kit");
  // The command goes on the sheet's own stack from the provider, which is separate from the map
  // history behind the undo button.
  state_.commandStackProvider()("plan")->push(
      std::make_shared<editor::AddChildNodeCommand>(db_, child));
  storage::AiContributionsCompanion row;
  row.id = "contrib-1";
  row.nodeId = "ai-child";
  row.mapId = "launch-map";
  row.contributionType = "child_node";
  row.modelName = "llama3";
  row.addedAt = util::DateTime::now();
  db_->insertAiContribution(row);
  // Invalidating makes the screen re-read the map, so it holds the added child.
  mapData_->invalidate("launch-map");
  state_.pendingContributions("plan").set({"contrib-1"});
  state_.pendingNodes("plan").set({"ai-child"});
  drainEvents();
  ASSERT_TRUE(screen.banner().get_visible());

  // Undo on the banner reverts the sheet's batch: the node row and its contribution rows are gone,
  // and the pending sets and the sheet's stack are empty.
  ASSERT_TRUE(click(screen.banner().undoButton()));
  drainEvents();

  EXPECT_FALSE(screen.banner().get_visible());
  EXPECT_FALSE(storedAfterRestart("launch-map", "ai-child"));
  EXPECT_TRUE(db_->contributionsForNode("ai-child").empty());
  EXPECT_TRUE(state_.pendingContributions("plan").value().empty());
  EXPECT_FALSE(state_.commandStackProvider()("plan")->canUndo());
  // The map's own history is not the banner's.
  EXPECT_EQ(tooltip(screen, "map_undo"), "Nothing to undo");
  EXPECT_TRUE(std::none_of(screen.map()->nodes.begin(), screen.map()->nodes.end(),
                           [](const auto& n) { return n.id == "ai-child"; }));
}

// --- Screenshots ----------------------------------------------------------------

TEST_F(MapScreenTest, ScreenshotsInLightAndDarkTheme) {
  db_->saveMindMap(richMap());
  MapScreenSeams seams;
  // Giving these seams, even as no-ops, makes the AI menu and settings buttons show in the
  // screenshots.
  seams.aiAction = [](MapViewScreen&, const std::string&) {};
  seams.openSettings = [](MapViewScreen&) {};
  MapViewScreen& screen = open("launch-map", "Product launch", std::move(seams));
  // Pending nodes make the banner show in both shots, with "design" selected.
  state_.pendingNodes("plan").set({"survey", "competitors"});
  screen.canvas()->selectNode("design");
  for (const auto mode : {theme::ThemeMode::light, theme::ThemeMode::dark}) {
    root_->setThemeMode(mode);
    // Runs the main loop for 600 ms after each theme change before taking the shot.
    peltrix::testing::runFor(std::chrono::milliseconds(600));
    const auto path =
        window_.screenshot(std::string("map_screen_") + std::string(theme::themeModeName(mode)));
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace peltrix::ui::testing
