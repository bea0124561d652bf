// The note and details dialogs, the style panel and the properties sheet as
// the map screen opens them, over a real encrypted database: what is saved,
// what undo restores, and what is found again after a restart.
#include <gdk/gdkkeysyms.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/togglebutton.h>

#include <algorithm>

#include "core/util/text.h"
#include "features/common/rich_document.h"
#include "features/common/ui/rich_content_view.h"
#include "features/editor/ui/inline_style_editor.h"
#include "features/map_view/ui/dialogs/node_properties_sheet.h"
#include "tests/ui/map_screen/map_screen_test_support.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::click;
using peltrix::testing::drainEvents;
using peltrix::testing::findAs;
using peltrix::testing::findByName;
using peltrix::testing::pressKey;
using peltrix::testing::runUntil;
using peltrix::testing::visibleTexts;

// Each code point becomes a key press, so the text goes through the editor's key handling and
// active formatting rather than set_text.
void typeKeys(Gtk::Widget& field, const std::string& text) {
  for (gunichar c : Glib::ustring(text)) pressKey(field, gdk_unicode_to_keyval(c));
}

// The text a rich-content view of the sheet shows, trimmed.
std::string viewText(Gtk::Widget& root, const std::string& name) {
  auto* view = findAs<RichContentView>(root, name);
  if (!view) return "<missing " + name + ">";
  return util::trim(common::plainText(view->document()));
}

// Matches whole visible strings exactly, not substrings.
bool shows(Gtk::Widget& root, const std::string& text) {
  const auto texts = visibleTexts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class RecordingLauncher : public platform::UrlLauncher {
 public:
  bool canLaunch(const std::string& url) override { return url.rfind("https://", 0) == 0; }
  bool launch(const std::string& url) override {
    launched.push_back(url);
    return true;
  }
  std::vector<std::string> launched;
};

class NodeSheetsTest : public MapScreenTest {
 protected:
  // The same as open(), except the screen gets launcher_, so link clicks are recorded.
  MapViewScreen& openWith(MapScreenSeams seams = {}) {
    auto screen = std::make_unique<MapViewScreen>(
        MapScreenDeps{*root_, *mapData_, [this] { return db_; }, state_, launcher_}, "launch-map",
        "Product launch", std::move(seams));
    MapViewScreen& ref = *screen;
    root_->push(std::move(screen), "map");
    drainEvents();
    return ref;
  }

  // Closes the screen, the map data and the database, and opens them again
  // on the same file, as the next start of the program does.
  void restart() {
    // The screen is closed before the state forgets its histories and pending sets. The provider
    // goes before the database it reads is closed, and both are rebuilt on the same file. The
    // master key stays active, as SetUp left it.
    closeDialogs();
    root_->popToHome();
    drainEvents();
    state_.forgetAll();
    mapData_.reset();
    db_->close();
    db_ = openDatabase();
    mapData_ = std::make_unique<map_view::MapDataProvider>([this] { return db_; });
  }

  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
};

TEST_F(NodeSheetsTest, NoteWrittenWithTheShortcutsIsFoundAgainAfterARestart) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = openWith();
  screen.canvas()->performAction(NodeAction::note, "survey");
  Gtk::Window* dialog = waitForDialog("note_dialog");
  ASSERT_NE(dialog, nullptr);
  // survey has no note in richMap, so the dialog says "Add". After the restart it says "Edit".
  EXPECT_EQ(dialog->get_title(), "Add note");
  auto* field = findAs<Gtk::TextView>(*dialog, "note_dialog_field");
  ASSERT_TRUE(runUntil([&] { return field->has_focus(); }));
  EXPECT_TRUE(findByName(*dialog, "note_dialog_placeholder")->get_visible());
  pressKey(*field, GDK_KEY_b, GDK_CONTROL_MASK);
  typeKeys(*field, "Ask");
  pressKey(*field, GDK_KEY_b, GDK_CONTROL_MASK);
  typeKeys(*field, " twenty ");
  pressKey(*field, GDK_KEY_i, GDK_CONTROL_MASK);
  typeKeys(*field, "customers");
  pressKey(*field, GDK_KEY_Return);
  pressKey(*field, GDK_KEY_i, GDK_CONTROL_MASK);
  typeKeys(*field, "before the beta");
  peltrix::testing::screenshotWindow(*dialog, "note-dialog");
  ASSERT_TRUE(click(*findByName(*dialog, "note_dialog_save")));
  drainEvents();

  const std::string expected = "<p><b>Ask</b> twenty <i>customers</i></p><p>before the beta</p>";
  EXPECT_EQ(storedAfterRestart("launch-map", "survey")->noteHtml, expected);
  EXPECT_EQ(tooltip(screen, "map_undo"), "Undo: Update note");

  restart();
  MapViewScreen& again = openWith();
  // "map" as the state page shows the restarted screen loaded the map from the new connection.
  ASSERT_EQ(again.statePage(), "map");
  again.canvas()->performAction(NodeAction::note, "survey");
  dialog = waitForDialog("note_dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->get_title(), "Edit note");
  auto* editor = findAs<editor::InlineStyleEditor>(*dialog, "note_dialog_editor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->controller().toHtml(), expected);
  // The formatting is in the field, not only in what it would store.
  auto buffer = editor->field().get_buffer();
  // The plain text is "Ask twenty customers\nbefore the beta". Offset 1 is inside "Ask" (bold),
  // offset 13 is inside "customers" (italic), and offset 5 is inside "twenty" (not bold).
  EXPECT_TRUE(
      buffer->get_iter_at_offset(1).has_tag(editor->controller().tag(editor::InlineStyle::bold)));
  EXPECT_TRUE(buffer->get_iter_at_offset(13).has_tag(
      editor->controller().tag(editor::InlineStyle::italic)));
  EXPECT_FALSE(
      buffer->get_iter_at_offset(5).has_tag(editor->controller().tag(editor::InlineStyle::bold)));
  // Cancelling changes nothing and adds no step.
  ASSERT_TRUE(click(*findByName(*dialog, "note_dialog_cancel")));
  drainEvents();
  EXPECT_EQ(storedAfterRestart("launch-map", "survey")->noteHtml, expected);
  // The restart cleared the history and cancelling pushed nothing, so undo is disabled.
  EXPECT_FALSE(findByName(again, "map_undo")->is_sensitive());

  // The properties sheet shows the note.
  again.canvas()->performAction(NodeAction::properties, "survey");
  Gtk::Window* sheet = waitForDialog("node_properties_sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(shows(*sheet, "NOTE"));
  // The two paragraphs are shown as two lines.
  EXPECT_EQ(viewText(*sheet, "node_properties_note"), "Ask twenty customers\nbefore the beta");
}

TEST_F(NodeSheetsTest, EmptyingTheDetailsRemovesThemAndUndoBringsThemBack) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = openWith();
  screen.canvas()->performAction(NodeAction::details, "design");
  Gtk::Window* dialog = waitForDialog("details_dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->get_title(), "Edit details");
  auto* field = findAs<Gtk::TextView>(*dialog, "details_dialog_field");
  // The field shows the stored HTML as plain text, without the paragraph tags.
  EXPECT_EQ(field->get_buffer()->get_text(), "Brand refresh and the new onboarding flow.");
  EXPECT_FALSE(findByName(*dialog, "details_dialog_placeholder")->get_visible());
  field->get_buffer()->set_text("");
  EXPECT_TRUE(findByName(*dialog, "details_dialog_placeholder")->get_visible());
  EXPECT_EQ(findAs<Gtk::Label>(*dialog, "details_dialog_placeholder")->get_text(),
            "Write details for this node...");
  ASSERT_TRUE(click(*findByName(*dialog, "details_dialog_save")));
  drainEvents();
  // Saving an empty field stores no details at all, rather than an empty string.
  EXPECT_EQ(storedAfterRestart("launch-map", "design")->detailHtml, std::nullopt);
  EXPECT_EQ(tooltip(screen, "map_undo"), "Undo: Update detail");
  ASSERT_TRUE(click(*findByName(screen, "map_undo")));
  drainEvents();
  EXPECT_EQ(storedAfterRestart("launch-map", "design")->detailHtml,
            "<p>Brand refresh and the new onboarding flow.</p>");
}

// design is given a shape, a border colour and a maxWidth, so the test can see which fields the
// panel changes and which it leaves alone.
TEST_F(NodeSheetsTest, StylePanelRestylesTheNodeAndUndoRestoresIt) {
  models::MindMap map = richMap();
  for (auto& node : map.nodes) {
    if (node.id == "design") {
      node.style.shape = models::NodeShape::roundRect;
      node.style.borderColor = "#112233";
      node.style.maxWidth = 260;
    }
  }
  db_->saveMindMap(map);
  MapViewScreen& screen = openWith();
  // Read from the file after the screen opened, so it is the style as stored, including maxWidth
  // 260.
  const models::NodeStyle before = storedAfterRestart("launch-map", "design")->style;
  screen.canvas()->selectNode("design");
  drainEvents();
  // This path uses the canvas action button on a selected node. The cancel case below uses
  // performAction.
  ASSERT_TRUE(click(*findByName(*screen.canvas(), "canvas_action_style")));
  Gtk::Window* panel = waitForDialog("style_panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(findAs<Gtk::ToggleButton>(*panel, "style_shape_roundRect")->get_active());
  ASSERT_TRUE(click(*findByName(*panel, "style_shape_oval")));
  ASSERT_TRUE(click(*findByName(*panel, "style_font_bold")));
  findAs<Gtk::ComboBoxText>(*panel, "style_font_size")->set_active_text("18");
  // The real colour picker, from the background row.
  ASSERT_TRUE(click(*findByName(*panel, "style_color_background_swatch")));
  Gtk::Window* picker = waitForDialog("color_picker_dialog");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->get_title(), "Background color");
  ASSERT_TRUE(click(*findByName(*picker, "color_picker_tile_green")));
  ASSERT_TRUE(click(*findByName(*picker, "color_picker_apply")));
  // The value label changes only once the picker has applied its colour, so the test waits for it.
  ASSERT_TRUE(runUntil([&] {
    return findAs<Gtk::Label>(*panel, "style_color_background_value")->get_text() == "#4CAF50";
  }));
  ASSERT_TRUE(click(*findByName(*panel, "style_color_border_reset")));
  peltrix::testing::screenshotWindow(*panel, "style-panel-on-map");
  ASSERT_TRUE(click(*findByName(*panel, "style_panel_apply")));
  drainEvents();

  // Only the touched fields differ from before. The border reset stores no colour, and maxWidth is
  // untouched.
  models::NodeStyle expected = before;
  expected.shape = models::NodeShape::oval;
  expected.bold = true;
  expected.fontSize = 18;
  expected.backgroundColor = "#4CAF50";
  expected.borderColor = std::nullopt;
  EXPECT_EQ(storedAfterRestart("launch-map", "design")->style, expected);
  EXPECT_EQ(tooltip(screen, "map_undo"), "Undo: Restyle node");
  // The canvas shows the restyled node (bold text measures wider).
  window_.screenshot("style-panel-applied");
  // Undo and then redo are both checked against the file.
  ASSERT_TRUE(click(*findByName(screen, "map_undo")));
  drainEvents();
  EXPECT_EQ(storedAfterRestart("launch-map", "design")->style, before);
  ASSERT_TRUE(click(*findByName(screen, "map_redo")));
  drainEvents();
  EXPECT_EQ(storedAfterRestart("launch-map", "design")->style, expected);

  // Cancelling the panel writes nothing.
  screen.canvas()->performAction(NodeAction::style, "design");
  panel = waitForDialog("style_panel");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(click(*findByName(*panel, "style_shape_diamond")));
  ASSERT_TRUE(click(*findByName(*panel, "style_panel_cancel")));
  drainEvents();
  EXPECT_EQ(storedAfterRestart("launch-map", "design")->style, expected);
  // The cancel left the history as it was.
  EXPECT_EQ(tooltip(screen, "map_undo"), "Undo: Restyle node");
}

TEST_F(NodeSheetsTest, PropertiesSheetShowsEveryFieldAndOpensTheLink) {
  models::MindMap map = richMap();
  for (auto& node : map.nodes) {
    if (node.id != "design") continue;
    node.link = "https://example.com/brand";
    node.tags = {"brand", "q2"};
    node.attributes = {{"owner", "Dana"}, {"status", "in review"}};
    node.noteHtml = "<p><b>Decide</b> by <i>Friday</i></p><p>Second line</p>";
    // Stored details may carry Markdown and math in their text.
    node.detailHtml = "<p>Brand refresh at a margin of $m = \\frac{p - c}{p}$ per **unit**.</p>";
  }
  db_->saveMindMap(map);
  MapViewScreen& screen = openWith();
  screen.canvas()->selectNode("design");
  drainEvents();
  ASSERT_TRUE(click(*findByName(*screen.canvas(), "canvas_action_properties")));
  Gtk::Window* sheet = waitForDialog("node_properties_sheet");
  ASSERT_NE(sheet, nullptr);
  // Section headings are in capitals, and each tag and attribute key and value appears as its own
  // text.
  for (const char* text : {"Design", "LINK", "TAGS", "brand", "q2", "ATTRIBUTES", "owner", "Dana",
                           "status", "in review", "DETAILS", "NOTE"}) {
    EXPECT_TRUE(shows(*sheet, text)) << text;
  }
  EXPECT_EQ(viewText(*sheet, "node_properties_details").rfind("Brand refresh at a margin of ", 0),
            0u);
  EXPECT_EQ(viewText(*sheet, "node_properties_note"), "Decide by Friday\nSecond line");
  // The AI parts are not offered until the AI sheets are there.
  EXPECT_FALSE(shows(*sheet, "AI CONTRIBUTIONS"));
  EXPECT_EQ(findByName(*sheet, "node-properties-ai-research-button"), nullptr);
  peltrix::testing::screenshotWindow(*sheet, "node-properties-sheet");
  // The click hands the exact link URL to the launcher once.
  ASSERT_TRUE(click(*findByName(*sheet, "node_properties_link")));
  EXPECT_EQ(launcher_->launched, std::vector<std::string>{"https://example.com/brand"});
  // The full sheet closes with node_properties_close_button. The compact card below uses
  // node_properties_close.
  ASSERT_TRUE(click(*findByName(*sheet, "node_properties_close_button")));
  ASSERT_TRUE(runUntil([&] { return dialog("node_properties_sheet") == nullptr; }));

  // A node with nothing to show gets the compact card.
  screen.canvas()->performAction(NodeAction::properties, "press");
  sheet = waitForDialog("node_properties_sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(shows(*sheet, "No properties"));
  EXPECT_TRUE(shows(*sheet, "This node has no links, tags, attributes, or notes yet."));
  EXPECT_EQ(findByName(*sheet, "node-properties-ai-research-button"), nullptr);
  ASSERT_TRUE(click(*findByName(*sheet, "node_properties_close")));
  ASSERT_TRUE(runUntil([&] { return dialog("node_properties_sheet") == nullptr; }));
}

// A press delivered the way the display server delivers it, so that the
// sheet's modal grab decides where it goes.
void pressOn(Gtk::Window& window, double x, double y) {
  // The event is sent through gtk_main_do_event, which is GTK's normal dispatch, so the grab
  // decides where it goes. Calling a widget handler directly would bypass that. gdk_event_free
  // drops the window reference, so one is taken here. The pointer of the default seat is attached
  // as the device GTK routes by. Coordinates are relative to the window.
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  event->button.button = 1;
  gdk_event_set_device(
      event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
  drainEvents();
}

TEST_F(NodeSheetsTest, APressOutsideThePropertiesSheetClosesIt) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = openWith();
  screen.canvas()->selectNode("design");
  drainEvents();
  // The selection is on design while the sheet shows press, so a press reaching the canvas would
  // change the selection.
  screen.canvas()->performAction(NodeAction::properties, "press");
  Gtk::Window* sheet = waitForDialog("node_properties_sheet");
  ASSERT_NE(sheet, nullptr);
  // The sheet must be mapped so that its GdkWindow exists to receive the press.
  ASSERT_TRUE(runUntil([&] { return sheet->get_mapped(); }));

  // Inside: the sheet stays.
  pressOn(*sheet, 5, 5);
  // Gives a close triggered by the inside press time to happen before the sheet is checked.
  peltrix::testing::runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(dialog("node_properties_sheet"), sheet);

  // On the map window under it: the sheet goes, and the press does not
  // reach the canvas (the selection is unchanged).
  auto* main = dynamic_cast<Gtk::Window*>(screen.get_toplevel());
  ASSERT_NE(main, nullptr);
  // The point is just inside the bottom-left corner of the main window.
  pressOn(*main, 3, main->get_allocated_height() - 3);
  ASSERT_TRUE(runUntil([&] { return dialog("node_properties_sheet") == nullptr; }));
  EXPECT_EQ(screen.canvas()->selectedNodeId(), std::optional<std::string>("design"));
}

TEST_F(NodeSheetsTest, LinksThatAreNotWellFormedOrCannotBeOpenedStayClosed) {
  // The first two links are not well formed. The ftp one is well formed, but the launcher's
  // canLaunch rejects it. The click itself succeeds in each case, yet nothing is launched.
  for (const char* link : {"javascript:alert(1)", "not a link at all", "ftp://example.com/x"}) {
    SCOPED_TRACE(link);
    models::MindMapNode node;
    node.id = "n";
    node.text = "";
    node.link = link;
    PropertiesSheetSeams seams;
    seams.urlLauncher = launcher_;
    NodePropertiesSheet::show(&window_.window(), node, {}, false, seams);
    Gtk::Window* sheet = waitForDialog("node_properties_sheet");
    ASSERT_NE(sheet, nullptr);
    // A node with empty text is titled "(node)".
    EXPECT_TRUE(shows(*sheet, "(node)"));
    ASSERT_TRUE(click(*findByName(*sheet, "node_properties_link")));
    closeDialogs();
    ASSERT_TRUE(runUntil([&] { return dialog("node_properties_sheet") == nullptr; }));
  }
  EXPECT_EQ(launcher_->launched, std::vector<std::string>{});
}

TEST_F(NodeSheetsTest, AiSeamsShowContributionsAndOpenResearch) {
  models::MindMapNode node;
  node.id = "n1";
  node.mapId = "m";
  node.text = "Pricing";
  // A fixed clock makes the relative ages exact. 90 minutes shows as "1h ago", 0 as "just now",
  // and 8 days before May 20 shows as the date 2026-05-12.
  const util::DateTime now = util::DateTime::fromLocal(2026, 5, 20, 12, 0, 0);
  auto row = [&](const char* type, std::int64_t minutesAgo, std::optional<std::string> preview) {
    storage::DbAiContribution c;
    c.id = type;
    c.nodeId = node.id;
    c.mapId = node.mapId;
    c.contributionType = type;
    c.modelName = "llama3.2";
    c.addedAt = now.addSeconds(-minutesAgo * 60);
    c.contentPreview = std::move(preview);
    return c;
  };
  std::vector<storage::DbAiContribution> rows{row("child_node", 90, "Tiered plans"),
                                              row("note", 8 * 24 * 60, std::nullopt),
                                              row("summary", 0, "Short")};
  std::vector<std::string> researched;
  PropertiesSheetSeams seams;
  // The seam captures rows by reference, so clearing rows later changes what the next sheets show.
  seams.contributions = [&](const models::MindMapNode&) { return rows; };
  seams.openResearch = [&](const models::MindMapNode& n,
                           const std::vector<models::MindMapNode>& all) {
    // Records the node id and the size of the node list it got. The list {node, node} gives
    // "n1/2".
    researched.push_back(n.id + "/" + std::to_string(all.size()));
  };
  seams.now = [now] { return now; };
  auto* shown = NodePropertiesSheet::show(&window_.window(), node, {node, node}, true, seams);
  Gtk::Window* sheet = waitForDialog("node_properties_sheet");
  ASSERT_NE(sheet, nullptr);
  for (const char* text : {"AI CONTRIBUTIONS", "NODE", "NOTE", "AI", "llama3.2  \u00B7  1h ago",
                           "llama3.2  \u00B7  2026-05-12", "llama3.2  \u00B7  just now",
                           "Tiered plans", "No note yet. Use AI Research to generate one."}) {
    EXPECT_TRUE(shows(*sheet, text)) << text;
  }
  // Focusing the AI section scrolls it into view.
  ASSERT_NE(shown->aiSection(), nullptr);
  peltrix::testing::screenshotWindow(*sheet, "node-properties-ai");
  ASSERT_TRUE(click(*findByName(*sheet, "node-properties-ai-research-button")));
  // Opening research closes the sheet.
  ASSERT_TRUE(runUntil([&] { return dialog("node_properties_sheet") == nullptr; }));
  EXPECT_EQ(researched, std::vector<std::string>{"n1/2"});

  // The compact card offers the first note; no contributions and no focus.
  rows.clear();
  NodePropertiesSheet::show(&window_.window(), node, {}, false, seams);
  sheet = waitForDialog("node_properties_sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(shows(*sheet, "No properties"));
  EXPECT_TRUE(shows(*sheet, "Generate first note with AI"));
  ASSERT_TRUE(click(*findByName(*sheet, "node-properties-ai-research-button")));
  ASSERT_TRUE(runUntil([&] { return dialog("node_properties_sheet") == nullptr; }));
  EXPECT_EQ(researched.size(), 2u);

  // Asked for the AI section of a node without contributions: the section
  // says so instead of the compact card.
  NodePropertiesSheet::show(&window_.window(), node, {}, true, seams);
  sheet = waitForDialog("node_properties_sheet");
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(shows(*sheet, "No properties"));
  EXPECT_TRUE(shows(*sheet, "No AI contributions yet."));
}

TEST_F(NodeSheetsTest, FocusingTheAiSectionScrollsItIntoView) {
  models::MindMapNode node;
  node.id = "n1";
  node.text = "Long";
  // Thirty attributes make the content taller than the scroller, so scrolling is possible.
  for (int i = 0; i < 30; ++i) node.attributes.push_back({"key " + std::to_string(i), "value"});
  std::vector<storage::DbAiContribution> rows(1);
  rows[0].contributionType = "link";
  rows[0].modelName = "m";
  PropertiesSheetSeams seams;
  seams.contributions = [&](const models::MindMapNode&) { return rows; };
  for (bool focus : {false, true}) {
    SCOPED_TRACE(focus);
    auto* sheet = NodePropertiesSheet::show(&window_.window(), node, {}, focus, seams);
    ASSERT_NE(waitForDialog("node_properties_sheet"), nullptr);
    auto adjustment = sheet->scroller()->get_vadjustment();
    // The test waits until the content has been measured taller than the page, then gives any
    // scroll 600 ms to settle.
    ASSERT_TRUE(runUntil([&] { return adjustment->get_upper() > adjustment->get_page_size(); }));
    peltrix::testing::runFor(std::chrono::milliseconds(600));
    if (focus) {
      int x = 0, y = 0;
      // The section's top, in scroller coordinates, must lie within the visible height, and the
      // view must have moved from the top. Without focus it stays at 0.
      ASSERT_TRUE(sheet->aiSection()->translate_coordinates(*sheet->scroller(), 0, 0, x, y));
      EXPECT_GE(y, 0);
      EXPECT_LT(y, sheet->scroller()->get_allocated_height());
      EXPECT_GT(adjustment->get_value(), 0);
    } else {
      EXPECT_EQ(adjustment->get_value(), 0);
    }
    closeDialogs();
    ASSERT_TRUE(runUntil([&] { return dialog("node_properties_sheet") == nullptr; }));
  }
}

}  // namespace
}  // namespace peltrix::ui::testing
