#include "core/ui/snack_bar.h"

#include <glibmm/main.h>

namespace peltrix::ui {

SnackBar::SnackBar() {
  set_name("snack_bar");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_END);
  set_margin_bottom(24);
  set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
  set_transition_duration(150);
  box_.get_style_context()->add_class("snackbar");
  label_.set_name("snack_bar_text");
  label_.set_line_wrap(true);
  label_.set_max_width_chars(80);
  label_.set_xalign(0);
  box_.pack_start(label_, true, true);
  add(box_);
  show_all_children();
  set_reveal_child(false);
  // A hidden notice must not swallow clicks meant for the screen below.
  set_no_show_all(false);
}

// The hide timer points at this notice: it must not outlive it.
SnackBar::~SnackBar() {
  timer_.disconnect();
}

void SnackBar::show(const std::string& text, unsigned seconds) {
  timer_.disconnect();
  label_.set_text(text);
  Gtk::Revealer::show();
  set_reveal_child(true);
  timer_ = Glib::signal_timeout().connect_seconds(
      [this] {
        dismiss();
        return false;
      },
      seconds);
}

void SnackBar::dismiss() {
  timer_.disconnect();
  set_reveal_child(false);
}

}  // namespace peltrix::ui
