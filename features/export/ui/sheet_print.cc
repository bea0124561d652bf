/*
 * Prints one sheet of a map through a GTK print operation. printSheet creates the operation and
 * runs it with the print dialog. The dialog's extra tab, built by on_create_custom_widget, sets
 * layout_ when on_custom_widget_apply runs. on_begin_print then builds the sheet's picture and
 * counts the pages for that layout, on_draw_page clips each page and scales or shifts the picture
 * into it, and on_end_print frees the picture, so it exists only while a job runs.
 */
#include "features/export/ui/sheet_print.h"

#include <gtkmm/box.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>

#include "core/ui/widgets.h"
#include "core/util/errors.h"
#include "features/export/sheet_picture.h"

namespace peltrix::exporting {

Glib::RefPtr<SheetPrint> SheetPrint::create(std::shared_ptr<const models::MindMap> map,
                                            std::optional<std::string> sheetId) {
  // The constructor is protected, so this is the only way to build the reference-counted
  // operation.
  return Glib::RefPtr<SheetPrint>(new SheetPrint(std::move(map), std::move(sheetId)));
}

SheetPrint::SheetPrint(std::shared_ptr<const models::MindMap> map,
                       std::optional<std::string> sheetId)
    : map_(std::move(map)), sheetId_(std::move(sheetId)) {
  // Page widths and heights from the print context are then given in points.
  set_unit(Gtk::UNIT_POINTS);
  set_job_name(map_->title);
  set_custom_tab_label("Map layout");
  set_embed_page_setup(true);
}

SheetPrint::~SheetPrint() = default;

void SheetPrint::on_begin_print(const Glib::RefPtr<Gtk::PrintContext>& context) {
  ExportOptions options;
  options.sheetId = sheetId_;
  picture_ = std::make_unique<SheetPicture>(*map_, options);
  columns_ = rows_ = 1;
  if (layout_ == PrintLayout::tile) {
    const painting::Size size = picture_->size();
    // A picture 1500 wide on a page 540 wide needs ceil(2.78) = 3 columns. The max keeps at least
    // one column and one row for an empty picture.
    columns_ = std::max(1, static_cast<int>(std::ceil(size.width / context->get_width())));
    rows_ = std::max(1, static_cast<int>(std::ceil(size.height / context->get_height())));
  }
  set_n_pages(columns_ * rows_);
}

void SheetPrint::on_draw_page(const Glib::RefPtr<Gtk::PrintContext>& context, int pageNumber) {
  // The picture exists only between begin_print and end_print.
  if (!picture_) return;
  const Cairo::RefPtr<Cairo::Context> cr = context->get_cairo_context();
  const double width = context->get_width();
  const double height = context->get_height();
  const painting::Size size = picture_->size();
  cr->save();
  cr->rectangle(0, 0, width, height);
  // The clip keeps each page to its own rectangle even when the picture extends past it.
  cr->clip();
  if (layout_ == PrintLayout::fitToPage) {
    // Smaller maps keep their size; larger ones shrink to the page.
    const double scale = std::min({1.0, width / size.width, height / size.height});
    cr->translate((width - size.width * scale) / 2, (height - size.height * scale) / 2);
    cr->scale(scale, scale);
  } else {
    // Pages run left to right, then top to bottom.
    cr->translate(-(pageNumber % columns_) * width, -(pageNumber / columns_) * height);
  }
  picture_->draw(cr->cobj());
  cr->restore();
}

void SheetPrint::on_end_print(const Glib::RefPtr<Gtk::PrintContext>&) {
  picture_.reset();
}

Gtk::Widget* SheetPrint::on_create_custom_widget() {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  box->set_border_width(12);
  box->set_name("print_layout");
  auto* fit = Gtk::manage(new Gtk::RadioButton("Fit the map on one page"));
  fit->set_name("print_fit");
  ui::setAccessibleName(*fit, "Fit the map on one page");
  auto* tile = Gtk::manage(new Gtk::RadioButton("Tile the map over pages at full size"));
  tile->set_name("print_tile");
  ui::setAccessibleName(*tile, "Tile the map over pages at full size");
  Gtk::RadioButton::Group group = fit->get_group();
  tile->set_group(group);
  (layout_ == PrintLayout::tile ? tile : fit)->set_active(true);
  box->pack_start(*fit, false, false);
  box->pack_start(*tile, false, false);
  box->show_all();
  // The apply step reads the choice from this button. The group has only these two buttons, so an
  // inactive tile button means fit.
  tileChoice_ = tile;
  return box;
}

void SheetPrint::on_custom_widget_apply(Gtk::Widget*) {
  // The pointer is null when the tab was never built, and layout_ then keeps its value.
  if (tileChoice_ != nullptr) {
    layout_ = tileChoice_->get_active() ? PrintLayout::tile : PrintLayout::fitToPage;
  }
  // The dialog and its tab go away next.
  tileChoice_ = nullptr;
}

std::optional<std::string> printSheet(Gtk::Window* parent,
                                      std::shared_ptr<const models::MindMap> map,
                                      std::optional<std::string> sheetId) {
  try {
    const Glib::RefPtr<SheetPrint> operation =
        SheetPrint::create(std::move(map), std::move(sheetId));
    if (parent != nullptr) {
      operation->run(Gtk::PRINT_OPERATION_ACTION_PRINT_DIALOG, *parent);
    } else {
      operation->run(Gtk::PRINT_OPERATION_ACTION_PRINT_DIALOG);
    }
  } catch (...) {
    // Any exception from building or running the operation becomes the returned text instead of
    // reaching the caller.
    return util::describeCurrentException();
  }
  return std::nullopt;
}

}  // namespace peltrix::exporting
