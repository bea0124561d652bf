// The frame every session screen shares: one scrollable column, centred in
// the window, at most `maxWidth` logical pixels wide.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <string>

#include "core/ui/widgets.h"

namespace peltrix::security {

inline constexpr int kSessionColumnWidth = 420;
inline constexpr int kLoadErrorColumnWidth = 460;

class ScreenFrame : public Gtk::ScrolledWindow {
 public:
  ScreenFrame(const std::string& name, int maxWidth);
  // Where the screen puts its content, top to bottom.
  Gtk::Box& column() { return column_; }

 private:
  ui::CenteredColumn clamp_;
  Gtk::Box column_;
};

// A text label that wraps inside the column.
Gtk::Label* wrappedLabel(const std::string& text, const std::string& styleClass = "body-medium");

}  // namespace peltrix::security
