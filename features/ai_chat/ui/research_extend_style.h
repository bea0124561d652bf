// Look and shared pieces of the AI research and extend sheets.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <string>

namespace peltrix::ui {

// Installs the sheets' style sheet once per screen.
void installAiSheetsCss();

// `share` of the height of the screen showing `parent`, clamped to min..max.
int aiSheetMaxHeight(Gtk::Window* parent, double share, int min, int max);

// The sheets' header: an icon, a small caption, the subject (node text or map
// name, at most `lines` lines) and a close button named `closeName`.
Gtk::Box* aiSheetHeader(char32_t glyph, const std::string& caption, const std::string& subject,
                        int lines, const std::string& closeName, Gtk::Button*& close);

// A button with a leading icon (0: none) and a text, named for tests and for
// assistive technologies by its text.
Gtk::Button* aiSheetButton(const std::string& name, char32_t glyph, const std::string& label,
                           const std::string& styleClass);

}  // namespace peltrix::ui
