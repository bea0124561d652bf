// Walks the accessibility tree that GTK exposes for a window, as a screen
// reader sees it, and reports what such a reader could not announce: a
// control without a name, or a name holding private-use characters (the
// glyphs of the icon font, which mean nothing read aloud).
#pragma once

#include <atk/atk.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include <string>
#include <string_view>
#include <vector>

namespace peltrix::uitest {

// Roles a user operates or reads a value from: each must have a name.
inline bool isControlRole(AtkRole role) {
  switch (role) {
    case ATK_ROLE_PUSH_BUTTON:
    case ATK_ROLE_TOGGLE_BUTTON:
    case ATK_ROLE_CHECK_BOX:
    case ATK_ROLE_RADIO_BUTTON:
    case ATK_ROLE_TEXT:
    case ATK_ROLE_PASSWORD_TEXT:
    case ATK_ROLE_ENTRY:
    case ATK_ROLE_COMBO_BOX:
    case ATK_ROLE_SPIN_BUTTON:
    case ATK_ROLE_SLIDER:
    case ATK_ROLE_PROGRESS_BAR:
    case ATK_ROLE_LINK:
    case ATK_ROLE_MENU_ITEM:
    case ATK_ROLE_CHECK_MENU_ITEM:
    case ATK_ROLE_RADIO_MENU_ITEM:
    case ATK_ROLE_LIST_ITEM:
      return true;
    default:
      return false;
  }
}

// U+E000..U+F8FF and the two supplementary private-use planes.
inline bool hasPrivateUseCharacter(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return true;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
  }
  return false;
}

namespace detail {

inline void collectAccessibilityProblems(AtkObject* object, const std::string& path,
                                         std::vector<std::string>& problems) {
  const AtkRole role = atk_object_get_role(object);
  const char* rawName = atk_object_get_name(object);
  const std::string name = rawName != nullptr ? rawName : "";
  std::string where = path + "/" + atk_role_get_name(role);
  if (GTK_IS_ACCESSIBLE(object)) {
    if (GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object))) {
      where += "(" + std::string(gtk_widget_get_name(widget)) + ")";
    }
  }
  if (isControlRole(role) && name.empty()) problems.push_back(where + ": no name");
  if (hasPrivateUseCharacter(name)) {
    problems.push_back(where + ": private-use character in name \"" + name + "\"");
  }
  const int children = atk_object_get_n_accessible_children(object);
  for (int i = 0; i < children; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(object, i);
    if (child == nullptr) continue;
    collectAccessibilityProblems(child, where, problems);
    g_object_unref(child);
  }
}

}  // namespace detail

// Every problem below `root` (hidden parts included: they are announced once
// shown), one line each with the path of roles and widget names.
inline std::vector<std::string> accessibilityProblems(Gtk::Widget& root) {
  std::vector<std::string> problems;
  detail::collectAccessibilityProblems(gtk_widget_get_accessible(root.gobj()), "", problems);
  return problems;
}

}  // namespace peltrix::uitest
