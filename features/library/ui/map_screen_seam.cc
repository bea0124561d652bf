#include "features/library/ui/map_screen_seam.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>

#include "core/app.h"
#include "core/ui/app_context.h"
#include "core/ui/widgets.h"

namespace peltrix::library {

namespace {

// Shows the map's title with a way back, until the map screen takes this
// place.
std::unique_ptr<Gtk::Widget> titleOnlyScreen(app::App& app, const MapRef& map) {
  auto screen = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  screen->set_name("map_screen");
  auto* bar = Gtk::manage(new Gtk::HeaderBar());
  bar->get_style_context()->add_class("app-bar");
  auto* back = Gtk::manage(new Gtk::Button());
  back->set_name("map_screen_back");
  back->set_tooltip_text("Back");
  back->add(*ui::makeIcon(ui::icon::kArrowBack, 22));
  back->signal_clicked().connect([&app] { app.pop(); });
  bar->pack_start(*back);
  auto* title = Gtk::manage(new Gtk::Label(map.title));
  title->set_name("map_screen_title");
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  title->get_style_context()->add_class("title-large");
  bar->pack_start(*title);
  screen->pack_start(*bar, false, false);
  auto* body = Gtk::manage(new Gtk::Label(map.title));
  body->get_style_context()->add_class("headline-small");
  body->get_style_context()->add_class("dim-label");
  screen->pack_start(*body, true, true);
  screen->show_all();
  return screen;
}

}  // namespace

void openMapScreen(app::AppContext& context, const MapRef& map) {
  context.app().push(titleOnlyScreen(context.app(), map), "map");
}

}  // namespace peltrix::library
