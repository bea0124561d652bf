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
    auto* entry = Gtk::manage(new Gtk::Button());
    entry->set_name("template_" + starter.id);
    entry->get_style_context()->add_class("flat");
    entry->get_style_context()->add_class("list-entry");
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
    auto* badge = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    badge->get_style_context()->add_class("icon-badge");
    badge->get_style_context()->add_class("tonal-badge");
    badge->set_valign(Gtk::ALIGN_CENTER);
    badge->pack_start(*ui::makeIcon(ui::iconCodePoint(starter.icon), 22), true, true);
    line->pack_start(*badge, false, false);
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    texts->set_valign(Gtk::ALIGN_CENTER);
    auto* title = Gtk::manage(new Gtk::Label(starter.title));
    title->set_xalign(0);
    title->get_style_context()->add_class("title-small");
    texts->pack_start(*title, false, false);
    auto* description = Gtk::manage(new Gtk::Label(starter.description));
    description->set_xalign(0);
    description->set_line_wrap(true);
    description->set_max_width_chars(40);
    description->get_style_context()->add_class("body-small");
    description->get_style_context()->add_class("dim-label");
    texts->pack_start(*description, false, false);
    line->pack_start(*texts, true, true);
    entry->add(*line);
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
