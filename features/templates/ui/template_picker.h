// The dialog that lists the starter templates; choosing one hands it to the
// caller, which builds, stores and opens the map.
#pragma once

#include <functional>

#include "features/templates/starter_templates.h"

namespace Gtk {
class Window;
}

namespace peltrix::templates {

class TemplatePicker {
 public:
  // Opens the picker over `parent`; `chosen` is called once if the user picks
  // a template (the picker has closed by then).
  static void show(Gtk::Window* parent, std::function<void(const StarterTemplate&)> chosen);
};

}  // namespace peltrix::templates
