// The root screen: theme and text scale for everything below it, a navigation stack of
// screens, and the transient notice at the bottom of the window. Its home is given by a
// factory, so the encryption gate can take that place.
#pragma once

#include <gtkmm/cssprovider.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/services.h"
#include "core/theme/color_scheme.h"
#include "core/theme/theme_mode.h"

namespace peltrix::ui {
class SnackBar;
}

namespace peltrix::app {

class App : public Gtk::Overlay {
 public:
  using HomeFactory = std::function<std::unique_ptr<Gtk::Widget>(App&)>;

  explicit App(platform::ServiceRegistry& services);
  ~App() override;

  platform::ServiceRegistry& services() { return services_; }

  // Home screen; replaces the whole stack.
  void setHome(HomeFactory factory);
  // Pushes a screen on top of the current one; pop() returns to the one below (never
  // past home). Without `slide` it replaces the view at once.
  void push(std::unique_ptr<Gtk::Widget> screen, const std::string& name, bool slide = true);
  void pop();
  // Drops every screen above home (used when the session locks).
  void popToHome();
  size_t depth() const { return screens_.size(); }
  Gtk::Widget* currentScreen() { return screens_.empty() ? nullptr : screens_.back().get(); }

  // A transient notice at the bottom of the window, for `seconds`.
  void showSnackBar(const std::string& text, unsigned seconds = 4);

  theme::ThemeMode themeMode() const { return themeMode_; }
  void setThemeMode(theme::ThemeMode mode);
  double textScaleMultiplier() const { return textScale_; }
  void setTextScaleMultiplier(double multiplier);
  // The scheme in effect (after resolving "system").
  const theme::ColorScheme& colorScheme() const { return scheme_; }
  // Painters that draw their own colours listen here to repaint on theme change.
  void onSchemeChanged(std::function<void(const theme::ColorScheme&)> listener) {
    schemeListeners_.push_back(std::move(listener));
  }

 private:
  void applyTheme(bool animate);
  void installCss(const theme::ColorScheme& scheme);
  bool desktopPrefersDark() const;

  platform::ServiceRegistry& services_;
  Gtk::Stack stack_;
  std::vector<std::unique_ptr<Gtk::Widget>> screens_;
  std::unique_ptr<ui::SnackBar> snackBar_;
  Glib::RefPtr<Gtk::CssProvider> css_;
  theme::ThemeMode themeMode_ = theme::ThemeMode::system;
  double textScale_ = 1.0;
  theme::ColorScheme scheme_;
  std::vector<std::function<void(const theme::ColorScheme&)>> schemeListeners_;
  sigc::connection animation_;
  HomeFactory home_;
};

}  // namespace peltrix::app
