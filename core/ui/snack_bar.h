// The transient notice shown at the bottom of the window for a few seconds.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <string>

namespace peltrix::ui {

class SnackBar : public Gtk::Revealer {
 public:
  SnackBar();
  ~SnackBar() override;
  // Shows the text, replacing any notice already shown, and hides it after `seconds`.
  void show(const std::string& text, unsigned seconds = 4);
  void dismiss();
  std::string text() const { return label_.get_text(); }
  bool showing() const { return get_reveal_child(); }

 private:
  Gtk::Box box_;
  Gtk::Label label_;
  sigc::connection timer_;
};

}  // namespace peltrix::ui
