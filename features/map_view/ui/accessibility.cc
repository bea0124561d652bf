/*
 * Hides an icon widget from assistive technologies by giving it the redundant role and an empty
 * name.
 */
#include "features/map_view/ui/accessibility.h"

#include <atkmm/object.h>

namespace peltrix::ui {

void markDecorative(Gtk::Widget& widget) {
  auto accessible = widget.get_accessible();
  // Widgets without an accessible object are left as they are.
  if (!accessible) return;
  accessible->set_role(Atk::ROLE_REDUNDANT_OBJECT);
  accessible->set_name("");
}

}  // namespace peltrix::ui
