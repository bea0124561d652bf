// The floating notice over the canvas while a sheet has AI changes that the
// user has neither kept nor undone.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <cstddef>
#include <functional>
#include <string>

namespace peltrix::ui {

// "1 AI change — keep or undo?", "3 AI changes — keep or undo?".
std::string aiChangesText(std::size_t count);

class AiChangesBanner : public Gtk::Box {
 public:
  AiChangesBanner();

  // Shown only for a positive count.
  void setCount(std::size_t count);
  Gtk::Button& keepButton() { return keep_; }
  Gtk::Button& undoButton() { return undo_; }
  const Gtk::Label& text() const { return text_; }

 private:
  Gtk::Label wand_;
  Gtk::Label text_;
  Gtk::Button keep_;
  Gtk::Button undo_;
};

}  // namespace peltrix::ui
