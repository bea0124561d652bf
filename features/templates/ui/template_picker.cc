/*
 * Lists each starter template as an entry in a dialog. Clicking an entry records which template it
 * was and answers the dialog with accept. The response handler then passes that template to the
 * caller's callback from an idle handler, so the callback runs only after the picker has closed.
 * Cancel, or any other response, ends without a call.
 */
#include "features/templates/ui/template_picker.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>

#include "core/ui/widgets.h"

namespace peltrix::templates {

void TemplatePicker::show(Gtk::Window* parent, std::function<void(const StarterTemplate&)> chosen) {
  auto* dialog = new ui::MaterialDialog(parent, "template_picker", "Start from a template");
  dialog->set_size_request(420, -1);
  auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  list->set_name("template_list");
  // Which template was picked, read when the dialog answers.
  auto picked = std::make_shared<const StarterTemplate*>(nullptr);
  for (const StarterTemplate& starter : kStarterTemplates) {
    Gtk::Button* entry =
        ui::makeListEntry("template_" + starter.id, ui::iconCodePoint(starter.icon), starter.title,
                          starter.description);
    // The pointer into kStarterTemplates stays valid because the catalogue is a global that
    // outlives the dialog.
    entry->signal_clicked().connect([dialog, picked, &starter] {
      *picked = &starter;
      dialog->response(Gtk::RESPONSE_ACCEPT);
    });
    list->pack_start(*entry, false, false);
  }
  dialog->body().pack_start(*list, false, false);
  dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, "template_picker_cancel");
  dialog->onResponse([picked, chosen = std::move(chosen)](int response) {
    if (response == Gtk::RESPONSE_ACCEPT && *picked && chosen) {
      // After the picker has closed, so the map screen opens on its own.
      const StarterTemplate* starter = *picked;
      Glib::signal_idle().connect_once([chosen, starter] { chosen(*starter); });
    }
    return true;
  });
  dialog->present();
}

}  // namespace peltrix::templates
