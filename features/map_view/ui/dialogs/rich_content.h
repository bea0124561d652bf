// The read-only view of a stored note or detail fragment that the node
// sheets show: formatted runs, wrapped, selectable, cut after a number of
// lines with an ellipsis when asked.
#pragma once

#include <gtkmm/widget.h>

#include <optional>
#include <string>

namespace peltrix::ui {

struct RichContentOptions {
  std::string name;
  // None: every line.
  std::optional<int> maxLines;
  // Pixels; none: the theme's size.
  std::optional<double> fontSize;
  // Line height as a multiple of the font size; none: the font's own.
  std::optional<double> lineHeight;
};

// A managed widget showing the fragment.
Gtk::Widget* makeRichContent(const std::string& html, const RichContentOptions& options);

}  // namespace peltrix::ui
