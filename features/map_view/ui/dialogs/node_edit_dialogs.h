// The plain-text dialogs that edit one field of a node: its text, link, tags
// and attributes. Each is modal over the window, answers exactly once through
// its callback (the confirmed text, or none when cancelled or closed) and
// frees itself. What the text becomes is the editor's business.
#pragma once

#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>

namespace peltrix::ui {

using TextAnswer = std::function<void(std::optional<std::string>)>;

// "Node text": 1 to 5 lines, focused; Enter confirms, Shift+Enter breaks the
// line. The text comes back as entered (not trimmed).
void showNodeTextDialog(Gtk::Window* parent, const std::string& text, TextAnswer answer);
// "Edit link": one line with an example address as hint.
void showLinkDialog(Gtk::Window* parent, const std::string& link, TextAnswer answer);
// "Edit tags": the tags as text, separated by commas or new lines.
void showTagsDialog(Gtk::Window* parent, const std::string& text, TextAnswer answer);
// "Edit attributes": one "key: value" per line.
void showAttributesDialog(Gtk::Window* parent, const std::string& text, TextAnswer answer);

}  // namespace peltrix::ui
