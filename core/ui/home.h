// The root's home screen. It is the seam where the encryption gate sits: until the
// session is unlocked it shows the session's screens, then the unlocked application.
#pragma once

#include <gtkmm/widget.h>

#include <memory>

namespace peltrix::app {

class App;

std::unique_ptr<Gtk::Widget> makeHome(App& app);

}  // namespace peltrix::app
