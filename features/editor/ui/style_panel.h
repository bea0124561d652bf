// The style panel: a sheet over the map in which the user edits a copy of
// one node's style (shape, colours, font, border). "Apply" answers the
// edited style, which the canvas turns into one undoable restyle; "Cancel"
// or closing the sheet answers none. Nothing is written from here.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/models/mindmap_node.h"
#include "core/models/styles.h"
#include "features/editor/style_edits.h"

namespace peltrix::editor {

using StyleAnswer = std::function<void(std::optional<models::NodeStyle>)>;

class StylePanel : public Gtk::Dialog {
 public:
  // Shows the panel for the node over `parent`; it frees itself after
  // answering. The picker opens the colour picker for a colour row (the
  // row's text and label) and hands its result back; tests replace it.
  using ColorPicker =
      std::function<void(Gtk::Window* parent, const std::string& current, const std::string& label,
                         std::function<void(const ColorPickerDialogResult&)>)>;
  static StylePanel* show(Gtk::Window* parent, const models::MindMapNode& node, StyleAnswer answer,
                          ColorPicker picker = {});

  const models::NodeStyle& workingStyle() const { return working_; }

 protected:
  bool on_delete_event(GdkEventAny* event) override;
  // Any response from outside (Escape, the window manager) is a cancel.
  void on_response(int responseId) override;

 private:
  StylePanel(Gtk::Window* parent, const models::MindMapNode& node, StyleAnswer answer,
             ColorPicker picker);
  struct ColorRow {
    StyleColor which;
    std::string label;
    Gtk::Button* swatch = nullptr;
    Gtk::Label* value = nullptr;
    Gtk::Button* reset = nullptr;
  };

  Gtk::Box& section(const std::string& title, const std::string& name);
  void buildShape();
  void buildColors();
  void buildFont();
  void buildBorder();
  void setColor(StyleColor which, std::optional<std::string> color);
  // Brings every control in line with the working style.
  void sync();
  void finish(std::optional<models::NodeStyle> result);

  models::NodeStyle working_;
  StyleAnswer answer_;
  ColorPicker picker_;
  bool finished_ = false;
  // Colour pickers answering after the panel has gone change nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool syncing_ = false;

  Gtk::Box* body_ = nullptr;
  std::vector<std::pair<Gtk::ToggleButton*, models::NodeShape>> shapeChips_;
  std::vector<ColorRow> colorRows_;
  Gtk::ToggleButton* boldChip_ = nullptr;
  Gtk::ToggleButton* italicChip_ = nullptr;
  Gtk::ComboBoxText* fontSize_ = nullptr;
  Gtk::ComboBoxText* borderDash_ = nullptr;
  Gtk::ComboBoxText* borderWidth_ = nullptr;
};

}  // namespace peltrix::editor
