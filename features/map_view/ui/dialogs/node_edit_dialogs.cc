/*
 * Builds the small dialogs that edit one text field of a node. Text, tags and attributes share
 * showMultiLineDialog, driven by a FieldSpec of names, labels, hint, line limits and whether Enter
 * confirms; the link dialog uses a one-line entry instead. Each dialog adds Cancel and a confirm
 * action, and its response handler reads the current text and hands it to the answer on OK, or
 * none on any other response.
 */
#include "features/map_view/ui/dialogs/node_edit_dialogs.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <algorithm>

#include "core/ui/widgets.h"
#include "features/map_view/ui/map_screen_css.h"

namespace peltrix::ui {

namespace {

// Every edit dialog has this width, so the fields line up from one to the next.
constexpr int kDialogWidth = 520;
// The dialog's content is inset by 24 on each side.
constexpr int kFieldWidth = kDialogWidth - 48;

// Describes one multi-line dialog; minLines and maxLines bound the field's height in lines of its
// font.
struct FieldSpec {
  std::string name;  // dialog widget name; the parts are named name + "_field" etc.
  std::string heading;
  std::string confirm;
  std::string hint;
  int minLines = 1;
  int maxLines = 1;
  bool enterConfirms = false;
};

// Measures "Ag" in the widget's font to get one line with ascender and descender, never less than
// 16 pixels.
int lineHeight(Gtk::Widget& widget) {
  int width = 0;
  int height = 0;
  widget.create_pango_layout("Ag")->get_pixel_size(width, height);
  return std::max(height, 16);
}

// A multi-line field whose height follows its text between the two limits,
// with a hint shown while it is empty (a text view has none of its own).
void showMultiLineDialog(Gtk::Window* parent, const FieldSpec& field, const std::string& text,
                         TextAnswer answer) {
  installMapScreenCss();
  auto* dialog = new MaterialDialog(parent, field.name, field.heading);
  dialog->set_default_size(kDialogWidth, -1);

  auto* overlay = Gtk::manage(new Gtk::Overlay());
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  // The scrolled window draws the field's frame (an overlay draws none).
  scroller->get_style_context()->add_class("edit-field");
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_size_request(kFieldWidth, -1);
  auto* view = Gtk::manage(new Gtk::TextView());
  view->set_name(field.name + "_field");
  setAccessibleName(*view, field.heading);
  view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  view->set_accepts_tab(false);
  view->set_left_margin(12);
  view->set_right_margin(12);
  view->set_top_margin(10);
  view->set_bottom_margin(10);
  view->get_buffer()->set_text(text);
  scroller->add(*view);
  const int line = lineHeight(*view);
  // The 20 covers the 10-pixel top and bottom margins: with 18-pixel lines the tags field runs
  // from 92 to 200 pixels high.
  scroller->set_min_content_height(field.minLines * line + 20);
  scroller->set_max_content_height(field.maxLines * line + 20);
  scroller->set_propagate_natural_height(true);
  overlay->add(*scroller);

  auto* hint = Gtk::manage(new Gtk::Label(field.hint));
  hint->set_name(field.name + "_hint");
  hint->set_halign(Gtk::ALIGN_START);
  hint->set_valign(Gtk::ALIGN_START);
  hint->set_xalign(0);
  hint->set_margin_start(12);
  hint->set_margin_top(10);
  hint->get_style_context()->add_class("dim-label");
  hint->get_style_context()->add_class("edit-hint");
  overlay->add_overlay(*hint);
  overlay->set_overlay_pass_through(*hint, true);
  auto buffer = view->get_buffer();
  // The hint shows only while the buffer holds no characters; set_text ran before this is
  // connected, so it is called once by hand later.
  auto syncHint = [hint, buffer] { hint->set_visible(buffer->size() == 0); };
  buffer->signal_changed().connect(syncHint);
  dialog->body().pack_start(*overlay, false, false);

  dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, field.name + "_cancel");
  Gtk::Button* ok = dialog->addAction(field.confirm, Gtk::RESPONSE_OK, field.name + "_save");
  ok->get_style_context()->add_class("suggested-action");
  if (field.enterConfirms) {
    // Connected ahead of the default handler so Enter confirms before the text view could insert a
    // newline; Shift+Enter and other keys fall through and edit as usual.
    view->signal_key_press_event().connect(
        [dialog](GdkEventKey* event) {
          const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
          if (!enter || (event->state & GDK_SHIFT_MASK)) return false;
          dialog->response(Gtk::RESPONSE_OK);
          return true;
        },
        false);
  }
  dialog->onResponse([answer = std::move(answer), buffer](int response) {
    std::optional<std::string> result;
    if (response == Gtk::RESPONSE_OK) result = buffer->get_text();
    if (answer) answer(std::move(result));
    return true;
  });
  dialog->present();
  // Sets the hint for the starting text, which no change signal has reported.
  syncHint();
  view->grab_focus();
  // Focused with the caret at the end, so typing continues the text.
  buffer->place_cursor(buffer->end());
}

}  // namespace

// No hint and Enter confirms, so the node's text is edited like a single line that can still take
// line breaks with Shift+Enter.
void showNodeTextDialog(Gtk::Window* parent, const std::string& text, TextAnswer answer) {
  showMultiLineDialog(parent,
                      {.name = "node_text_dialog",
                       .heading = "Node text",
                       .confirm = "OK",
                       .hint = "",
                       .minLines = 1,
                       .maxLines = 5,
                       .enterConfirms = true},
                      text, std::move(answer));
}

void showLinkDialog(Gtk::Window* parent, const std::string& link, TextAnswer answer) {
  installMapScreenCss();
  auto* dialog = new MaterialDialog(parent, "link_dialog", "Edit link");
  dialog->set_default_size(kDialogWidth, -1);
  auto* entry = Gtk::manage(new Gtk::Entry());
  entry->set_name("link_dialog_field");
  setAccessibleName(*entry, "Link");
  entry->set_placeholder_text("https://example.com/page");
  entry->set_text(link);
  entry->set_size_request(kFieldWidth, -1);
  // Together with the OK button as default and the default response, Enter in the entry confirms
  // the link.
  entry->set_activates_default(true);
  entry->set_input_purpose(Gtk::INPUT_PURPOSE_URL);
  dialog->body().pack_start(*entry, false, false);
  dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, "link_dialog_cancel");
  Gtk::Button* ok = dialog->addAction("Save link", Gtk::RESPONSE_OK, "link_dialog_save");
  ok->get_style_context()->add_class("suggested-action");
  ok->set_can_default(true);
  dialog->set_default_response(Gtk::RESPONSE_OK);
  dialog->onResponse([answer = std::move(answer), entry](int response) {
    std::optional<std::string> result;
    if (response == Gtk::RESPONSE_OK) result = entry->get_text();
    if (answer) answer(std::move(result));
    return true;
  });
  dialog->present();
  entry->grab_focus();
  // Moves the caret to the end of the existing address.
  entry->set_position(-1);
}

void showTagsDialog(Gtk::Window* parent, const std::string& text, TextAnswer answer) {
  // Enter is not set to confirm here, so it inserts a new line, one way of separating tags.
  showMultiLineDialog(parent,
                      {.name = "tags_dialog",
                       .heading = "Edit tags",
                       .confirm = "Save tags",
                       .hint = "tag-1, tag-2\nuse commas or new lines",
                       .minLines = 4,
                       .maxLines = 10},
                      text, std::move(answer));
}

void showAttributesDialog(Gtk::Window* parent, const std::string& text, TextAnswer answer) {
  showMultiLineDialog(parent,
                      {.name = "attributes_dialog",
                       .heading = "Edit attributes",
                       .confirm = "Save attributes",
                       .hint = "priority: high\nowner: team\nflag",
                       .minLines = 5,
                       .maxLines = 12},
                      text, std::move(answer));
}

}  // namespace peltrix::ui
