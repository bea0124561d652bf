#include "features/export/ui/export_dialog.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

#include <memory>
#include <vector>

#include "core/app.h"
#include "core/ui/app_context.h"
#include "core/ui/widgets.h"
#include "core/util/errors.h"
#include "features/export/ui/export_saver.h"
#include "features/library/map_library.h"

namespace peltrix::exporting {

namespace {

struct DialogState {
  ui::MaterialDialog* dialog = nullptr;
  std::vector<Gtk::Button*> entries;
  Gtk::Button* cancel = nullptr;
  Gtk::ProgressBar* progress = nullptr;
  sigc::connection pulse;
  bool busy = false;
  // Owns the desktop saver when the caller gave none.
  std::unique_ptr<ExportSaver> ownSaver;
  ExportSaver* saver = nullptr;

  ~DialogState() { pulse.disconnect(); }

  void setBusy(bool on) {
    busy = on;
    for (Gtk::Button* entry : entries) entry->set_sensitive(!on);
    cancel->set_sensitive(!on);
    progress->set_visible(on);
    pulse.disconnect();
    if (on) {
      progress->pulse();
      pulse = Glib::signal_timeout().connect(
          [this] {
            progress->pulse();
            return true;
          },
          80);
    }
  }
};

void run(app::AppContext& context, const std::string& mapId, const MindMapExporter& exporter,
         const std::shared_ptr<DialogState>& state) {
  state->setBusy(true);
  // Let the progress bar show before the export takes the main loop.
  Glib::signal_idle().connect_once([&context, mapId, &exporter, state] {
    std::optional<std::filesystem::path> path;
    try {
      const library::ExportedFile file = context.library().exportMap(mapId, exporter);
      if (state->saver == nullptr) throw std::runtime_error("No save dialog is available");
      path = state->saver->save(file.bytes, file.extension, file.stem);
    } catch (...) {
      state->setBusy(false);
      context.app().showSnackBar(library::kExportFailedPrefix + util::describeCurrentException());
      return;
    }
    state->setBusy(false);
    state->dialog->response(Gtk::RESPONSE_OK);
    if (path) context.app().showSnackBar(library::kExportedToPrefix + path->string());
  });
}

void showWith(app::AppContext& context, const std::string& mapId,
              std::shared_ptr<DialogState> state) {
  auto* dialog = new ui::MaterialDialog(ui::windowOf(context.app()), "export_dialog", "Export map");
  dialog->set_size_request(420, -1);
  state->dialog = dialog;
  auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  for (const auto& exporter : context.exporters().exporters()) {
    Gtk::Button* entry =
        ui::makeListEntry("export_format_" + exporter->id(),
                          exporter->id() == "html" ? ui::icon::kPublic : ui::icon::kDescription,
                          exporter->displayName(), exporter->description());
    const MindMapExporter* chosen = exporter.get();
    entry->signal_clicked().connect(
        [&context, mapId, chosen, state] { run(context, mapId, *chosen, state); });
    state->entries.push_back(entry);
    list->pack_start(*entry, false, false);
  }
  dialog->body().pack_start(*list, false, false);
  state->progress = Gtk::manage(new Gtk::ProgressBar());
  state->progress->set_name("export_progress");
  ui::setAccessibleName(*state->progress, "Exporting");
  state->progress->set_no_show_all(true);
  dialog->body().pack_start(*state->progress, false, false);
  state->cancel = dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, "export_cancel");
  // Closing the window while an export runs waits for it to finish.
  dialog->onResponse([state](int) { return !state->busy; });
  dialog->present();
}

}  // namespace

void ExportDialog::show(app::AppContext& context, const std::string& mapId) {
  auto state = std::make_shared<DialogState>();
  if (platform::FileDialogs* dialogs = context.fileDialogs()) {
    state->ownSaver = std::make_unique<PlatformExportSaver>(*dialogs);
    state->saver = state->ownSaver.get();
  }
  showWith(context, mapId, std::move(state));
}

void ExportDialog::show(app::AppContext& context, const std::string& mapId, ExportSaver& saver) {
  auto state = std::make_shared<DialogState>();
  state->saver = &saver;
  showWith(context, mapId, std::move(state));
}

}  // namespace peltrix::exporting
