/*
 * Builds a modal sheet that edits a private copy of one node's style and answers the caller at
 * most once. The constructor sizes and places the sheet against its parent, then the build steps
 * fill the scrolled body section by section, each control's signal handler writing into the
 * working style. sync pushes the working style back into every control and raises a syncing flag
 * so the handlers it triggers change nothing. Colour rows go through the injected picker, whose
 * late answers are dropped once a shared alive flag is cleared. finish hides the sheet, runs the
 * answer and deletes the panel from an idle callback.
 */
#include "features/editor/ui/style_panel.h"

#include <glibmm/main.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/models/enums.h"
#include "core/ui/widgets.h"
#include "features/editor/ui/editor_css.h"
#include "widgets/color_picker_dialog.h"

namespace peltrix::editor {

namespace {

constexpr int kLabelWidth = 100;
constexpr int kSwatchSize = 32;
constexpr double kSwatchRadius = 6;
constexpr int kPanelMaxWidth = 640;
// Fractions of the parent's height for the sheet's initial, minimum and maximum height.
constexpr double kInitialHeight = 0.55;
constexpr double kMinHeight = 0.30;
constexpr double kMaxHeight = 0.90;
constexpr char32_t kBlockedGlyph = 0xE14B;

// Whole values print with no decimals and others with one fixed decimal, so 12.0 gives "12" and
// 10.5 gives "10.5". The 1e-9 tolerance lets a value such as 11.9999999999 still print as "12".
// The text is also the combo-box id, so sync must format values the same way to find the row.
std::string numberLabel(double value) {
  const double whole = std::round(value);
  if (std::abs(value - whole) < 1e-9) return std::to_string(static_cast<long long>(whole));
  char text[32];
  // to_chars writes no terminator and returns the end pointer, so the string is built from that
  // range.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
  return std::string(text, end);
}

// Adds a closed rounded-rectangle sub-path, corner arcs clockwise from the top right, without
// filling or stroking it. The caller draws the path afterwards.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h,
                 double r) {
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

// The colour of a row, or the "blocked" sign when it has none.
class ColorSwatch : public Gtk::DrawingArea {
 public:
  // The swatch asks for a fixed 32 by 32 pixel square.
  ColorSwatch() { set_size_request(kSwatchSize, kSwatchSize); }
  void setColor(const std::optional<std::string>& text) {
    // With no text the swatch holds no colour and draws the blocked sign instead of a fill.
    color_ = text ? models::parseColor(*text) : std::nullopt;
    queue_draw();
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width();
    const double h = get_allocated_height();
    // Inset by half a pixel and shrunk by one so the 1-pixel outline lands on pixel centres inside
    // the allocation. For a 32-pixel swatch the path runs from 0.5 to 31.5.
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, kSwatchRadius);
    if (color_) {
      cr->set_source_rgba(color_->red / 255.0, color_->green / 255.0, color_->blue / 255.0,
                          color_->alpha / 255.0);
      // fill_preserve keeps the path, so the outline stroked below follows the same rounded shape.
      cr->fill_preserve();
    }
    // The outline and sign use the theme's text colour for the widget's current state, at reduced
    // alpha, so they follow the theme.
    const Gdk::RGBA ink = get_style_context()->get_color(get_state_flags());
    cr->set_source_rgba(ink.get_red(), ink.get_green(), ink.get_blue(), 0.35);
    cr->set_line_width(1);
    cr->stroke();
    if (!color_) {
      // The "blocked" sign: a circle with a slash.
      const double r = std::min(w, h) * 0.28;
      // For a 32-pixel swatch the circle radius is 0.28 × 32 ≈ 9 pixels.
      cr->set_source_rgba(ink.get_red(), ink.get_green(), ink.get_blue(), 0.7);
      cr->set_line_width(2);
      cr->arc(w / 2, h / 2, r, 0, 2 * M_PI);
      cr->stroke();
      // The slash runs from lower left to upper right. Its ends sit 0.7·r off centre on each axis,
      // about 0.99·r away, so it just meets the circle.
      cr->move_to(w / 2 - r * 0.7, h / 2 + r * 0.7);
      cr->line_to(w / 2 + r * 0.7, h / 2 - r * 0.7);
      cr->stroke();
    }
    // Returning true stops any further draw handlers for this widget.
    return true;
  }

 private:
  std::optional<models::Color> color_;
};

Gtk::Label* fieldLabel(const std::string& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0);
  return label;
}

}  // namespace

// The panel is allocated with new and owns itself from here, because finish deletes it. Callers
// must not delete it, and the returned pointer stays valid only until the answer has run.
StylePanel* StylePanel::show(Gtk::Window* parent, const models::MindMapNode& node,
                             StyleAnswer answer, ColorPicker picker) {
  auto* panel = new StylePanel(parent, node, std::move(answer), std::move(picker));
  panel->show_all();
  panel->present();
  return panel;
}

StylePanel::StylePanel(Gtk::Window* parent, const models::MindMapNode& node, StyleAnswer answer,
                       ColorPicker picker)
    : working_(node.style), answer_(std::move(answer)), picker_(std::move(picker)) {
  installEditorCss();
  // When no picker is injected, the panel opens the standard colour picker dialog.
  if (!picker_) {
    picker_ = [](Gtk::Window* window, const std::string& current, const std::string& label,
                 std::function<void(const ColorPickerDialogResult&)> done) {
      ui::showColorPickerDialog(window, current, label, std::move(done));
    };
  }
  set_name("style_panel");
  set_title("Node style");
  set_modal(true);
  if (parent) set_transient_for(*parent);
  set_border_width(0);
  get_style_context()->add_class("material-dialog");

  // A sheet rising from the bottom of the window: most of its width, 55 % of
  // its height, resizable between 30 % and 90 %.
  int parentWidth = 960;
  int parentHeight = 720;
  // Without a realized parent the panel uses 960×720. With those sizes the sheet is 640 wide and
  // 396 tall, and its height is limited to between 216 and 648.
  if (parent && parent->get_realized()) parent->get_size(parentWidth, parentHeight);
  const int width = std::min(parentWidth, kPanelMaxWidth);
  const int height = static_cast<int>(parentHeight * kInitialHeight);
  set_default_size(width, height);
  Gdk::Geometry limits{};
  // The minimum width is at most 360, and the maximum width is never below the initial width.
  limits.min_width = std::min(width, 360);
  limits.max_width = std::max(parentWidth, width);
  limits.min_height = static_cast<int>(parentHeight * kMinHeight);
  limits.max_height = static_cast<int>(parentHeight * kMaxHeight);
  set_geometry_hints(*this, limits, Gdk::HINT_MIN_SIZE | Gdk::HINT_MAX_SIZE);
  if (parent && parent->get_realized()) {
    int x = 0, y = 0;
    parent->get_position(x, y);
    // Centres the sheet horizontally and puts its bottom edge on the parent's bottom edge. With a
    // 960×720 parent it goes to x + 160, y + 324.
    move(x + (parentWidth - width) / 2, y + parentHeight - height);
  } else {
    // With no realized parent, placement is left to the window manager, centred on the parent.
    set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
  }

  auto* outer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  // The handle at the top edge drags the sheet taller or shorter (within
  // the limits above).
  auto* handle = Gtk::manage(new Gtk::Box());
  handle->get_style_context()->add_class("style-panel-handle");
  handle->set_halign(Gtk::ALIGN_CENTER);
  auto* grip = Gtk::manage(new Gtk::EventBox());
  grip->set_name("style_panel_handle");
  grip->set_tooltip_text("Drag to resize");
  ui::setAccessibleName(*grip, "Resize the style panel");
  grip->add(*handle);
  grip->add_events(Gdk::BUTTON_PRESS_MASK);
  grip->signal_button_press_event().connect([this](GdkEventButton* event) {
    // Only a single press of the primary button starts a drag, so double-click events fall
    // through.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return false;
    // Hands the resize to the window manager from the top edge. The geometry hints set above bound
    // the resulting height.
    begin_resize_drag(Gdk::WINDOW_EDGE_NORTH, static_cast<int>(event->button),
                      static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                      event->time);
    return true;
  });
  // The cursor is set on realize because the event box has no GdkWindow before then.
  grip->signal_realize().connect([grip] {
    grip->get_window()->set_cursor(
        Gdk::Cursor::create(grip->get_display(), Gdk::SB_V_DOUBLE_ARROW));
  });
  outer->pack_start(*grip, false, false);

  auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  header->set_margin_start(20);
  header->set_margin_end(12);
  header->set_margin_top(4);
  header->set_margin_bottom(4);
  auto* title = Gtk::manage(new Gtk::Label("Node style"));
  title->set_name("style_panel_title");
  title->get_style_context()->add_class("style-panel-title");
  title->set_xalign(0);
  header->pack_start(*title, true, true);
  auto* cancel = Gtk::manage(new Gtk::Button("Cancel"));
  cancel->set_name("style_panel_cancel");
  // Cancel answers no style.
  cancel->signal_clicked().connect([this] { finish(std::nullopt); });
  auto* apply = Gtk::manage(new Gtk::Button("Apply"));
  apply->set_name("style_panel_apply");
  apply->get_style_context()->add_class("suggested-action");
  // Apply answers the working style as it stands at the moment of the click.
  apply->signal_clicked().connect([this] { finish(working_); });
  header->pack_start(*cancel, false, false);
  header->pack_start(*apply, false, false);
  outer->pack_start(*header, false, false);
  outer->pack_start(*Gtk::manage(new Gtk::Separator()), false, false);

  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_name("style_panel_scroller");
  // The body never scrolls horizontally and scrolls vertically only when it overflows.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  body_ = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  body_->set_margin_start(20);
  body_->set_margin_end(20);
  body_->set_margin_top(8);
  body_->set_margin_bottom(20);
  scroller->add(*body_);
  outer->pack_start(*scroller, true, true);
  get_content_area()->pack_start(*outer, true, true);
  get_content_area()->set_spacing(0);

  // The build steps must run before sync, because sync dereferences the chip and combo pointers
  // they set.
  buildShape();
  buildColors();
  buildFont();
  buildBorder();
  sync();
}

// Returning true stops GTK's default destroy, because finish hides the panel and deletes it
// itself.
bool StylePanel::on_delete_event(GdkEventAny*) {
  finish(std::nullopt);
  return true;
}

// The response id is ignored, and every response answers no style.
void StylePanel::on_response(int) {
  finish(std::nullopt);
}

// Adds a left-aligned heading named name + "_title" and an empty vertical box named name to the
// body. The caller fills the returned box, which the body owns.
Gtk::Box& StylePanel::section(const std::string& title, const std::string& name) {
  auto* heading = Gtk::manage(new Gtk::Label(title));
  heading->set_name(name + "_title");
  heading->set_xalign(0);
  heading->get_style_context()->add_class("style-panel-section");
  body_->pack_start(*heading, false, false);
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  box->set_name(name);
  body_->pack_start(*box, false, false);
  return *box;
}

void StylePanel::buildShape() {
  Gtk::Box& box = section("Shape", "style_shape");
  auto* chips = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  for (const ShapeChoice& choice : panelShapeChoices()) {
    auto* chip = Gtk::manage(new Gtk::ToggleButton(std::string(choice.label)));
    // Chip names come from the enum name, for example "style_shape_" followed by models::toName of
    // the shape.
    chip->set_name("style_shape_" + std::string(models::toName(choice.shape)));
    chip->get_style_context()->add_class("style-chip");
    chip->signal_toggled().connect([this, chip, shape = choice.shape] {
      // The syncing_ guard keeps sync's own set_active calls from writing back into the working
      // style.
      if (syncing_) return;
      // A chip stays selected when tapped again: one shape is always chosen
      // once the user has chosen one.
      if (chip->get_active()) working_.shape = shape;
      // When a chip is toggled on, the sync below clears the other chips. When the chosen chip is
      // toggled off, working_ still holds its shape, so sync switches it back on.
      sync();
    });
    shapeChips_.emplace_back(chip, choice.shape);
    chips->pack_start(*chip, false, false);
  }
  box.pack_start(*chips, false, false);
}

void StylePanel::buildColors() {
  Gtk::Box& box = section("Colors", "style_colors");
  const std::pair<StyleColor, std::string> rows[] = {{StyleColor::background, "Background"},
                                                     {StyleColor::text, "Text"},
                                                     {StyleColor::border, "Border"}};
  for (const auto& [which, label] : rows) {
    // The key only builds widget names, for example "style_color_text_swatch" or
    // "style_color_border_reset".
    std::string key = which == StyleColor::background ? "background"
                      : which == StyleColor::text     ? "text"
                                                      : "border";
    ColorRow row;
    row.which = which;
    row.label = label;
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    line->set_name("style_color_" + key);
    auto* name = fieldLabel(label);
    name->set_size_request(kLabelWidth, -1);
    line->pack_start(*name, false, false);
    row.swatch = Gtk::manage(new Gtk::Button());
    row.swatch->set_name("style_color_" + key + "_swatch");
    row.swatch->get_style_context()->add_class("color-swatch");
    row.swatch->set_relief(Gtk::RELIEF_NONE);
    // The swatch button's only child is a ColorSwatch, which sync finds again through get_child
    // and dynamic_cast.
    row.swatch->add(*Gtk::manage(new ColorSwatch()));
    row.swatch->set_tooltip_text("Choose " + label + " color");
    ui::setAccessibleName(*row.swatch, label + " color");
    row.swatch->signal_clicked().connect([this, which = which, label = label] {
      // The picker receives the row's current colour text, or an empty string when the row has
      // none.
      const std::string current = styleColor(working_, which).value_or("");
      // The callback holds only a weak reference to the alive flag. After finish clears the flag,
      // or the panel is deleted and the flag expires, a late picker answer returns without
      // touching the panel.
      std::weak_ptr<bool> alive = alive_;
      picker_(this, current, label, [this, alive, which](const ColorPickerDialogResult& result) {
        const auto a = alive.lock();
        if (!a || !*a) return;
        // Apply stores the picked colour, reset clears it, and cancel leaves the style unchanged.
        switch (result.action) {
          case ColorPickerDialogAction::apply:
            setColor(which, result.color);
            break;
          case ColorPickerDialogAction::reset:
            setColor(which, std::nullopt);
            break;
          case ColorPickerDialogAction::cancel:
            break;
        }
      });
    });
    line->pack_start(*row.swatch, false, false);
    row.value = Gtk::manage(new Gtk::Label());
    row.value->set_name("style_color_" + key + "_value");
    row.value->get_style_context()->add_class("color-row-value");
    row.value->set_xalign(0);
    line->pack_start(*row.value, true, true);
    row.reset = Gtk::manage(new Gtk::Button("Reset"));
    row.reset->set_name("style_color_" + key + "_reset");
    ui::setAccessibleName(*row.reset, "Reset " + label + " color");
    row.reset->set_relief(Gtk::RELIEF_NONE);
    // Reset clears the row's colour directly, without opening the picker.
    row.reset->signal_clicked().connect([this, which = which] { setColor(which, std::nullopt); });
    // no_show_all keeps show_all from revealing the button. sync shows it only while the row has a
    // colour.
    row.reset->set_no_show_all(true);
    line->pack_start(*row.reset, false, false);
    box.pack_start(*line, false, false);
    // The row is copied into colorRows_. Its pointers refer to managed widgets that stay in the
    // body for the panel's lifetime.
    colorRows_.push_back(row);
  }
}

void StylePanel::buildFont() {
  Gtk::Box& box = section("Font", "style_font");
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  // The chips show what they do: a bold "B", an italic "I".
  auto chip = [&](const char* markup, const char* name, const char* accessible) {
    auto* button = Gtk::manage(new Gtk::ToggleButton());
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_markup(markup);
    button->add(*label);
    button->set_name(name);
    button->get_style_context()->add_class("style-chip");
    ui::setAccessibleName(*button, accessible);
    button->set_tooltip_text(accessible);
    line->pack_start(*button, false, false);
    return button;
  };
  boldChip_ = chip("<b>B</b>", "style_font_bold", "Bold");
  italicChip_ = chip("<i>I</i>", "style_font_italic", "Italic");
  // The bold and italic handlers skip sync because no other control depends on these flags.
  boldChip_->signal_toggled().connect([this] {
    if (syncing_) return;
    working_.bold = boldChip_->get_active();
  });
  italicChip_->signal_toggled().connect([this] {
    if (syncing_) return;
    working_.italic = italicChip_->get_active();
  });
  auto* sizeLabel = fieldLabel("Size:");
  sizeLabel->set_margin_start(16);
  line->pack_start(*sizeLabel, false, false);
  fontSize_ = Gtk::manage(new Gtk::ComboBoxText());
  fontSize_->set_name("style_font_size");
  ui::setAccessibleName(*fontSize_, "Font size");
  // Each entry's id and text are both numberLabel(size), matching the id sync looks up.
  for (double size : panelFontSizes()) fontSize_->append(numberLabel(size), numberLabel(size));
  fontSize_->signal_changed().connect([this] {
    if (syncing_) return;
    const int row = fontSize_->get_active_row_number();
    // The selected row's index maps back into panelFontSizes by position. Row -1 means no
    // selection and changes nothing.
    if (row >= 0) working_.fontSize = panelFontSizes()[static_cast<std::size_t>(row)];
  });
  line->pack_start(*fontSize_, false, false);
  box.pack_start(*line, false, false);
}

void StylePanel::buildBorder() {
  Gtk::Box& box = section("Border", "style_border");
  auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  line->pack_start(*fieldLabel("Style:"), false, false);
  borderDash_ = Gtk::manage(new Gtk::ComboBoxText());
  borderDash_->set_name("style_border_dash");
  ui::setAccessibleName(*borderDash_, "Border style");
  // Entries follow the order of EnumInfo names. The handler casts the row index straight to
  // DashPattern, so that list must be in enum value order starting at 0.
  for (std::string_view name : models::EnumInfo<models::DashPattern>::names) {
    borderDash_->append(std::string(name), std::string(name));
  }
  borderDash_->signal_changed().connect([this] {
    if (syncing_) return;
    const int row = borderDash_->get_active_row_number();
    if (row >= 0) working_.borderDash = static_cast<models::DashPattern>(row);
  });
  line->pack_start(*borderDash_, false, false);
  auto* widthLabel = fieldLabel("Width:");
  widthLabel->set_margin_start(16);
  line->pack_start(*widthLabel, false, false);
  borderWidth_ = Gtk::manage(new Gtk::ComboBoxText());
  borderWidth_->set_name("style_border_width");
  ui::setAccessibleName(*borderWidth_, "Border width");
  for (double width : panelBorderWidths()) {
    // Ids come from borderWidthLabel, the same function sync uses to select the row.
    borderWidth_->append(borderWidthLabel(width), borderWidthLabel(width));
  }
  borderWidth_->signal_changed().connect([this] {
    if (syncing_) return;
    const int row = borderWidth_->get_active_row_number();
    // Row -1 means nothing is selected, and then the width is left as it was.
    if (row >= 0) working_.borderWidth = panelBorderWidths()[static_cast<std::size_t>(row)];
  });
  line->pack_start(*borderWidth_, false, false);
  box.pack_start(*line, false, false);
}

void StylePanel::setColor(StyleColor which, std::optional<std::string> color) {
  // replaceStyleColor returns a new style that replaces the working one. sync then refreshes that
  // row's swatch, text and Reset visibility.
  working_ = replaceStyleColor(working_, which, std::move(color));
  sync();
}

void StylePanel::sync() {
  syncing_ = true;
  // Exactly the chip matching the working shape ends up active, and none if no chip matches.
  for (auto& [chip, shape] : shapeChips_) chip->set_active(working_.shape == shape);
  for (ColorRow& row : colorRows_) {
    const auto color = styleColor(working_, row.which);
    if (auto* swatch = dynamic_cast<ColorSwatch*>(row.swatch->get_child())) swatch->setColor(color);
    row.value->set_text(colorRowText(color));
    // The Reset button is visible only while the row has a colour.
    row.reset->set_visible(color.has_value());
  }
  boldChip_->set_active(working_.bold);
  italicChip_->set_active(working_.italic);
  // The font size shown comes from shownFontSize and is selected by its numberLabel id.
  fontSize_->set_active_id(numberLabel(shownFontSize(working_)));
  // The dash row is selected by the enum's integer value, the same mapping the dash handler uses
  // in reverse.
  borderDash_->set_active(static_cast<int>(working_.borderDash));
  borderWidth_->set_active_id(borderWidthLabel(shownBorderWidth(working_)));
  // Clearing the flag last re-enables the control handlers only after every control has been
  // updated.
  syncing_ = false;
}

void StylePanel::finish(std::optional<models::NodeStyle> result) {
  // The finished_ guard makes a second call, such as a delete event after Apply, do nothing, so
  // the answer runs at most once.
  if (finished_) return;
  finished_ = true;
  *alive_ = false;
  // The sheet is hidden before the answer runs, so the caller's answer sees it already gone from
  // screen.
  hide();
  if (answer_) answer_(std::move(result));
  // The answer may still be on the stack of one of our buttons.
  Glib::signal_idle().connect_once([this] { delete this; });
}

}  // namespace peltrix::editor
