// The note and details dialogs: the inline rich-text editor with its
// formatting toolbar, answering the edited fragment. Like the plain dialogs
// they are modal, answer exactly once and free themselves.
#pragma once

#include <gtkmm/window.h>

#include <string>

#include "features/map_view/ui/dialogs/node_edit_dialogs.h"

namespace peltrix::ui {

// "Add note" (when `isNew`) or "Edit note". Answers the HTML fragment, the
// empty text when the editor was emptied, or none when cancelled.
void showNoteDialog(Gtk::Window* parent, const std::string& html, bool isNew, TextAnswer answer);
// "Edit details", answering the same way.
void showDetailsDialog(Gtk::Window* parent, const std::string& html, TextAnswer answer);

}  // namespace peltrix::ui
