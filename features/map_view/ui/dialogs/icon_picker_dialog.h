// The icon picker: up to five icons for a node, chosen from a fixed set of
// 22 and kept in the order they were chosen.
#pragma once

#include <gtkmm/window.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::ui {

inline constexpr std::size_t kMaxNodeIcons = 5;

// The icons offered, in grid order.
const std::vector<std::string>& pickerIconNames();
// "thumbs_up" -> "Thumbs up", "priority_3" -> "Priority 3".
std::string iconLabel(std::string_view name);
// "P3" for priorities, else the label's first word ("Thumbs").
std::string iconShortLabel(std::string_view name);

// The picker's selection: starts as the node's icons (which may hold names
// outside the offered set, or more than the limit from an imported file) and
// changes one tap at a time.
class IconSelection {
 public:
  explicit IconSelection(std::vector<std::string> icons) : icons_(std::move(icons)) {}
  // Removes a selected icon; adds another at the end while there is room.
  // Returns whether the selection changed.
  bool toggle(const std::string& name);
  bool contains(const std::string& name) const;
  bool full() const { return icons_.size() >= kMaxNodeIcons; }
  const std::vector<std::string>& icons() const { return icons_; }

 private:
  std::vector<std::string> icons_;
};

using IconsAnswer = std::function<void(std::optional<std::vector<std::string>>)>;

// "Node Icons": answers the selection on "Done", none on "Cancel" or close.
void showIconPickerDialog(Gtk::Window* parent, std::vector<std::string> icons, IconsAnswer answer);

}  // namespace peltrix::ui
