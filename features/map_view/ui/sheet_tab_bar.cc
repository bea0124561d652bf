/*
 * Shows one clickable chip per sheet in a row that scrolls sideways. setSheets rebuilds the chips
 * only when the sheet list differs, then marks the chosen chip. A click passes the chip's index to
 * onSelect_.
 */
#include "features/map_view/ui/sheet_tab_bar.h"

#include <gtkmm/label.h>

#include "core/util/text.h"
#include "core/ui/widgets.h"
#include "features/map_view/ui/map_screen_css.h"

namespace peltrix::ui {

SheetTabBar::SheetTabBar() : row_(Gtk::ORIENTATION_HORIZONTAL, 0) {
  installMapScreenCss();
  set_name("sheet_tab_bar");
  get_style_context()->add_class("sheet-tab-bar");
  set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  // The 40 pixel height matches the min-height in the sheet-tab-bar rule.
  set_size_request(-1, 40);
  row_.get_style_context()->add_class("sheet-tabs");
  add(row_);
}

void SheetTabBar::setSheets(const std::vector<models::Sheet>& sheets, int selected) {
  // Comparing the lists by value means a list that has not changed keeps its existing chips and
  // only updates which one is marked.
  if (sheets != sheets_) {
    sheets_ = sheets;
    // Deleting a managed child also takes it out of the row.
    for (Gtk::Button* chip : chips_) delete chip;
    chips_.clear();
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
      auto* chip = Gtk::manage(new Gtk::Button());
      chip->set_name("sheet_chip");
      chip->get_style_context()->add_class("sheet-chip");
      chip->set_tooltip_text(sheets_[i].title);
      // A sheet without a title is still announced as something.
      setAccessibleName(*chip, util::isBlank(sheets_[i].title) ? "Sheet " + std::to_string(i + 1)
                                                               : sheets_[i].title);
      auto* label = Gtk::manage(new Gtk::Label(sheets_[i].title));
      label->set_ellipsize(Pango::ELLIPSIZE_END);
      label->set_max_width_chars(28);
      chip->add(*label);
      // The index is captured by value, and it stays correct because any change to the list
      // rebuilds every chip.
      chip->signal_clicked().connect([this, index = static_cast<int>(i)] {
        if (onSelect_) onSelect_(index);
      });
      // Widgets added after the row is already shown stay hidden until they are shown, so each new
      // chip needs this call.
      chip->show_all();
      row_.pack_start(*chip, false, false);
      chips_.push_back(chip);
    }
  }
  // An index outside the chips, such as -1, leaves every chip unmarked.
  markSelected(selected);
}

void SheetTabBar::markSelected(int selected) {
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    auto style = chips_[i]->get_style_context();
    if (static_cast<int>(i) == selected) {
      style->add_class("selected");
    } else {
      style->remove_class("selected");
    }
  }
}

}  // namespace peltrix::ui
