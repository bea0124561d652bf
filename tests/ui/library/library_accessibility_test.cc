// What a screen reader meets on the library, its cards and menus, and the
// dialogs it opens: every control has a name, and no name is an icon-font
// glyph (a private-use character, which is read out as noise or not at all).
#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>

#include <set>
#include <string>
#include <vector>

#include "ui/library/library_fixture.h"

namespace peltrix::uitest {
namespace {

// Tests a code point against Unicode's three private-use ranges: the BMP area U+E000 to U+F8FF and
// the supplementary planes 15 and 16, where icon fonts put their glyphs.
bool isPrivateUse(gunichar c) {
  return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) ||
         (c >= 0x100000 && c <= 0x10FFFD);
}

bool hasPrivateUse(const std::string& text) {
  // Walks the UTF-8 text one code point at a time with GLib's helpers, so multi-byte characters
  // are decoded whole; an empty string has no glyph.
  for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    if (isPrivateUse(g_utf8_get_char(p))) return true;
  }
  return false;
}

// Treats empty text, and text of only spaces, tabs and newlines, as having no name.
bool isBlank(const std::string& text) {
  return text.find_first_not_of(" \t\n") == std::string::npos;
}

// Roles a user operates, which must say what they are.
bool isControl(AtkRole role) {
  // A node whose role is in this list must carry a non-blank name; any other role is checked only
  // for glyphs.
  switch (role) {
    case ATK_ROLE_PUSH_BUTTON:
    case ATK_ROLE_TOGGLE_BUTTON:
    case ATK_ROLE_CHECK_BOX:
    case ATK_ROLE_RADIO_BUTTON:
    case ATK_ROLE_MENU_ITEM:
    case ATK_ROLE_TEXT:
    case ATK_ROLE_ENTRY:
    case ATK_ROLE_PASSWORD_TEXT:
    case ATK_ROLE_COMBO_BOX:
    case ATK_ROLE_SPIN_BUTTON:
    case ATK_ROLE_SLIDER:
    case ATK_ROLE_LINK:
    case ATK_ROLE_PROGRESS_BAR:
      return true;
    default:
      return false;
  }
}

// One node of the accessible tree as a flat record: its path of role names from the root, its
// role, and its name, which is empty when ATK gives none.
struct AccessibleNode {
  std::string path;
  AtkRole role;
  std::string name;
};

// Depth-first, the parent before its children: each child's path adds its role name to the
// parent's, for example "/frame/filler/push button", so a failure tells where in the tree the node
// sits.
void walk(AtkObject* object, const std::string& parentPath, std::vector<AccessibleNode>& out) {
  const char* name = atk_object_get_name(object);
  const AtkRole role = atk_object_get_role(object);
  AccessibleNode node{parentPath + "/" + atk_role_get_name(role), role, name ? name : ""};
  out.push_back(node);
  const int count = atk_object_get_n_accessible_children(object);
  for (int i = 0; i < count; ++i) {
    // The child is taken with a reference of its own and released after the walk below it returns;
    // a null child is skipped.
    if (AtkObject* child = atk_object_ref_accessible_child(object, i)) {
      walk(child, node.path, out);
      g_object_unref(child);
    }
  }
}

// Starts the walk at the widget's own accessible object, so a root path begins with "/" and the
// root's role.
std::vector<AccessibleNode> accessibleTree(Gtk::Widget& root) {
  std::vector<AccessibleNode> nodes;
  walk(root.get_accessible()->gobj(), "", nodes);
  return nodes;
}

// Fails for every unnamed control and every name holding a glyph; returns
// the names of the controls found.
std::set<std::string> checkNames(Gtk::Widget& root, const std::string& what) {
  // A set, so controls sharing one name count once and the callers look names up rather than count
  // them.
  std::set<std::string> controls;
  size_t count = 0;
  for (const AccessibleNode& node : accessibleTree(root)) {
    ++count;
    EXPECT_FALSE(hasPrivateUse(node.name))
        << what << ": " << node.path << " is named with an icon glyph";
    if (isControl(node.role)) {
      EXPECT_FALSE(isBlank(node.name)) << what << ": " << node.path << " has no name";
      controls.insert(node.name);
    }
  }
  // A tree of one node would pass everything; the walk must reach inside.
  EXPECT_GT(count, 2u) << what;
  return controls;
}

bool contains(const std::set<std::string>& names, const std::string& name) {
  return names.count(name) > 0;
}

class LibraryAccessibilityTest : public LibraryScreenTest {};

TEST_F(LibraryAccessibilityTest, TheLibraryAndItsCardsNameEveryControl) {
  app_.context().library().createEmptyMap("Garden plan");
  app_.context().library().createEmptyMap("Reading list");
  ASSERT_TRUE(waitForCards(2));

  // The whole window is checked, so header buttons and card controls are checked together; the
  // cards are expected to offer their map titles as control names.
  const std::set<std::string> controls = checkNames(app_.window().window(), "library");
  for (const char* name : {"New map", "Start from a template", "Import .mm or .xmind file",
                           "Garden plan", "Reading list", "Map options"}) {
    EXPECT_TRUE(contains(controls, name)) << name;
  }

  // The options menu, opened.
  auto* menu = dynamic_cast<Gtk::MenuButton*>(
      testing::findByName(cardTitled("Garden plan"), "map_card_menu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(testing::click(*menu));
  Gtk::Popover* popover = menu->get_popover();
  ASSERT_TRUE(testing::runUntil([&] { return popover->get_mapped(); }));
  const std::set<std::string> entries = checkNames(*popover, "card menu");
  // An exact set: the opened menu must offer these three named entries and no other named control.
  EXPECT_EQ(entries, (std::set<std::string>{"Rename", "Export", "Delete"}));
  // Closes the menu so no popover stays open when the test ends.
  popover->popdown();
}

TEST_F(LibraryAccessibilityTest, DialogsNameEveryControl) {
  app_.context().library().createEmptyMap("Garden plan");
  ASSERT_TRUE(waitForCards(1));

  // Each dialog is checked, cancelled and awaited until gone before the next opens, because
  // dialogs are found by window name and a card's menu must be usable again.
  ASSERT_TRUE(app_.clickNamed("library_templates"));
  Gtk::Window& picker = waitForDialog("template_picker");
  const std::set<std::string> templates = checkNames(picker, "template picker");
  for (const char* name : {"Study / revision map", "How Peltrix works", "Book / paper notes",
                           "Project / decision map", "Cancel"}) {
    EXPECT_TRUE(contains(templates, name)) << name;
  }
  ASSERT_TRUE(testing::click(*testing::findByName(picker, "template_picker_cancel")));
  ASSERT_TRUE(waitForDialogGone("template_picker"));

  chooseFromMenu("Garden plan", "export");
  Gtk::Window& exportDialog = waitForDialog("export_dialog");
  const std::set<std::string> formats = checkNames(exportDialog, "export dialog");
  for (const char* name : {"HTML", "Markdown", "Cancel"}) {
    EXPECT_TRUE(contains(formats, name)) << name;
  }
  ASSERT_TRUE(testing::click(*testing::findByName(exportDialog, "export_cancel")));
  ASSERT_TRUE(waitForDialogGone("export_dialog"));

  chooseFromMenu("Garden plan", "rename");
  Gtk::Window& nameDialog = waitForDialog("map_name_dialog");
  const std::set<std::string> naming = checkNames(nameDialog, "name dialog");
  for (const char* name : {"Map name", "Cancel", "Rename"}) {
    EXPECT_TRUE(contains(naming, name)) << name;
  }
  ASSERT_TRUE(testing::click(*testing::findByName(nameDialog, "map_name_cancel")));
  ASSERT_TRUE(waitForDialogGone("map_name_dialog"));

  chooseFromMenu("Garden plan", "delete");
  Gtk::Window& confirm = waitForDialog("delete_map_dialog");
  const std::set<std::string> deleting = checkNames(confirm, "delete dialog");
  // Confirming deletion would remove the only map, so the dialog is left by its cancel button.
  for (const char* name : {"Cancel", "Delete"}) EXPECT_TRUE(contains(deleting, name)) << name;
  ASSERT_TRUE(testing::click(*testing::findByName(confirm, "delete_map_dialog_cancel")));
  ASSERT_TRUE(waitForDialogGone("delete_map_dialog"));
}

}  // namespace
}  // namespace peltrix::uitest
