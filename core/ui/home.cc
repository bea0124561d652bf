#include "core/ui/home.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "core/app.h"

namespace peltrix::app {

std::unique_ptr<Gtk::Widget> makeHome(App&) {
  auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  box->set_name("home");
  box->set_valign(Gtk::ALIGN_CENTER);
  auto* title = Gtk::manage(new Gtk::Label("Peltrix"));
  title->get_style_context()->add_class("display-small");
  auto* subtitle = Gtk::manage(new Gtk::Label("Your mind maps, encrypted on this device."));
  subtitle->get_style_context()->add_class("dim-label");
  box->pack_start(*title, false, false);
  box->pack_start(*subtitle, false, false);
  box->show_all();
  return box;
}

}  // namespace peltrix::app
