/*
 * Implements the icon picker: the offered names, their labels, the IconSelection rules and the
 * dialog. The dialog holds a shared Picker with the selection and the summary, chip box and tile
 * widgets; each tap toggles a name in the selection and then refresh() rewrites the summary,
 * rebuilds the selected-icon chips and updates every tile's highlight and sensitivity. The
 * response handler reads the selection from the same Picker and passes it to the answer only on
 * "Done".
 */
#include "features/map_view/ui/dialogs/icon_picker_dialog.h"

#include <gdkmm/screen.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/ui/widgets.h"
#include "features/map_view/painting/icon_glyphs.h"
#include "features/map_view/ui/map_screen_css.h"

namespace peltrix::ui {

const std::vector<std::string>& pickerIconNames() {
  // Twenty-two names laid out five to a row, so the grid has five rows and the last holds two
  // tiles.
  static const std::vector<std::string> names{
      "checkmark",  "important",  "warning",    "help",       "idea",       "flag",
      "star",       "bookmark",   "link",       "coffee",     "thumbs_up",  "thumbs_down",
      "stop",       "priority_1", "priority_2", "priority_3", "priority_4", "priority_5",
      "priority_6", "priority_7", "priority_8", "priority_9"};
  return names;
}

std::string iconLabel(std::string_view name) {
  std::string label(name);
  // Only the first character is capitalised after underscores become spaces, so "thumbs_up" gives
  // "Thumbs up".
  std::replace(label.begin(), label.end(), '_', ' ');
  if (!label.empty()) {
    // The char goes through unsigned char because std::toupper is undefined for negative values
    // other than EOF.
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  }
  return label;
}

std::string iconShortLabel(std::string_view name) {
  constexpr std::string_view kPriority = "priority_";
  // "priority_3" gives "P3" from whatever follows the prefix.
  if (name.starts_with(kPriority)) return "P" + std::string(name.substr(kPriority.size()));
  const std::string label = iconLabel(name);
  // With no space find returns npos and substr keeps the whole label, so "coffee" gives "Coffee".
  return label.substr(0, label.find(' '));
}

// Removal is always possible, even for names outside the offered set or beyond the limit; only
// adding is refused when full.
bool IconSelection::toggle(const std::string& name) {
  if (const auto it = std::find(icons_.begin(), icons_.end(), name); it != icons_.end()) {
    // Only the first match is erased, so a name listed twice in an imported selection needs two
    // taps to go.
    icons_.erase(it);
    return true;
  }
  // With seven imported icons the selection stays full and taps on unchosen tiles do nothing until
  // it drops below five.
  if (full()) return false;
  icons_.push_back(name);
  return true;
}

bool IconSelection::contains(const std::string& name) const {
  return std::find(icons_.begin(), icons_.end(), name) != icons_.end();
}

namespace {

constexpr int kMaxWidth = 420;
constexpr int kColumns = 5;

// The icon as the canvas draws it: a glyph, or for priorities an outlined
// circle with the number inside.
Gtk::Widget* makeGlyph(const std::string& name, int size) {
  // A name's glyph carries a priority number only for the priority icons; other names are drawn
  // from the glyph alone.
  const painting::IconGlyph glyph = painting::iconGlyph(name);
  char buffer[5];
  auto* icon = Gtk::manage(new Gtk::Label(std::string(painting::utf8Of(glyph.codePoint, buffer))));
  icon->get_style_context()->add_class("picker-glyph");
  // The size is in pixels, so a tile's 26 and a chip's 18 match the glyph box the canvas uses.
  icon->override_font(Pango::FontDescription("Material Icons " + std::to_string(size) + "px"));
  // Priority icons get the number on top in a bold font at half the size, passing clicks through
  // to the tile.
  if (!glyph.priority) return icon;
  auto* overlay = Gtk::manage(new Gtk::Overlay());
  overlay->add(*icon);
  auto* number = Gtk::manage(new Gtk::Label(std::to_string(*glyph.priority)));
  number->get_style_context()->add_class("picker-priority");
  number->override_font(Pango::FontDescription("Sans Bold " + std::to_string(size / 2) + "px"));
  overlay->add_overlay(*number);
  overlay->set_overlay_pass_through(*number, true);
  return overlay;
}

// Shared ownership lets the tile handlers and the response handler keep the picker alive, while
// chip handlers hold only a weak reference because the chips are rebuilt on every refresh.
struct Picker : std::enable_shared_from_this<Picker> {
  explicit Picker(IconSelection s) : selection(std::move(s)) {}
  IconSelection selection;
  Gtk::Label* summary = nullptr;
  Gtk::FlowBox* chips = nullptr;
  std::vector<std::pair<std::string, Gtk::Button*>> tiles;

  // Must run after any change to the selection; it relies on summary, chips and tiles being set
  // first.
  void refresh() {
    const auto& icons = selection.icons();
    if (icons.empty()) {
      summary->set_text("No icons — tap below to add (max 5)");
    } else {
      summary->set_text("Selected (" + std::to_string(icons.size()) + "/" +
                        std::to_string(kMaxNodeIcons) + ") — tap to remove:");
    }
    // Deleting a managed child also takes it out of the box.
    for (Gtk::Widget* child : chips->get_children()) delete child;
    // The chip box is hidden when there is nothing selected, so it takes no space.
    chips->set_visible(!icons.empty());
    for (const std::string& name : icons) {
      auto* chip = Gtk::manage(new Gtk::Button());
      chip->set_name("icon_picker_chip_" + name);
      chip->get_style_context()->add_class("chip");
      chip->get_style_context()->add_class("icon-chip");
      chip->set_tooltip_text("Remove " + iconLabel(name));
      setAccessibleName(*chip, "Remove " + iconLabel(name));
      auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
      row->pack_start(*makeGlyph(name, 18), false, false);
      row->pack_start(*Gtk::manage(new Gtk::Label(iconLabel(name))), false, false);
      chip->add(*row);
      // The handler holds a weak reference, so a tap after the dialog has gone does nothing.
      chip->signal_clicked().connect([self = weak_from_this(), name] {
        // Freeing the chip from its own handler is not safe: defer.
        Glib::signal_idle().connect_once([self, name] {
          // A chip is always a selected name, so toggle removes it and the chips are rebuilt.
          if (auto picker = self.lock(); picker && picker->selection.toggle(name)) {
            picker->refresh();
          }
        });
      });
      chip->show_all();
      auto* wrapper = Gtk::manage(new Gtk::FlowBoxChild());
      wrapper->set_can_focus(false);
      wrapper->add(*chip);
      wrapper->show();
      chips->add(*wrapper);
    }
    const bool full = selection.full();
    for (auto& [name, tile] : tiles) {
      const bool chosen = selection.contains(name);
      auto style = tile->get_style_context();
      if (chosen) {
        style->add_class("selected");
      } else {
        style->remove_class("selected");
      }
      // Chosen tiles stay sensitive so they can be removed; unchosen ones are greyed out while the
      // selection is full.
      tile->set_sensitive(chosen || !full);
    }
  }
};

}  // namespace

void showIconPickerDialog(Gtk::Window* parent, std::vector<std::string> icons, IconsAnswer answer) {
  installMapScreenCss();
  auto* dialog = new MaterialDialog(parent, "icon_picker_dialog", "Node Icons");
  dialog->set_default_size(kMaxWidth, -1);
  dialog->get_style_context()->add_class("icon-picker");
  auto picker = std::make_shared<Picker>(IconSelection(std::move(icons)));

  // The heading shares its row with a close button.
  Gtk::Label& heading = dialog->heading();
  // The heading is taken out of its box and packed into a new row with the close button, which is
  // moved back to the top.
  auto* content = dynamic_cast<Gtk::Box*>(heading.get_parent());
  auto* headRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  content->remove(heading);
  headRow->pack_start(heading, true, true);
  auto* close = Gtk::manage(new Gtk::Button());
  close->set_name("icon_picker_dialog_close");
  close->set_tooltip_text("Close");
  setAccessibleName(*close, "Close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->get_style_context()->add_class("circular");
  // The close glyph is a code point of the icon font used by makeIcon.
  close->add(*makeIcon(0xE5CD, 20));  // close
  close->signal_clicked().connect([dialog] { dialog->response(Gtk::RESPONSE_CLOSE); });
  headRow->pack_end(*close, false, false);
  content->pack_start(*headRow, false, false);
  content->reorder_child(*headRow, 0);

  picker->summary = Gtk::manage(new Gtk::Label());
  picker->summary->set_name("icon_picker_summary");
  picker->summary->set_xalign(0);
  picker->summary->get_style_context()->add_class("body-medium");
  picker->summary->get_style_context()->add_class("dim-label");
  dialog->body().pack_start(*picker->summary, false, false);
  picker->chips = Gtk::manage(new Gtk::FlowBox());
  picker->chips->set_name("icon_picker_selected");
  picker->chips->set_selection_mode(Gtk::SELECTION_NONE);
  picker->chips->set_max_children_per_line(5);
  picker->chips->set_column_spacing(6);
  picker->chips->set_row_spacing(6);
  picker->chips->set_homogeneous(false);
  dialog->body().pack_start(*picker->chips, false, false);

  auto* grid = Gtk::manage(new Gtk::Grid());
  grid->set_name("icon_picker_grid");
  grid->set_row_spacing(8);
  grid->set_column_spacing(8);
  grid->set_column_homogeneous(true);
  int index = 0;
  for (const std::string& name : pickerIconNames()) {
    auto* tile = Gtk::manage(new Gtk::Button());
    tile->set_name("icon_tile_" + name);
    tile->set_tooltip_text(iconLabel(name));
    setAccessibleName(*tile, iconLabel(name));
    tile->get_style_context()->add_class("icon-tile");
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    column->pack_start(*makeGlyph(name, 26), false, false);
    auto* label = Gtk::manage(new Gtk::Label(iconShortLabel(name)));
    label->get_style_context()->add_class("label-small");
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    column->pack_start(*label, false, false);
    tile->add(*column);
    tile->signal_clicked().connect([picker, name] {
      if (picker->selection.toggle(name)) picker->refresh();
    });
    // Row-major placement: index 13 goes to column 3 of row 2.
    grid->attach(*tile, index % kColumns, index / kColumns);
    picker->tiles.emplace_back(name, tile);
    ++index;
  }
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->add(*grid);
  // Without a parent window a screen of 720 pixels is assumed.
  const int screenHeight = parent ? parent->get_screen()->get_height() : 720;
  // The whole window stays within 360..600 (and three quarters of the screen);
  // the grid gets what the heading, selection and buttons leave.
  const int windowHeight = std::clamp(static_cast<int>(screenHeight * 0.75), 360, 600);
  scroller->set_propagate_natural_height(true);
  // A 1080-pixel screen gives 810, clamped to 600, leaving the grid 400; a 600-pixel screen gives
  // 450 and a grid of 250; at the smallest window of 360 the grid gets 160.
  scroller->set_max_content_height(std::max(windowHeight - 200, 160));
  dialog->body().pack_start(*scroller, false, false);

  dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, "icon_picker_dialog_cancel");
  Gtk::Button* done = dialog->addAction("Done", Gtk::RESPONSE_OK, "icon_picker_dialog_done");
  done->get_style_context()->add_class("suggested-action");
  dialog->onResponse([answer = std::move(answer), picker](int response) {
    std::optional<std::vector<std::string>> result;
    // Only "Done" yields a value; "Cancel", the close button and closing the window answer none.
    if (response == Gtk::RESPONSE_OK) result = picker->selection.icons();
    if (answer) answer(std::move(result));
    return true;
  });
  dialog->present();
  // The first refresh fills the summary, chips and tile states for the node's current icons.
  picker->refresh();
}

}  // namespace peltrix::ui
