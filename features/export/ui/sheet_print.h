// Printing one sheet through the desktop's print dialog: the same picture
// the PDF export draws, fitted onto one page or tiled over as many pages as
// it needs at its own size (a tab of the dialog chooses), with the dialog's
// preview.
#pragma once

#include <gtkmm/printoperation.h>

#include <memory>
#include <optional>
#include <string>

#include "core/models/mindmap.h"

namespace Gtk {
class RadioButton;
class Window;
}  // namespace Gtk

namespace peltrix::exporting {

class SheetPicture;

enum class PrintLayout { fitToPage, tile };

class SheetPrint : public Gtk::PrintOperation {
 public:
  // The sheet `sheetId` (the first when none) of `map`.
  static Glib::RefPtr<SheetPrint> create(std::shared_ptr<const models::MindMap> map,
                                         std::optional<std::string> sheetId);
  ~SheetPrint() override;

  PrintLayout layout() const { return layout_; }
  void setLayout(PrintLayout layout) { layout_ = layout; }

 protected:
  SheetPrint(std::shared_ptr<const models::MindMap> map, std::optional<std::string> sheetId);
  void on_begin_print(const Glib::RefPtr<Gtk::PrintContext>& context) override;
  void on_draw_page(const Glib::RefPtr<Gtk::PrintContext>& context, int pageNumber) override;
  void on_end_print(const Glib::RefPtr<Gtk::PrintContext>& context) override;
  Gtk::Widget* on_create_custom_widget() override;
  void on_custom_widget_apply(Gtk::Widget* widget) override;

 private:
  std::shared_ptr<const models::MindMap> map_;
  std::optional<std::string> sheetId_;
  PrintLayout layout_ = PrintLayout::fitToPage;
  std::unique_ptr<SheetPicture> picture_;
  int columns_ = 1;
  int rows_ = 1;
  Gtk::RadioButton* tileChoice_ = nullptr;
};

// Opens the print dialog for the sheet over `parent` and prints what the
// user asks for. Returns the failure's description, or nothing.
std::optional<std::string> printSheet(Gtk::Window* parent,
                                      std::shared_ptr<const models::MindMap> map,
                                      std::optional<std::string> sheetId);

}  // namespace peltrix::exporting
