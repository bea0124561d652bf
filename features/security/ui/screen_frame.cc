/*
 * Builds the frame shared by the session screens: a scrolled window that scrolls only vertically
 * and holds a centred, width-limited column with fixed margins. It also provides a helper for
 * left-aligned wrapping labels.
 */
#include "features/security/ui/screen_frame.h"

#include <gtkmm/label.h>

namespace peltrix::security {

ScreenFrame::ScreenFrame(const std::string& name, int maxWidth)
    : clamp_(maxWidth), column_(Gtk::ORIENTATION_VERTICAL, 16) {
  set_name(name);
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_hexpand(true);
  set_vexpand(true);
  get_style_context()->add_class("session-screen");
  column_.set_margin_top(40);
  column_.set_margin_bottom(40);
  column_.set_margin_start(24);
  column_.set_margin_end(24);
  clamp_.add(column_);
  clamp_.set_valign(Gtk::ALIGN_CENTER);
  add(clamp_);
  // This shows only what exists now, so children that a derived screen packs after this
  // constructor stay hidden until they are shown themselves.
  show_all();
}

Gtk::Label* wrappedLabel(const std::string& text, const std::string& styleClass) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_xalign(0);
  label->set_max_width_chars(1);  // let the column, not the text, decide the width
  if (!styleClass.empty()) label->get_style_context()->add_class(styleClass);
  return label;
}

}  // namespace peltrix::security
