// The application's theme on real buttons: a filled button that cannot be
// pressed looks like every other disabled button, not like an enabled one.
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/dialog.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/settings.h>

#include <memory>
#include <string>
#include <vector>

#include "core/theme/color_scheme.h"
#include "core/theme/gtk_css.h"
#include "support/ui/ui_harness.h"

namespace peltrix::ui {
namespace {

// Reads the computed background colour for the widget's current state flags and returns it as text
// from gdk_rgba_to_string, or an empty string when no colour comes back; comparing these strings
// is how the test compares colours.
std::string backgroundOf(Gtk::Widget& widget) {
  GdkRGBA* colour = nullptr;
  GtkStyleContext* context = widget.get_style_context()->gobj();
  // Passing the context's own state means that after set_sensitive(false) the read reflects the
  // insensitive rules rather than the normal ones.
  gtk_style_context_get(context, gtk_style_context_get_state(context), "background-color", &colour,
                        nullptr);
  std::string text = colour ? gdk_rgba_to_string(colour) : "";
  // The colour comes back as a boxed copy, so it is freed once its text form is taken.
  if (colour) gdk_rgba_free(colour);
  return text;
}

TEST(ThemeButtons, DisabledFilledButtonsLookDisabledInBothThemes) {
  peltrix::testing::ensureGtk();
  // Read the colours the state settles on, not a frame of the transition.
  const bool animations = Gtk::Settings::get_default()->property_gtk_enable_animations();
  // The old setting is kept in the local above and written back after both passes.
  Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
  // Each pass loads the generated CSS for one brightness at application priority and removes it
  // before the next pass, so the dark pass is not also styled by the light rules.
  for (const auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        theme::gtkCss(theme::ColorScheme::tonalSpot(theme::kSeedColor, brightness), 1.0));
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    peltrix::testing::TestWindow window(400, 200);
    Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
    Gtk::HeaderBar header;
    Gtk::Button plain("Plain");
    std::vector<std::unique_ptr<Gtk::Button>> filled;
    // Each button's label is its style class, so a failed expectation names the class through
    // get_label.
    for (const char* styleClass : {"filled", "suggested-action", "destructive-action"}) {
      filled.push_back(std::make_unique<Gtk::Button>(styleClass));
      filled.back()->get_style_context()->add_class(styleClass);
      box.pack_start(*filled.back(), false, false);
    }
    // A suggested-action button inside a header bar is checked as well, since header bar rules can
    // style it apart from the buttons in the box.
    Gtk::Button inHeader("Save");
    inHeader.get_style_context()->add_class("suggested-action");
    header.pack_end(inHeader);
    box.pack_start(header, false, false);
    box.pack_start(plain, false, false);
    window.setContent(box);
    window.window().show_all();
    // Gives the main loop time to map the window and apply the styles before any colour is read.
    peltrix::testing::runFor(std::chrono::milliseconds(50));

    // The plain button, once insensitive, gives the reference colour that every disabled filled
    // button must match.
    plain.set_sensitive(false);
    peltrix::testing::runFor(std::chrono::milliseconds(50));
    const std::string disabled = backgroundOf(plain);
    std::vector<Gtk::Button*> all;
    for (auto& button : filled) all.push_back(button.get());
    all.push_back(&inHeader);
    for (Gtk::Button* button : all) {
      // The enabled colour is read before disabling, so each button must both change colour and
      // end up equal to the plain disabled one.
      const std::string enabled = backgroundOf(*button);
      button->set_sensitive(false);
      peltrix::testing::runFor(std::chrono::milliseconds(50));
      EXPECT_NE(backgroundOf(*button), enabled) << button->get_label();
      EXPECT_EQ(backgroundOf(*button), disabled) << button->get_label();
    }
    Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), css);
  }
  Gtk::Settings::get_default()->property_gtk_enable_animations() = animations;
}

}  // namespace
}  // namespace peltrix::ui
