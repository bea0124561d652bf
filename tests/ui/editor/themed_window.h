// The application's theme for tests that show widgets without the root
// screen (which installs it in the program): the widgets' colours are the
// theme's named colours.
#pragma once

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "core/theme/color_scheme.h"
#include "core/theme/gtk_css.h"

namespace peltrix::editor::testing {

class AppTheme {
 public:
  explicit AppTheme(theme::Brightness brightness = theme::Brightness::light)
      : css_(Gtk::CssProvider::create()) {
    css_->load_from_data(
        theme::gtkCss(theme::ColorScheme::tonalSpot(theme::kSeedColor, brightness), 1.0));
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css_,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  ~AppTheme() { Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), css_); }
  AppTheme(const AppTheme&) = delete;
  AppTheme& operator=(const AppTheme&) = delete;

 private:
  Glib::RefPtr<Gtk::CssProvider> css_;
};

}  // namespace peltrix::editor::testing
