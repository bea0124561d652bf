// The row of sheet chips above the canvas, shown for maps with two or more
// sheets: one chip per sheet in sheet order, the selected one filled.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <vector>

#include "core/models/mindmap_support.h"

namespace peltrix::ui {

class SheetTabBar : public Gtk::ScrolledWindow {
 public:
  SheetTabBar();

  // Rebuilds the chips when the sheets changed; marks `selected`.
  void setSheets(const std::vector<models::Sheet>& sheets, int selected);
  // Told the index of a tapped chip.
  void onSelect(std::function<void(int)> handler) { onSelect_ = std::move(handler); }

  const std::vector<Gtk::Button*>& chips() const { return chips_; }

 private:
  void markSelected(int selected);

  Gtk::Box row_;
  std::vector<models::Sheet> sheets_;
  std::vector<Gtk::Button*> chips_;
  std::function<void(int)> onSelect_;
};

}  // namespace peltrix::ui
