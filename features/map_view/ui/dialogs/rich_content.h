// The read-only view of a stored note or detail fragment that the node
// sheets show: formatted runs with their Markdown and math, wrapped,
// selectable, cut after a number of lines with an ellipsis when asked.
#pragma once

#include <gtkmm/widget.h>

#include <memory>
#include <optional>
#include <string>

#include "core/platform/services.h"

namespace peltrix::ui {

struct RichContentOptions {
  std::string name;
  // What a screen reader calls the view.
  std::string accessibleName;
  // None: every line.
  std::optional<int> maxLines;
  // Pixels; none: the theme's size.
  std::optional<double> fontSize;
  // Line height as a multiple of the font size; none: the font's own.
  std::optional<double> lineHeight;
  // Opens links the user clicks; none: links are shown but do nothing.
  std::shared_ptr<platform::UrlLauncher> urlLauncher;
};

// A managed widget showing the fragment.
Gtk::Widget* makeRichContent(const std::string& html, const RichContentOptions& options);

}  // namespace peltrix::ui
