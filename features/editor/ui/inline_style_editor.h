// The inline rich-text editor: a bordered text field over an
// InlineStyleController, with a placeholder, a height between two limits
// and, optionally, a toolbar of five formatting toggles above it. Control+B,
// Control+I and Control+U toggle bold, italic and underline at the
// selection (or for what is typed next). Control+Z undoes the last step of
// editing, Control+Shift+Z and Control+Y redo it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "features/editor/ui/inline_style_controller.h"
#include "features/editor/ui/inline_style_editor_history.h"

namespace peltrix::editor {

struct InlineStyleEditorOptions {
  std::string placeholder;
  bool autofocus = false;
  int minHeight = 44;
  int maxHeight = 160;
  bool toolbar = true;
  // Widget names are this prefix + "_editor" (the whole), "_field",
  // "_toolbar", "_bold" ...
  std::string name = "inline_editor";
  // What a screen reader calls the field.
  std::string accessibleName = "Text";
};

class InlineStyleEditor : public Gtk::Box {
 public:
  InlineStyleEditor(std::shared_ptr<InlineStyleController> controller,
                    InlineStyleEditorOptions options);
  ~InlineStyleEditor() override;

  InlineStyleController& controller() { return *controller_; }
  Gtk::TextView& field() { return view_; }
  Gtk::ToggleButton& button(InlineStyle style) { return buttons_[index(style)]; }
  Gtk::Label& placeholder() { return placeholder_; }
  InlineStyleHistory& history() { return history_; }

  // What a toolbar toggle does: formats the current selection or, when that
  // is a cursor, the selection the toolbar press found, or else the last
  // range that was selected; then gives the keyboard back to the field.
  void toggleFromToolbar(InlineStyle style);

 private:
  static std::size_t index(InlineStyle style) { return static_cast<std::size_t>(style); }
  void refresh();
  bool onKeyPress(GdkEventKey* event);

  std::shared_ptr<InlineStyleController> controller_;
  InlineStyleHistory history_;
  InlineStyleEditorOptions options_;
  Gtk::Box toolbar_;
  std::array<Gtk::ToggleButton, kInlineStyles.size()> buttons_;
  Gtk::Overlay overlay_;
  Gtk::ScrolledWindow scroller_;
  Gtk::TextView view_;
  Gtk::Label placeholder_;
  // The selection when a pointer went down on the toolbar, and the last
  // range that was selected while the text stayed as it is now.
  std::optional<TextRange> pressSelection_;
  std::optional<TextRange> lastRange_;
  // Set while the toggles are brought in line with the selection.
  bool syncing_ = false;
  sigc::connection changed_;
  sigc::connection textChanged_;
  gulong pasteHandler_ = 0;
};

}  // namespace peltrix::editor
