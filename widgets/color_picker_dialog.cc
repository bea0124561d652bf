/*
 * Shows a colour picker: a grid of palette tiles, each a button holding a round Swatch, then a
 * preview swatch and a selectable text label for the current colour. A shared PickerState holds
 * the current colour and pointers to those widgets. Each tile click sets the colour and calls
 * show() to redraw every tile's mark, the preview and the text. The response handler turns the
 * button pressed into a result for the caller's callback.
 */
#include "widgets/color_picker_dialog.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/grid.h>

#include <cctype>
#include <memory>
#include <vector>

#include "core/ui/widgets.h"
#include "features/editor/ui/editor_css.h"

namespace peltrix::ui {

namespace {

// Tile i goes to column i % 5 and row i / 5, so tile 7 sits at column 2, row 1.
constexpr int kColumns = 5;

// Lowercases the name and turns spaces into underscores, so "Dark Blue" gives "dark_blue". The
// unsigned char cast keeps tolower defined for bytes above 127.
std::string widgetSuffix(std::string_view name) {
  std::string out;
  for (char c : name) {
    out += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Colour channels run 0–255, and Cairo takes 0–1, so each channel is divided by 255.
void setSource(const Cairo::RefPtr<Cairo::Context>& cr, const models::Color& color) {
  cr->set_source_rgb(color.red / 255.0, color.green / 255.0, color.blue / 255.0);
}

// A round swatch; the picked one carries a ring and a check mark.
class Swatch : public Gtk::DrawingArea {
 public:
  Swatch(models::Color color, int size) : color_(color) { set_size_request(size, size); }
  void setColor(models::Color color) {
    color_ = color;
    queue_draw();
  }
  void setPicked(bool picked) {
    picked_ = picked;
    queue_draw();
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width();
    const double h = get_allocated_height();
    // Leaves a 2 px margin for the outline, so a 36 px tile gives r = 16.
    const double r = std::min(w, h) / 2 - 2;
    cr->arc(w / 2, h / 2, r, 0, 2 * M_PI);
    setSource(cr, color_);
    // fill_preserve keeps the circle path so the faint outline strokes the same circle.
    cr->fill_preserve();
    cr->set_source_rgba(0, 0, 0, 0.2);
    cr->set_line_width(1);
    cr->stroke();
    // Unpicked swatches stop after the outline and get no check mark.
    if (!picked_) return true;
    // White on dark colours, black on light ones.
    const double luma = 0.299 * color_.red + 0.587 * color_.green + 0.114 * color_.blue;
    // With weighted luma above 150 the ink is black, otherwise white. Yellow (255,255,0) gives
    // about 226 and black ink, while pure blue gives about 29 and white ink.
    const double ink = luma > 150 ? 0.0 : 1.0;
    cr->set_source_rgb(ink, ink, ink);
    cr->set_line_width(2.5);
    // The check mark's three points scale with r, so it fits any swatch size.
    cr->move_to(w / 2 - r * 0.45, h / 2);
    cr->line_to(w / 2 - r * 0.1, h / 2 + r * 0.35);
    cr->line_to(w / 2 + r * 0.5, h / 2 - r * 0.35);
    cr->stroke();
    return true;
  }

 private:
  models::Color color_;
  bool picked_ = false;
};

// Held by shared_ptr so the tile click handlers and the response handler share one state that
// lives as long as they do.
struct PickerState {
  models::Color current;
  std::vector<std::pair<Gtk::Button*, Swatch*>> tiles;
  Swatch* preview = nullptr;
  Gtk::Label* value = nullptr;

  // Assumes tiles[i] was built from palette[i]. If current matches no palette entry, no tile is
  // marked. preview and value must be set before this is called.
  void show() {
    const auto& palette = editor::pickerPalette();
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const bool picked = palette[i].color == current;
      tiles[i].second->setPicked(picked);
      auto style = tiles[i].first->get_style_context();
      if (picked) {
        style->add_class("selected");
      } else {
        style->remove_class("selected");
      }
    }
    preview->setColor(current);
    value->set_text(editor::pickerColorText(current));
  }
};

}  // namespace

void showColorPickerDialog(Gtk::Window* parent, const std::string& current,
                           const std::string& label, ColorPickerAnswer answer) {
  editor::installEditorCss();
  auto* dialog = new MaterialDialog(parent, "color_picker_dialog", label + " color");
  auto state = std::make_shared<PickerState>();
  state->current = editor::pickerInitialColor(current);

  auto* grid = Gtk::manage(new Gtk::Grid());
  grid->set_name("color_picker_grid");
  grid->set_row_spacing(8);
  grid->set_column_spacing(8);
  grid->set_halign(Gtk::ALIGN_CENTER);
  const auto& palette = editor::pickerPalette();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    auto* tile = Gtk::manage(new Gtk::Button());
    tile->set_name("color_picker_tile_" + widgetSuffix(palette[i].name));
    tile->get_style_context()->add_class("color-tile");
    tile->set_relief(Gtk::RELIEF_NONE);
    tile->set_tooltip_text(std::string(palette[i].name) + " " +
                           editor::pickerColorText(palette[i].color));
    setAccessibleName(*tile, std::string(palette[i].name));
    auto* swatch = Gtk::manage(new Swatch(palette[i].color, 36));
    tile->add(*swatch);
    // Each handler captures its own tile's colour by value.
    tile->signal_clicked().connect([state, color = palette[i].color] {
      state->current = color;
      state->show();
    });
    state->tiles.emplace_back(tile, swatch);
    grid->attach(*tile, static_cast<int>(i) % kColumns, static_cast<int>(i) / kColumns);
  }
  dialog->body().pack_start(*grid, false, false);

  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
  state->preview = Gtk::manage(new Swatch(state->current, 28));
  state->preview->set_name("color_picker_preview");
  state->value = Gtk::manage(new Gtk::Label());
  state->value->set_name("color_picker_value");
  state->value->get_style_context()->add_class("color-row-value");
  state->value->set_selectable(true);
  row->pack_start(*state->preview, false, false);
  row->pack_start(*state->value, false, false);
  dialog->body().pack_start(*row, false, false);
  // The first refresh marks the starting colour, and it runs only after preview and value exist.
  state->show();

  dialog->addAction("Default", Gtk::RESPONSE_REJECT, "color_picker_default");
  dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, "color_picker_cancel");
  Gtk::Button* apply = dialog->addAction("Apply", Gtk::RESPONSE_APPLY, "color_picker_apply");
  apply->get_style_context()->add_class("suggested-action");
  // Apply sends the current colour as text, and Default sends reset with no colour. Any other
  // response, including Cancel, sends a default-constructed result.
  dialog->onResponse([answer = std::move(answer), state](int response) {
    editor::ColorPickerDialogResult result;
    if (response == Gtk::RESPONSE_APPLY) {
      result.action = editor::ColorPickerDialogAction::apply;
      result.color = editor::pickerColorText(state->current);
    } else if (response == Gtk::RESPONSE_REJECT) {
      result.action = editor::ColorPickerDialogAction::reset;
    }
    if (answer) answer(result);
    return true;
  });
  dialog->present();
}

}  // namespace peltrix::ui
