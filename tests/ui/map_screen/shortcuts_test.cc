// The map screen's undo and redo keys belong to the whole window while the
// screen is shown, not only to the canvas: they still work after a click on
// the Undo button took the keyboard away from the canvas. Text fields keep
// their keys, a screen on top takes the keys with it, and no step is taken
// while a node is pressed or dragged.
#include <functional>

#include "features/editor/ui/inline_style_editor.h"
#include "tests/ui/map_screen/map_screen_test_support.h"

namespace peltrix::ui::testing {
namespace {

using painting::Point;
using peltrix::testing::click;
using peltrix::testing::drainEvents;
using peltrix::testing::findAs;
using peltrix::testing::findByName;
using peltrix::testing::mouseMove;
using peltrix::testing::mousePress;
using peltrix::testing::mouseRelease;
using peltrix::testing::pressKey;

const auto kControl = GDK_CONTROL_MASK;
const auto kControlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

void typeKeys(Gtk::Widget& field, const std::string& text) {
  for (gunichar c : Glib::ustring(text)) pressKey(field, gdk_unicode_to_keyval(c));
}

class ShortcutsTest : public MapScreenTest {
 protected:
  // Whether "design" and "research" are stored collapsed.
  std::pair<bool, bool> collapsed() {
    return {storedAfterRestart("launch-map", "design")->collapsed,
            storedAfterRestart("launch-map", "research")->collapsed};
  }
  std::shared_ptr<editor::CommandStack> stack() {
    return state_.commandStackProvider()("launch-map");
  }
};

TEST_F(ShortcutsTest, UndoAndRedoKeysWorkWhereverTheKeyboardIs) {
  db_->saveMindMap(richMap());
  MapScreenSeams seams;
  seams.searchBar = [](MapViewScreen&, MindMapCanvas&) {
    auto entry = std::make_unique<Gtk::Entry>();
    entry->set_name("search_seam");
    entry->set_valign(Gtk::ALIGN_START);
    return entry;
  };
  MapViewScreen& screen = open("launch-map", "Product launch", std::move(seams));
  screen.canvas()->performAction(NodeAction::toggleCollapse, "design");
  screen.canvas()->performAction(NodeAction::toggleCollapse, "research");
  drainEvents();
  ASSERT_EQ(collapsed(), std::make_pair(true, true));
  Gtk::Widget& undo = *findByName(screen, "map_undo");
  Gtk::Widget& redo = *findByName(screen, "map_redo");

  // The button takes the keyboard; the keys keep working from there.
  undo.grab_focus();
  ASSERT_TRUE(click(undo));
  drainEvents();
  EXPECT_EQ(collapsed(), std::make_pair(true, false));
  ASSERT_TRUE(undo.has_focus());
  pressKey(undo, GDK_KEY_z, kControl);
  EXPECT_EQ(collapsed(), std::make_pair(false, false));
  EXPECT_EQ(stack()->redoCount(), 2u);

  struct Step {
    const char* where;
    guint key;
    GdkModifierType modifiers;
    std::pair<bool, bool> expected;
  };
  const Step steps[] = {
      {"map_redo", GDK_KEY_z, kControlShift, {true, false}},
      {"map_info", GDK_KEY_y, kControl, {true, true}},
      {"map_auto_align", GDK_KEY_z, kControl, {true, false}},
      {"map_canvas_area", GDK_KEY_z, kControl, {false, false}},
      {"map_fit", GDK_KEY_Z, kControlShift, {true, false}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.where);
    pressKey(*findByName(screen, step.where), step.key, step.modifiers);
    EXPECT_EQ(collapsed(), step.expected);
  }
  // The screen shows what was re-read, and the buttons follow.
  EXPECT_EQ(tooltip(screen, "map_redo"), "Redo: Collapse node");
  EXPECT_TRUE(redo.is_sensitive());

  // A text field keeps its keys.
  auto* search = findAs<Gtk::Entry>(screen, "search_seam");
  ASSERT_NE(search, nullptr);
  for (const auto& [key, modifiers] :
       {std::pair{GDK_KEY_z, kControl}, std::pair{GDK_KEY_y, kControl},
        std::pair{GDK_KEY_z, kControlShift}}) {
    SCOPED_TRACE(gdk_keyval_name(key));
    pressKey(*search, key, modifiers);
    EXPECT_EQ(collapsed(), std::make_pair(true, false));
  }
  EXPECT_EQ(stack()->undoCount(), 1u);
}

TEST_F(ShortcutsTest, AScreenOnTopTakesTheKeysAway) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  screen.canvas()->performAction(NodeAction::toggleCollapse, "design");
  drainEvents();

  auto cover = std::make_unique<Gtk::Button>("Elsewhere");
  cover->set_name("cover_button");
  Gtk::Button& button = *cover;
  cover->show();
  root_->push(std::move(cover), "cover");
  drainEvents();
  pressKey(button, GDK_KEY_z, kControl);
  EXPECT_TRUE(storedAfterRestart("launch-map", "design")->collapsed);
  EXPECT_EQ(stack()->undoCount(), 1u);

  root_->pop();
  drainEvents();
  pressKey(*findByName(screen, "map_info"), GDK_KEY_z, kControl);
  EXPECT_FALSE(storedAfterRestart("launch-map", "design")->collapsed);

  // Gone with the screen.
  root_->popToHome();
  drainEvents();
  pressKey(*root_, GDK_KEY_y, kControl);
  EXPECT_EQ(stack()->redoCount(), 1u);
}

// Neither the keys nor the buttons step through the history while a node is
// dragged: the drop is recorded on top of the edit before it, and the map
// stored is the edit plus the move.
TEST_F(ShortcutsTest, NoStepWhileANodeIsDragged) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  MindMapCanvas& canvas = *screen.canvas();
  canvas.performAction(NodeAction::toggleCollapse, "design");
  drainEvents();
  ASSERT_TRUE(storedAfterRestart("launch-map", "design")->collapsed);

  const Point from = canvas.nodeScreenRect("press")->centre();
  const Point to{from.x - 150, from.y - 10};
  mousePress(canvas.area(), from.x, from.y);
  for (int i = 1; i <= 4; ++i) {
    mouseMove(canvas.area(), from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4,
              GDK_BUTTON1_MASK);
  }
  ASSERT_TRUE(canvas.dragging());
  pressKey(*findByName(screen, "map_info"), GDK_KEY_z, kControl);
  pressKey(canvas.area(), GDK_KEY_z, kControl);
  click(*findByName(screen, "map_undo"));
  screen.undo();
  drainEvents();
  EXPECT_TRUE(storedAfterRestart("launch-map", "design")->collapsed);
  EXPECT_EQ(stack()->undoCount(), 1u);
  ASSERT_TRUE(canvas.dragging());

  mouseRelease(canvas.area(), to.x, to.y);
  drainEvents();
  const auto moved = storedAfterRestart("launch-map", "press");
  ASSERT_TRUE(moved->positionX.has_value());
  EXPECT_TRUE(storedAfterRestart("launch-map", "design")->collapsed);
  EXPECT_EQ(stack()->undoCount(), 2u);
  EXPECT_EQ(tooltip(screen, "map_undo"), "Undo: Move node");

  // Both steps undo in order, through the keys again.
  pressKey(canvas.area(), GDK_KEY_z, kControl);
  EXPECT_FALSE(storedAfterRestart("launch-map", "press")->positionX.has_value());
  EXPECT_TRUE(storedAfterRestart("launch-map", "design")->collapsed);
  pressKey(canvas.area(), GDK_KEY_z, kControl);
  EXPECT_FALSE(storedAfterRestart("launch-map", "design")->collapsed);
}

// A rich-text field's undo keys step back its own text: in a note dialog (a
// window of its own) and in a field floating over the map alike, the map's
// history stays where it was.
TEST_F(ShortcutsTest, ARichTextFieldKeepsItsUndoKeys) {
  db_->saveMindMap(richMap());
  auto floating = std::make_shared<editor::InlineStyleController>();
  MapScreenSeams seams;
  seams.searchBar = [floating](MapViewScreen&, MindMapCanvas&) {
    auto field = std::make_unique<editor::InlineStyleEditor>(
        floating, editor::InlineStyleEditorOptions{.placeholder = "",
                                                   .autofocus = false,
                                                   .minHeight = 44,
                                                   .maxHeight = 160,
                                                   .toolbar = false,
                                                   .name = "floating",
                                                   .accessibleName = "Floating text"});
    field->set_valign(Gtk::ALIGN_START);
    return field;
  };
  MapViewScreen& screen = open("launch-map", "Product launch", std::move(seams));
  screen.canvas()->performAction(NodeAction::toggleCollapse, "design");
  drainEvents();
  ASSERT_EQ(collapsed(), std::make_pair(true, false));

  struct Place {
    const char* name;
    // Opens the place; gives its field and controller.
    std::function<std::pair<Gtk::TextView*, editor::InlineStyleController*>()> open;
  };
  const Place places[] = {
      {"note dialog",
       [&]() -> std::pair<Gtk::TextView*, editor::InlineStyleController*> {
         screen.canvas()->performAction(NodeAction::note, "survey");
         Gtk::Window* dialog = waitForDialog("note_dialog");
         if (!dialog) return {nullptr, nullptr};
         auto* editor = findAs<editor::InlineStyleEditor>(*dialog, "note_dialog_editor");
         return {findAs<Gtk::TextView>(*dialog, "note_dialog_field"), &editor->controller()};
       }},
      {"field on the map screen",
       [&]() -> std::pair<Gtk::TextView*, editor::InlineStyleController*> {
         return {findAs<Gtk::TextView>(screen, "floating_field"), floating.get()};
       }},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    auto [field, controller] = place.open();
    ASSERT_NE(field, nullptr);
    typeKeys(*field, "first words");
    pressKey(*field, GDK_KEY_z, kControl);
    EXPECT_EQ(controller->toHtml(), std::optional<std::string>("<p>first</p>"));
    pressKey(*field, GDK_KEY_z, kControl);
    EXPECT_EQ(controller->toHtml(), std::nullopt);
    // Nothing left to undo in the field: the key still stays there.
    pressKey(*field, GDK_KEY_z, kControl);
    EXPECT_EQ(collapsed(), std::make_pair(true, false));
    EXPECT_EQ(stack()->undoCount(), 1u);
    pressKey(*field, GDK_KEY_z, kControlShift);
    pressKey(*field, GDK_KEY_y, kControl);
    EXPECT_EQ(controller->toHtml(), std::optional<std::string>("<p>first words</p>"));
    EXPECT_EQ(stack()->redoCount(), 0u);
    closeDialogs();
  }
  // The map's own undo is still there to take.
  pressKey(*findByName(screen, "map_info"), GDK_KEY_z, kControl);
  EXPECT_EQ(collapsed(), std::make_pair(false, false));
}

}  // namespace
}  // namespace peltrix::ui::testing
