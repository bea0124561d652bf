// What a screen reader finds on the map screen: every control has a name,
// and no name is an icon-font glyph (a private-use character read out as
// nonsense). The accessibility tree of the window is walked as assistive
// technologies walk it, together with the menus and dialogs the screen
// opens.
#include <atk/atk.h>
#include <gtk/gtk.h>
#include <gtkmm/menubutton.h>

#include <set>

#include "tests/ui/map_screen/map_screen_test_support.h"
#include "widgets/color_picker_dialog.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::drainEvents;
using peltrix::testing::findAs;
using peltrix::testing::findByName;

bool hasPrivateUse(const char* text) {
  if (!text || !g_utf8_validate(text, -1, nullptr)) return false;
  for (const char* p = text; *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c >= 0xE000 && c <= 0xF8FF) return true;
  }
  return false;
}

// Containers that take the keyboard only to scroll what they hold.
bool isContainerRole(AtkRole role) {
  // These roles are exempt from walk's focusable-widget rule, so a focusable scroll pane or panel
  // without a name is not reported.
  return role == ATK_ROLE_SCROLL_PANE || role == ATK_ROLE_VIEWPORT || role == ATK_ROLE_PANEL ||
         role == ATK_ROLE_FILLER;
}

// Roles a user operates; each needs a name of its own.
bool isControlRole(AtkRole role) {
  // Text-entry roles count as well, so every field needs an accessible name.
  switch (role) {
    case ATK_ROLE_PUSH_BUTTON:
    case ATK_ROLE_TOGGLE_BUTTON:
    case ATK_ROLE_CHECK_BOX:
    case ATK_ROLE_RADIO_BUTTON:
    case ATK_ROLE_MENU_ITEM:
    case ATK_ROLE_CHECK_MENU_ITEM:
    case ATK_ROLE_RADIO_MENU_ITEM:
    case ATK_ROLE_ENTRY:
    case ATK_ROLE_PASSWORD_TEXT:
    case ATK_ROLE_TEXT:
    case ATK_ROLE_SPIN_BUTTON:
    case ATK_ROLE_COMBO_BOX:
    case ATK_ROLE_SLIDER:
    case ATK_ROLE_LINK:
      return true;
    default:
      return false;
  }
}

// Filled in place as walk recurses through the whole tree.
struct Walk {
  // "<role> <widget name>: <what is wrong>" per fault.
  std::vector<std::string> faults;
  // Accessible name by widget name, for the controls found.
  std::map<std::string, std::string> names;
  // Counts every object visited, controls or not, so a test can tell that the walk reached a
  // substantial tree.
  int visited = 0;
};

// Depth-first over the ATK children, recording faults and control names as it goes.
void walk(AtkObject* object, Walk& result, int depth = 0) {
  // Guards against a cyclic tree; an ASSERT in a helper returns only from this call, and the
  // failure is still recorded.
  ASSERT_LT(depth, 80) << "the accessibility tree does not end";
  ++result.visited;
  const AtkRole role = atk_object_get_role(object);
  const char* name = atk_object_get_name(object);
  // Accessibles not backed by a GTK widget are listed with the widget name "?".
  GtkWidget* widget =
      GTK_IS_ACCESSIBLE(object) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(object)) : nullptr;
  const std::string widgetName = widget ? gtk_widget_get_name(widget) : "?";
  // Anything else that takes the keyboard is operated too (the canvas).
  const bool control =
      isControlRole(role) || (widget && gtk_widget_get_can_focus(widget) && !isContainerRole(role));
  const std::string where = std::string(atk_role_get_name(role)) + " " + widgetName;
  // Glyph names are faults on any object, control or not.
  if (hasPrivateUse(name)) result.faults.push_back(where + ": icon glyph in \"" + name + "\"");
  if (control && (!name || !*name)) result.faults.push_back(where + ": no name");
  // Keyed by widget name, so a later widget with the same name overwrites the earlier entry.
  if (control) result.names[widgetName] = name ? name : "";
  const int count = atk_object_get_n_accessible_children(object);
  for (int i = 0; i < count; ++i) {
    // Returns a new reference, which is released once the subtree has been walked.
    AtkObject* child = atk_object_ref_accessible_child(object, i);
    if (!child) continue;
    walk(child, result, depth + 1);
    g_object_unref(child);
  }
}

// Walks only what hangs under this widget's accessible; menus and dialogs are separate windows and
// need walks of their own.
Walk walkWidget(Gtk::Widget& widget) {
  Walk result;
  walk(widget.get_accessible()->gobj(), result);
  return result;
}

// Reuses MapScreenTest's db_, window_, state_, open and dialog helpers.
class AccessibilityTest : public MapScreenTest {};

TEST_F(AccessibilityTest, EveryControlOfTheMapScreenHasAReadableName) {
  models::MindMap map = richMap();
  // The empty and blank titles below fall back to positional names, which the chip check expects.
  map.sheets[1].title = "";  // an untitled sheet still gets a named tab
  map.sheets[2].title = "   ";
  db_->saveMindMap(map);
  MapScreenSeams seams;
  seams.aiAction = [](MapViewScreen&, const std::string&) {};
  seams.openSettings = [](MapViewScreen&) {};
  // Every node dialog and sheet the canvas can offer, so all buttons show.
  seams.extendHooks = [](MapViewScreen&, CanvasHooks& hooks) {
    auto sheet = [](const models::MindMapNode&, const std::vector<models::MindMapNode>&) {};
    hooks.editStyle = [](const models::MindMapNode&, CanvasHooks::StyleDone) {};
    hooks.editNote = [](const models::MindMapNode&, const std::string&, bool,
                        CanvasHooks::TextDone) {};
    hooks.editDetails = [](const models::MindMapNode&, const std::string&, CanvasHooks::TextDone) {
    };
    hooks.openProperties = [](const models::MindMapNode&, const std::vector<models::MindMapNode>&,
                              bool) {};
    hooks.openResearch = sheet;
    hooks.openExtend = sheet;
    hooks.openNodeChat = sheet;
  };
  MapViewScreen& screen = open("launch-map", "Product launch", std::move(seams));
  // Marks "design" as pending under "plan", which is what makes the banner with Keep and Undo
  // visible.
  state_.pendingNodes("plan").set({"design"});
  screen.canvas()->selectNode("design");
  drainEvents();
  // The action bar shows only while a node is selected.
  ASSERT_TRUE(screen.canvas()->actionBarVisible());
  ASSERT_TRUE(screen.banner().get_visible());

  Walk window = walkWidget(window_.window());
  EXPECT_GT(window.visited, 40);
  // Comparing with an empty vector prints every fault when the check fails.
  EXPECT_EQ(window.faults, std::vector<std::string>{});
  const std::map<std::string, std::string> expected{
      {"map_screen_back", "Back"},
      {"map_fit", "Fit map"},
      {"map_auto_align", "Auto-align layout"},
      {"map_undo", "Undo"},
      {"map_redo", "Redo"},
      {"map_ai_menu", "Map AI actions"},
      {"map_settings", "AI Settings"},
      {"map_info", "Map info"},
      {"map_canvas_area", "Map canvas"},
      {"canvas_action_rename", "Rename"},
      {"canvas_action_add_child", "Add child"},
      {"canvas_action_collapse", "Collapse"},
      {"canvas_action_style", "Style"},
      {"canvas_action_delete", "Delete"},
      {"canvas_action_ai", "AI actions"},
      {"canvas_action_manual", "Manual edits"},
      {"canvas_action_icons", "Edit icons"},
      {"canvas_action_properties", "Properties"},
      {"canvas_action_deselect", "Deselect"},
      {"ai_changes_keep", "Keep"},
      {"ai_changes_undo", "Undo"},
  };
  // operator[] yields "" for a widget that was never reached, so a missing control fails with an
  // empty name.
  for (const auto& [widget, name] : expected) {
    EXPECT_EQ(window.names[widget], name) << widget;
  }
  std::vector<std::string> chips;
  for (Gtk::Button* chip : screen.tabBar().chips()) {
    chips.push_back(chip->get_accessible()->get_name());
  }
  // Untitled and blank sheets are named by position.
  EXPECT_EQ(chips, (std::vector<std::string>{"Launch plan", "Sheet 2", "Sheet 3"}));

  // The collapse button says what it would do now.
  screen.canvas()->performAction(NodeAction::toggleCollapse, "design");
  drainEvents();
  EXPECT_EQ(findByName(*screen.canvas(), "canvas_action_collapse")->get_accessible()->get_name(),
            "Expand");

  // The menus are windows of their own.
  std::vector<Gtk::Menu*> menus;
  for (const char* button : {"map_ai_menu", "canvas_action_ai", "canvas_action_manual"}) {
    auto* menuButton = findAs<Gtk::MenuButton>(screen, button);
    ASSERT_NE(menuButton, nullptr) << button;
    // The popups are collected here and walked as windows of their own below.
    menus.push_back(menuButton->get_popup());
  }
  // Builds the node's context menu without a triggering event.
  screen.canvas()->showContextMenu("design", nullptr);
  drainEvents();
  menus.push_back(screen.canvas()->contextMenu());
  for (Gtk::Menu* menu : menus) {
    ASSERT_NE(menu, nullptr);
    const Walk items = walkWidget(*menu);
    // A menu with fewer than two named items most likely was not populated.
    EXPECT_GE(items.names.size(), 2u) << menu->get_name();
    EXPECT_EQ(items.faults, std::vector<std::string>{}) << menu->get_name();
    // Closed after each walk so no menu is left open when the test ends.
    menu->popdown();
  }
}

// The canvas keeps its accessible description in step with the selection, including collapsed
// state.
TEST_F(AccessibilityTest, TheCanvasDescribesTheNodeTheKeyboardReached) {
  models::MindMap map = richMap();
  // Collapsed, so its description must carry ", collapsed".
  for (auto& node : map.nodes) {
    if (node.id == "design") node.collapsed = true;
  }
  db_->saveMindMap(map);
  MapViewScreen& screen = open("launch-map", "Product launch");
  auto* area = findByName(*screen.canvas(), "map_canvas_area");
  ASSERT_NE(area, nullptr);
  const auto description = [&] {
    const char* text = atk_object_get_description(area->get_accessible()->gobj());
    return std::string(text ? text : "");
  };
  EXPECT_EQ(description(), "No node selected. The arrow keys move between nodes.");

  screen.canvas()->selectNode("root");
  drainEvents();
  EXPECT_EQ(description(), "Selected node: Product launch");
  // The arrow keys move the selection; the description follows it.
  std::set<std::string> heard;
  for (int step = 0; step < 4; ++step) {
    // Alternates Right, Down, Right, Down across the four steps.
    peltrix::testing::pressKey(*area, step % 2 ? GDK_KEY_Down : GDK_KEY_Right);
    // A key press must never clear the selection.
    ASSERT_TRUE(screen.canvas()->selectedNodeId());
    heard.insert(description());
  }
  // At least two distinct descriptions across the four presses shows that the description follows
  // the selection.
  EXPECT_GE(heard.size(), 2u);
  screen.canvas()->selectNode("design");
  drainEvents();
  EXPECT_EQ(description(), "Selected node: Design, collapsed");
  screen.canvas()->selectNode(std::nullopt);
  drainEvents();
  EXPECT_EQ(description(), "No node selected. The arrow keys move between nodes.");
}

TEST_F(AccessibilityTest, NodeDialogsNameTheirFieldsAndIconButtons) {
  db_->saveMindMap(richMap());
  MapViewScreen& screen = open("launch-map", "Product launch");
  struct Case {
    NodeAction action;
    const char* dialog;
    const char* field;
    const char* fieldName;
  };
  // Each case pairs an action with the dialog it opens and one widget in that dialog whose
  // accessible name is checked.
  const Case cases[] = {
      {NodeAction::rename, "node_text_dialog", "node_text_dialog_field", "Node text"},
      {NodeAction::link, "link_dialog", "link_dialog_field", "Link"},
      {NodeAction::tags, "tags_dialog", "tags_dialog_field", "Edit tags"},
      {NodeAction::attributes, "attributes_dialog", "attributes_dialog_field", "Edit attributes"},
      {NodeAction::icons, "icon_picker_dialog", "icon_tile_priority_3", "Priority 3"},
      {NodeAction::deleteNode, "delete_node_dialog", "delete_node_confirm", "Delete"},
      {NodeAction::note, "note_dialog", "note_dialog_field", "Edit note"},
      {NodeAction::details, "details_dialog", "details_dialog_field", "Edit details"},
      {NodeAction::style, "style_panel", "style_font_size", "Font size"},
      {NodeAction::properties, "node_properties_sheet", "node_properties_close_button", "Close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    // "research" carries icons, so the picker also shows its remove chips.
    screen.canvas()->performAction(c.action, "research");
    Gtk::Window* dialog = waitForDialog(c.dialog);
    ASSERT_NE(dialog, nullptr);
    const Walk walked = walkWidget(*dialog);
    EXPECT_EQ(walked.faults, std::vector<std::string>{});
    EXPECT_EQ(findByName(*dialog, c.field)->get_accessible()->get_name(), c.fieldName);
    if (std::string(c.dialog) == "note_dialog") {
      // The formatting toolbar: icon glyphs, named for what they do.
      EXPECT_EQ(walked.names.at("note_dialog_highlight"), "Highlight");
      EXPECT_EQ(walked.names.at("note_dialog_strikethrough"), "Strikethrough");
    }
    if (std::string(c.dialog) == "style_panel") {
      EXPECT_EQ(walked.names.at("style_color_background_swatch"), "Background color");
      EXPECT_EQ(walked.names.at("style_font_bold"), "Bold");
    }
    if (std::string(c.dialog) == "icon_picker_dialog") {
      EXPECT_EQ(findByName(*dialog, "icon_picker_chip_idea")->get_accessible()->get_name(),
                "Remove Idea");
      EXPECT_EQ(findByName(*dialog, "icon_picker_dialog_close")->get_accessible()->get_name(),
                "Close");
    }
    // Closed before the next case so that waitForDialog finds the new dialog, not a leftover.
    closeDialogs();
  }
  screen.showMapInfo();
  Gtk::Window* info = waitForDialog("map_info_dialog");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(walkWidget(*info).faults, std::vector<std::string>{});
  closeDialogs();
  // Opened on its own rather than from a node dialog, so its tiles are walked as well.
  showColorPickerDialog(&window_.window(), "", "Border", [](const auto&) {});
  Gtk::Window* picker = waitForDialog("color_picker_dialog");
  ASSERT_NE(picker, nullptr);
  const Walk colours = walkWidget(*picker);
  EXPECT_EQ(colours.faults, std::vector<std::string>{});
  // Colour tiles carry readable names, not swatch glyphs.
  EXPECT_EQ(colours.names.at("color_picker_tile_blue_grey"), "Blue grey");
}

}  // namespace
}  // namespace peltrix::ui::testing
