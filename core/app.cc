/*
 * Builds the window's root: a Gtk::Stack of owned screens with a snack bar laid over it, and one
 * CSS provider installed for the whole default screen. The theme is worked out from the chosen
 * mode and the desktop's dark preference. It then becomes a tonal colour scheme, which is either
 * set at once or blended in over 200 ms by a timeout. Each step reinstalls the stylesheet and
 * calls the scheme listeners. screens_ owns every pushed widget, while the stack only shows them.
 * Each stack child is named after the screen and its depth.
 */
#include "core/app.h"

#include <gdkmm/screen.h>
#include <gio/gio.h>
#include <glibmm/main.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include <chrono>

#include "core/theme/gtk_css.h"
#include "core/ui/snack_bar.h"

namespace peltrix::app {
namespace {

// Length of a theme blend; ticks every 16 ms give about a dozen frames before t reaches 1.
constexpr int kThemeAnimationMs = 200;
constexpr int kFrameMs = 16;

}  // namespace

// The stack is added as the overlay's main child before the snack bar, so the bar is drawn above
// every screen.
App::App(platform::ServiceRegistry& services)
    : services_(services), css_(Gtk::CssProvider::create()) {
  set_name("app_root");
  stack_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  stack_.set_transition_duration(180);
  add(stack_);
  snackBar_ = std::make_unique<ui::SnackBar>();
  add_overlay(*snackBar_);
  // With pass-through, clicks on the bar's area reach the screen underneath.
  set_overlay_pass_through(*snackBar_, true);
  // The provider applies to every widget on the default screen, not only to this one's children;
  // the destructor removes it again.
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css_,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Follow the desktop when the theme mode is "system".
  Gtk::Settings::get_default()
      ->property_gtk_application_prefer_dark_theme()
      .signal_changed()
      .connect([this] {
        // With an explicit light or dark mode, desktop changes are ignored.
        if (themeMode_ == theme::ThemeMode::system) applyTheme(true);
      });
  // The first scheme is set without animation, so the window never shows a blend from the
  // default-constructed scheme.
  applyTheme(false);
  show_all();
}

App::~App() {
  // Stops a running blend, whose timeout captures this and would otherwise run on a destroyed
  // object.
  animation_.disconnect();
  Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), css_);
}

// Every existing screen, home included, is removed from the stack and destroyed before the factory
// builds the new home, which becomes depth 1.
void App::setHome(HomeFactory factory) {
  home_ = std::move(factory);
  for (auto& screen : screens_) stack_.remove(*screen);
  screens_.clear();
  push(home_(*this), "home");
}

void App::push(std::unique_ptr<Gtk::Widget> screen, const std::string& name, bool slide) {
  Gtk::Widget& widget = *screen;
  screens_.push_back(std::move(screen));
  // The depth suffix keeps names unique: pushing "editor" twice over home gives "editor#2" and
  // "editor#3". A popped child leaves the stack before its number can be reused.
  const std::string child = name + "#" + std::to_string(screens_.size());
  stack_.add(widget, child);
  // A GTK stack only makes a shown child visible, so the new screen is shown before it is
  // selected.
  widget.show();
  if (slide) {
    stack_.set_visible_child(widget);
  } else {
    // Selecting by name lets the transition be overridden to none for this switch only.
    stack_.set_visible_child(child, Gtk::STACK_TRANSITION_TYPE_NONE);
  }
}

void App::pop() {
  // Home is never popped; with zero or one screen this does nothing.
  if (screens_.size() <= 1) return;
  std::unique_ptr<Gtk::Widget> top = std::move(screens_.back());
  screens_.pop_back();
  // The screen below is selected before the top one leaves the stack, so the stack does not pick
  // some other child in between.
  stack_.set_visible_child(*screens_.back());
  stack_.remove(*top);
  // The popped screen may be the one whose handler called pop(): free it after the
  // handler has returned.
  Glib::signal_idle().connect_once([gone = std::shared_ptr<Gtk::Widget>(std::move(top))] {});
}

// Each pop defers its own deletion, so all dropped screens are freed on the next idle pass.
void App::popToHome() {
  while (screens_.size() > 1) pop();
}

void App::showSnackBar(const std::string& text, unsigned seconds) {
  snackBar_->show(text, seconds);
}

void App::setThemeMode(theme::ThemeMode mode) {
  // Setting the same mode again does not restart the theme or animate.
  if (mode == themeMode_) return;
  themeMode_ = mode;
  applyTheme(true);
}

void App::setTextScaleMultiplier(double multiplier) {
  // Zero, negative and NaN multipliers are ignored, and so is an unchanged value.
  if (!(multiplier > 0) || multiplier == textScale_) return;  // rejects NaN too
  textScale_ = multiplier;
  // Only the stylesheet is rebuilt, with whatever scheme is current, even one part-way through a
  // blend; listeners are not called.
  installCss(scheme_);
}

bool App::desktopPrefersDark() const {
  // The GTK setting wins when it asks for dark; otherwise the desktop's colour scheme decides.
  if (Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value()) {
    return true;
  }
  // GNOME and others publish the preference as the interface colour scheme.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // g_settings_new aborts on a schema that is not installed, so the schema is looked up first and
  // a missing one counts as light.
  if (!source) return false;
  GSettingsSchema* schema =
      g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return false;
  bool dark = false;
  // Older versions of the schema have no "color-scheme" key.
  if (g_settings_schema_has_key(schema, "color-scheme")) {
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    gchar* value = g_settings_get_string(settings, "color-scheme");
    // Only "prefer-dark" counts; any other value, or a null string, means light.
    dark = value && std::string(value) == "prefer-dark";
    g_free(value);
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return dark;
}

void App::applyTheme(bool animate) {
  const theme::Brightness brightness = theme::resolveBrightness(themeMode_, desktopPrefersDark());
  const theme::ColorScheme target = theme::ColorScheme::tonalSpot(theme::kSeedColor, brightness);
  // A new target cancels any blend in progress. The next blend starts from scheme_ as it stands,
  // possibly a mid-blend mix, so colours never jump back.
  animation_.disconnect();
  // Without animation, or when the target already holds, the scheme is set and listeners are
  // called once.
  if (!animate || target == scheme_) {
    scheme_ = target;
    installCss(scheme_);
    for (auto& listener : schemeListeners_) listener(scheme_);
    return;
  }
  const theme::ColorScheme from = scheme_;
  const auto start = std::chrono::steady_clock::now();
  animation_ = Glib::signal_timeout().connect(
      [this, from, target, start] {
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // Progress uses real elapsed time, not counted ticks. 100 ms in gives t = 0.5 and a
        // half-way blend; at 200 ms or later the exact target is set and returning false ends the
        // timeout.
        const double t = std::min(1.0, elapsed / kThemeAnimationMs);
        scheme_ = t >= 1.0 ? target : theme::blendSchemes(from, target, t);
        installCss(scheme_);
        for (auto& listener : schemeListeners_) listener(scheme_);
        return t < 1.0;
      },
      kFrameMs);
}

// Font sizes in the stylesheet are in points, which GTK already scales by the desktop's
// text scale; the multiplier applies on top of that.
void App::installCss(const theme::ColorScheme& scheme) {
  try {
    // The text-scale multiplier enters here, so a scale change needs this reinstall to show.
    css_->load_from_data(theme::gtkCss(scheme, textScale_));
  } catch (const Glib::Error&) {
    // A stylesheet error is a programming fault; the GTK log hook records it.
  }
}

}  // namespace peltrix::app
