/*
 * Builds and shows the map-name dialog: one entry prefilled with the request's text and fully
 * selected, plus Cancel and a confirm button that is the default response. The response handler
 * passes nullopt to done for any response other than accept, and the trimmed text on accept.
 */
#include "features/library/ui/map_name_dialog.h"

#include <gtkmm/entry.h>

#include "core/ui/widgets.h"
#include "core/util/text.h"

namespace peltrix::library {

void showMapNameDialog(Gtk::Window* parent, const MapNameRequest& request,
                       std::function<void(std::optional<std::string>)> done) {
  auto* dialog = new ui::MaterialDialog(parent, "map_name_dialog", request.title);
  auto* field = Gtk::manage(new Gtk::Entry());
  field->set_name("map_name_field");
  field->set_placeholder_text("Map name");
  // A hint vanishes once there is text; the name stays for screen readers.
  ui::setAccessibleName(*field, "Map name");
  field->set_input_hints(Gtk::INPUT_HINT_UPPERCASE_SENTENCES);
  field->set_text(request.initialText);
  // Pressing Enter in the field fires the default response set below, so Enter confirms.
  field->set_activates_default(true);
  field->set_width_chars(32);
  dialog->body().pack_start(*field, false, false);
  dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, "map_name_cancel");
  Gtk::Button* confirm =
      dialog->addAction(request.confirmLabel, Gtk::RESPONSE_ACCEPT, "map_name_confirm");
  confirm->get_style_context()->add_class("suggested-action");
  dialog->set_default_response(Gtk::RESPONSE_ACCEPT);
  // The lambda owns done; field is a raw pointer valid only while the dialog holds the entry.
  dialog->onResponse([field, done = std::move(done)](int response) {
    if (response != Gtk::RESPONSE_ACCEPT) {
      if (done) done(std::nullopt);
      return true;
    }
    std::string name = util::trim(field->get_text().raw());
    // A blank entry such as "   " trims to empty: the field gets focus again and done is not
    // called.
    if (name.empty()) {
      field->grab_focus();
      return false;  // nothing to confirm yet
    }
    if (done) done(std::move(name));
    return true;
  });
  dialog->present();
  field->grab_focus();
  // Selecting all the text lets typing replace the initial name at once.
  field->select_region(0, -1);
}

}  // namespace peltrix::library
