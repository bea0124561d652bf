/*
 * Checks the icon naming helpers and IconSelection's rules as plain functions, then drives the
 * node dialogs in a real window. Those dialogs are the icon picker, the tags dialog and the node
 * text dialog. Each dialog test shows a dialog over the fixture window, waits for its named
 * top-level, clicks or types into named widgets, and waits until the callback has answered. The
 * last test goes through the map screen instead. There an icon edit started from the canvas is
 * read back from the file and then undone with the toolbar button.
 */
#include <gtkmm/flowbox.h>

#include "features/map_view/ui/dialogs/icon_picker_dialog.h"
#include "features/map_view/ui/dialogs/node_edit_dialogs.h"
#include "tests/ui/map_screen/map_screen_test_support.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::click;
using peltrix::testing::drainEvents;
using peltrix::testing::findAs;
using peltrix::testing::findByName;
using peltrix::testing::runUntil;

// The expected labels replace underscores with spaces and capitalise the first word. Short labels
// turn priority_N into PN and otherwise keep only the first word, so "my_own_icon" becomes "My".
TEST(IconNames, LabelsAndShortLabels) {
  struct Case {
    const char* name;
    const char* label;
    const char* shortLabel;
  };
  for (const Case& c :
       {Case{"thumbs_up", "Thumbs up", "Thumbs"}, Case{"priority_3", "Priority 3", "P3"},
        Case{"checkmark", "Checkmark", "Checkmark"}, Case{"my_own_icon", "My own icon", "My"}}) {
    EXPECT_EQ(iconLabel(c.name), c.label) << c.name;
    EXPECT_EQ(iconShortLabel(c.name), c.shortLabel) << c.name;
  }
  // The picker offers a fixed list of 22 names, with checkmark first, stop at index 12 and
  // priority_9 last.
  ASSERT_EQ(pickerIconNames().size(), 22u);
  EXPECT_EQ(pickerIconNames().front(), "checkmark");
  EXPECT_EQ(pickerIconNames()[12], "stop");
  EXPECT_EQ(pickerIconNames().back(), "priority_9");
}

// toggle appends a new name, removes one already present wherever it sits, and returns whether
// anything changed. {star, custom} plus flag gives {star, custom, flag}, and toggling star leaves
// {custom, flag}. Three more reach five, so coffee is refused.
TEST(IconSelection, AddsAtTheEndRemovesAnywhereAndStopsAtFive) {
  IconSelection selection({"star", "custom"});
  EXPECT_TRUE(selection.toggle("flag"));
  EXPECT_TRUE(selection.toggle("star"));
  EXPECT_EQ(selection.icons(), (std::vector<std::string>{"custom", "flag"}));
  for (const char* name : {"idea", "help", "stop"}) EXPECT_TRUE(selection.toggle(name));
  ASSERT_TRUE(selection.full());
  EXPECT_FALSE(selection.toggle("coffee"));
  EXPECT_EQ(selection.icons().size(), 5u);
  // A node imported with more than five keeps them until some are removed.
  IconSelection crowded({"a", "b", "c", "d", "e", "f"});
  EXPECT_FALSE(crowded.toggle("star"));
  EXPECT_TRUE(crowded.toggle("a"));
  EXPECT_FALSE(crowded.toggle("star"));
}

class NodeDialogsTest : public MapScreenTest {};

TEST_F(NodeDialogsTest, IconPickerDimsTheGridWhenFullAndAnswersTheSelection) {
  // The outer optional records that the callback ran. The inner one is nullopt when the dialog was
  // dismissed.
  std::optional<std::optional<std::vector<std::string>>> answer;
  // unknown_thing is not in the grid but still counts toward the five, which is why the summary
  // starts at 2/5.
  showIconPickerDialog(&window_.window(), {"star", "unknown_thing"},
                       [&](std::optional<std::vector<std::string>> icons) { answer = icons; });
  Gtk::Window* picker = waitForDialog("icon_picker_dialog");
  ASSERT_NE(picker, nullptr);
  auto summary = [&] { return findAs<Gtk::Label>(*picker, "icon_picker_summary")->get_text(); };
  EXPECT_EQ(summary(), "Selected (2/5) — tap to remove:");
  EXPECT_EQ(findByName(*picker, "icon_tile_priority_4")->get_tooltip_text(), "Priority 4");
  EXPECT_TRUE(findByName(*picker, "icon_tile_star")->get_style_context()->has_class("selected"));
  peltrix::testing::screenshotWindow(*picker, "map-icon-picker-light");

  // Three clicks raise the selection from two to five.
  for (const char* name : {"icon_tile_checkmark", "icon_tile_idea", "icon_tile_flag"}) {
    ASSERT_TRUE(click(*findByName(*picker, name))) << name;
  }
  EXPECT_EQ(summary(), "Selected (5/5) — tap to remove:");
  // When full, unselected tiles are insensitive and a click on them reports failure. Selected
  // tiles stay sensitive so they can still be removed.
  EXPECT_FALSE(findByName(*picker, "icon_tile_help")->is_sensitive());
  EXPECT_FALSE(click(*findByName(*picker, "icon_tile_help")));
  EXPECT_TRUE(findByName(*picker, "icon_tile_flag")->is_sensitive());

  // Removing through the chip frees a place.
  ASSERT_TRUE(click(*findByName(*picker, "icon_picker_chip_star")));
  // The summary is awaited rather than read at once, since the chip removal is only checked once
  // it shows.
  ASSERT_TRUE(runUntil([&] { return summary() == "Selected (4/5) — tap to remove:"; }));
  EXPECT_TRUE(findByName(*picker, "icon_tile_help")->is_sensitive());
  EXPECT_EQ(findByName(*picker, "icon_picker_chip_star"), nullptr);

  ASSERT_TRUE(click(*findByName(*picker, "icon_picker_dialog_done")));
  ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->has_value());
  // The unknown name keeps its place, star is gone, and the new icons follow in click order.
  EXPECT_EQ(**answer, (std::vector<std::string>{"unknown_thing", "checkmark", "idea", "flag"}));
}

// Both ways out must call back exactly once with nullopt, even after star was picked.
TEST_F(NodeDialogsTest, IconPickerCancelAndCloseAnswerNone) {
  for (const char* button : {"icon_picker_dialog_cancel", "icon_picker_dialog_close"}) {
    int answers = 0;
    // Starting from a non-empty value makes the nullopt assignment observable.
    std::optional<std::vector<std::string>> last{{"sentinel"}};
    showIconPickerDialog(&window_.window(), {}, [&](std::optional<std::vector<std::string>> r) {
      ++answers;
      last = r;
    });
    Gtk::Window* picker = waitForDialog("icon_picker_dialog");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(findAs<Gtk::Label>(*picker, "icon_picker_summary")->get_text(),
              "No icons — tap below to add (max 5)");
    ASSERT_TRUE(click(*findByName(*picker, "icon_tile_star")));
    ASSERT_TRUE(click(*findByName(*picker, button)));
    ASSERT_TRUE(runUntil([&] { return answers > 0; }));
    // Draining after the first answer would expose a second callback.
    drainEvents();
    EXPECT_EQ(answers, 1) << button;
    EXPECT_EQ(last, std::nullopt) << button;
  }
}

TEST_F(NodeDialogsTest, HintShowsOnlyWhileTheFieldIsEmpty) {
  std::optional<std::string> answer;
  showTagsDialog(&window_.window(), "", [&](std::optional<std::string> text) { answer = text; });
  Gtk::Window* tags = waitForDialog("tags_dialog");
  ASSERT_NE(tags, nullptr);
  auto* hint = findAs<Gtk::Label>(*tags, "tags_dialog_hint");
  EXPECT_EQ(hint->get_text(), "tag-1, tag-2\nuse commas or new lines");
  EXPECT_TRUE(hint->get_visible());
  peltrix::testing::screenshotWindow(*tags, "map-tags-dialog-light");
  setFieldText(*tags, "tags_dialog_field", "x");
  EXPECT_FALSE(hint->get_visible());
  // The field keeps its lines: it is the editor that splits them.
  setFieldText(*tags, "tags_dialog_field", " a ,\nb ");
  ASSERT_TRUE(click(*findByName(*tags, "tags_dialog_save")));
  ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
  // The raw text comes back unsplit, with its spaces and newline kept.
  EXPECT_EQ(*answer, " a ,\nb ");
}

TEST_F(NodeDialogsTest, ShiftEnterBreaksTheNodeTextAndEnterConfirms) {
  std::optional<std::optional<std::string>> answer;
  showNodeTextDialog(&window_.window(), "Two",
                     [&](std::optional<std::string> text) { answer = text; });
  Gtk::Window* d = waitForDialog("node_text_dialog");
  ASSERT_NE(d, nullptr);
  auto* field = findAs<Gtk::TextView>(*d, "node_text_dialog_field");
  // Key presses go to the focused widget, so the test waits for focus before pressing.
  ASSERT_TRUE(runUntil([&] { return field->has_focus(); }));
  // Shift+Return puts a line break at the cursor after "Two" without answering. Plain Return then
  // confirms "Two\nlines".
  peltrix::testing::pressKey(*field, GDK_KEY_Return, GDK_SHIFT_MASK);
  drainEvents();
  EXPECT_FALSE(answer.has_value());
  field->get_buffer()->insert_at_cursor("lines");
  peltrix::testing::pressKey(*field, GDK_KEY_Return);
  ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::optional<std::string>("Two\nlines"));
}

TEST_F(NodeDialogsTest, IconEditFromTheCanvasIsStoredAndUndoable) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  // research starts with {idea, star}. Clicking idea removes it and warning is appended, giving
  // {star, warning}.
  screen.canvas()->performAction(NodeAction::icons, "research");
  Gtk::Window* picker = waitForDialog("icon_picker_dialog");
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(click(*findByName(*picker, "icon_tile_idea")));
  ASSERT_TRUE(click(*findByName(*picker, "icon_tile_warning")));
  ASSERT_TRUE(click(*findByName(*picker, "icon_picker_dialog_done")));
  drainEvents();

  EXPECT_EQ(storedAfterRestart("launch-map", "research")->icons,
            (std::vector<std::string>{"star", "warning"}));
  // The undo tooltip names the last command, and undo writes the old icons back to the file.
  EXPECT_EQ(tooltip(screen, "map_undo"), "Undo: Update icons");
  ASSERT_TRUE(click(*findByName(screen, "map_undo")));
  drainEvents();
  EXPECT_EQ(storedAfterRestart("launch-map", "research")->icons,
            (std::vector<std::string>{"idea", "star"}));
}

}  // namespace
}  // namespace peltrix::ui::testing
