/*
 * Shows the note and details editors as one modal dialog that differs only in its texts. The
 * dialog holds an inline style editor that shares its controller with the response handler. On
 * Save the handler reads the controller's HTML; any other response answers none. Each public
 * function only fills in the name, heading, placeholder and confirm label.
 */
#include "features/map_view/ui/dialogs/rich_text_dialogs.h"

#include <memory>

#include "core/ui/widgets.h"
#include "features/editor/ui/inline_style_editor.h"
#include "features/map_view/ui/map_screen_css.h"

namespace peltrix::ui {

namespace {

constexpr int kDialogWidth = 520;
// The editor is 48 pixels narrower than the dialog's default width: 520 − 48 = 472.
constexpr int kFieldWidth = kDialogWidth - 48;

// The name also prefixes the button names, so the note dialog gets "note_dialog_cancel" and
// "note_dialog_save".
struct RichDialogTexts {
  std::string name;
  std::string heading;
  std::string placeholder;
  std::string confirm;
};

void showRichTextDialog(Gtk::Window* parent, const RichDialogTexts& texts, const std::string& html,
                        TextAnswer answer) {
  installMapScreenCss();
  auto* dialog = new MaterialDialog(parent, texts.name, texts.heading);
  dialog->set_default_size(kDialogWidth, -1);
  // The response lambda holds a copy of this shared pointer, so it can still read the edited
  // fragment however the editor is torn down.
  auto controller = std::make_shared<editor::InlineStyleController>(html);
  auto* editor =
      Gtk::manage(new editor::InlineStyleEditor(controller, {.placeholder = texts.placeholder,
                                                             .autofocus = true,
                                                             .minHeight = 120,
                                                             .maxHeight = 280,
                                                             .toolbar = true,
                                                             .name = texts.name,
                                                             .accessibleName = texts.heading}));
  editor->set_size_request(kFieldWidth, -1);
  dialog->body().pack_start(*editor, true, true);
  dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, texts.name + "_cancel");
  Gtk::Button* save = dialog->addAction(texts.confirm, Gtk::RESPONSE_OK, texts.name + "_save");
  save->get_style_context()->add_class("suggested-action");
  dialog->onResponse([answer = std::move(answer), controller](int response) {
    std::optional<std::string> result;
    // A controller that yields no fragment answers the empty text, not none. Only Save answers a
    // value; Cancel or any other response answers none.
    if (response == Gtk::RESPONSE_OK) result = controller->toHtml().value_or("");
    if (answer) answer(std::move(result));
    return true;
  });
  dialog->present();
  // Focus moves into the text field after present(), once the dialog is on screen.
  editor->field().grab_focus();
}

}  // namespace

void showNoteDialog(Gtk::Window* parent, const std::string& html, bool isNew, TextAnswer answer) {
  showRichTextDialog(parent,
                     {.name = "note_dialog",
                      .heading = isNew ? "Add note" : "Edit note",
                      .placeholder = "Write a note for this node...",
                      .confirm = "Save note"},
                     html, std::move(answer));
}

void showDetailsDialog(Gtk::Window* parent, const std::string& html, TextAnswer answer) {
  showRichTextDialog(parent,
                     {.name = "details_dialog",
                      .heading = "Edit details",
                      .placeholder = "Write details for this node...",
                      .confirm = "Save details"},
                     html, std::move(answer));
}

}  // namespace peltrix::ui
