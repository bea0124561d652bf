// The dialog that asks for a map's name when creating or renaming: one text
// field, "Cancel" and a confirm button. A name that is blank after trimming
// cannot be confirmed.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Gtk {
class Window;
}

namespace peltrix::library {

struct MapNameRequest {
  std::string title;         // "New mind map", "Rename map"
  std::string confirmLabel;  // "Create", "Rename"
  std::string initialText;
};

// Shows the dialog over `parent`; `done` gets the trimmed name, or nothing
// when the user cancels.
void showMapNameDialog(Gtk::Window* parent, const MapNameRequest& request,
                       std::function<void(std::optional<std::string>)> done);

}  // namespace peltrix::library
