/*
 * Builds the export dialog: one list entry per registered exporter, an options grid, a progress
 * bar and a Cancel action, all sharing one DialogState held by shared_ptr so each signal handler
 * keeps it alive. Clicking an entry calls run, which marks the dialog busy, defers the export to
 * an idle callback, hands the files to the saver and reports the outcome in a snack bar. While
 * busy, every input is disabled and the dialog refuses to close.
 */
#include "features/export/ui/export_dialog.h"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>

#include <memory>
#include <vector>

#include "core/app.h"
#include "core/ui/app_context.h"
#include "core/ui/widgets.h"
#include "core/util/errors.h"
#include "features/export/picture_exporters.h"
#include "features/export/ui/export_saver.h"
#include "features/library/map_library.h"

namespace peltrix::exporting {

namespace {

// Material "image": the picture formats.
constexpr char32_t kImageIcon = 0xE3F4;
// Material "account_tree": the mind-map format.
constexpr char32_t kTreeIcon = 0xE97A;

// Picks the entry icon by exporter id; any id not named here gets the document icon.
char32_t iconFor(const std::string& id) {
  if (id == "html") return ui::icon::kPublic;
  if (id == "pdf" || id == "svg" || id == "png") return kImageIcon;
  if (id == "mm") return kTreeIcon;
  return ui::icon::kDescription;
}

// Widgets the handlers read and toggle, the busy flag the close handler checks, and the saver run
// hands files to.
struct DialogState {
  ui::MaterialDialog* dialog = nullptr;
  Gtk::ComboBoxText* theme = nullptr;
  Gtk::ComboBoxText* page = nullptr;
  Gtk::SpinButton* scale = nullptr;
  Gtk::ComboBoxText* sheets = nullptr;
  std::vector<Gtk::Button*> entries;
  Gtk::Button* cancel = nullptr;
  Gtk::ProgressBar* progress = nullptr;
  // The pulse timer while an export runs; the destructor disconnects it so it cannot fire on a
  // freed state.
  sigc::connection pulse;
  bool busy = false;
  // Owns the desktop saver when the caller gave none.
  std::unique_ptr<ExportSaver> ownSaver;
  ExportSaver* saver = nullptr;

  ~DialogState() { pulse.disconnect(); }

  // Reads the options by row number, so the row orders must match the item lists in buildOptions;
  // any page row other than 1 or 2 means map-sized.
  ExportOptions options() const {
    ExportOptions chosen;
    chosen.theme = theme->get_active_row_number() == 1 ? PictureTheme::dark : PictureTheme::light;
    switch (page->get_active_row_number()) {
      case 1:
        chosen.page = PageFormat::a4Landscape;
        break;
      case 2:
        chosen.page = PageFormat::letterLandscape;
        break;
      default:
        chosen.page = PageFormat::mapSized;
    }
    // A value typed but not yet confirmed counts.
    scale->update();
    chosen.scale = scale->get_value();
    chosen.sheets =
        sheets->get_active_row_number() == 1 ? SheetSelection::every : SheetSelection::first;
    return chosen;
  }

  // Enables or disables every input, every format entry and Cancel together, so no second export
  // can start while one runs.
  void setBusy(bool on) {
    busy = on;
    for (Gtk::Widget* option : std::initializer_list<Gtk::Widget*>{theme, page, scale, sheets}) {
      option->set_sensitive(!on);
    }
    for (Gtk::Button* entry : entries) entry->set_sensitive(!on);
    cancel->set_sensitive(!on);
    progress->set_visible(on);
    // Any earlier timer is disconnected first, so repeated calls never leave two pulses running.
    pulse.disconnect();
    if (on) {
      progress->pulse();
      // The callback returns true to keep repeating, pulsing the bar every 80 ms until
      // setBusy(false) disconnects it.
      pulse = Glib::signal_timeout().connect(
          [this] {
            progress->pulse();
            return true;
          },
          80);
    }
  }
};

// The exporter is captured by reference, so it must stay alive until the idle callback runs; the
// state is captured by value, which keeps it alive.
void run(app::AppContext& context, const std::string& mapId, const MindMapExporter& exporter,
         const std::shared_ptr<DialogState>& state) {
  state->setBusy(true);
  // Let the progress bar show before the export takes the main loop.
  Glib::signal_idle().connect_once([&context, mapId, &exporter, state] {
    // Exporting and saving run inside one try, so a failure in either is reported the same way.
    std::vector<std::filesystem::path> paths;
    try {
      const std::vector<library::ExportedFile> files =
          context.library().exportMap(mapId, exporter, state->options());
      // Without a saver, for instance when show found no file dialogs, the failure is reported
      // instead of saving.
      if (state->saver == nullptr) throw std::runtime_error("No save dialog is available");
      paths = state->saver->saveAll(files);
    } catch (...) {
      state->setBusy(false);
      context.app().showSnackBar(library::kExportFailedPrefix + util::describeCurrentException());
      return;
    }
    // Busy is cleared before the response, since the close handler refuses to close while busy.
    state->setBusy(false);
    state->dialog->response(Gtk::RESPONSE_OK);
    // Several files (one per sheet) went into one folder: name the folder.
    if (paths.size() == 1) {
      context.app().showSnackBar(library::kExportedToPrefix + paths.front().string());
    } else if (!paths.empty()) {
      context.app().showSnackBar(library::kExportedToPrefix + paths.front().parent_path().string());
    }
  });
}

Gtk::ComboBoxText* choice(const std::string& name, const std::string& accessible,
                          std::initializer_list<const char*> items) {
  // Gtk::manage hands the widget to its container, which deletes it with the dialog.
  auto* combo = Gtk::manage(new Gtk::ComboBoxText());
  combo->set_name(name);
  ui::setAccessibleName(*combo, accessible);
  for (const char* item : items) combo->append(item);
  // Starts at the first item, so options() always finds a selected row.
  combo->set_active(0);
  combo->set_hexpand(true);
  return combo;
}

// The choices some formats take, under the list: each says which formats
// it applies to.
Gtk::Widget* buildOptions(DialogState& state) {
  auto* grid = Gtk::manage(new Gtk::Grid());
  grid->set_name("export_options");
  grid->set_row_spacing(6);
  grid->set_column_spacing(12);
  grid->set_margin_top(12);
  state.theme = choice("export_theme", "Picture theme", {"Light", "Dark"});
  state.page = choice("export_page", "PDF page size",
                      {"One page, map size", "A4 landscape", "Letter landscape"});
  // Climb rate 0.5 with one decimal digit shown.
  state.scale = Gtk::manage(new Gtk::SpinButton(0.5, 1));
  state.scale->set_name("export_scale");
  ui::setAccessibleName(*state.scale, "PNG scale");
  // The same bounds renderPng enforces, so a value the field accepts is never refused for its
  // range.
  state.scale->set_range(kMinPngScale, kMaxPngScale);
  state.scale->set_increments(0.5, 1);
  state.scale->set_value(1);
  state.sheets =
      choice("export_sheets", "Freeplane sheets", {"First sheet", "Every sheet, one file each"});
  const std::pair<const char*, Gtk::Widget*> rows[] = {{"Theme (PDF, SVG, PNG)", state.theme},
                                                       {"Page (PDF)", state.page},
                                                       {"Scale (PNG)", state.scale},
                                                       {"Sheets (Freeplane)", state.sheets}};
  int row = 0;
  for (const auto& [text, widget] : rows) {
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    // The mnemonic ties each label to its widget for keyboard focus and accessibility.
    label->set_mnemonic_widget(*widget);
    grid->attach(*label, 0, row);
    grid->attach(*widget, 1, row);
    ++row;
  }
  return grid;
}

void showWith(app::AppContext& context, const std::string& mapId,
              std::shared_ptr<DialogState> state) {
  auto* dialog = new ui::MaterialDialog(ui::windowOf(context.app()), "export_dialog", "Export map");
  dialog->set_size_request(420, -1);
  state->dialog = dialog;
  auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  for (const auto& exporter : context.exporters().exporters()) {
    Gtk::Button* entry =
        ui::makeListEntry("export_format_" + exporter->id(), iconFor(exporter->id()),
                          exporter->displayName(), exporter->description());
    // Each entry keeps a raw pointer to its exporter; it stays valid only while the context's
    // exporter list keeps that exporter.
    const MindMapExporter* chosen = exporter.get();
    entry->signal_clicked().connect(
        [&context, mapId, chosen, state] { run(context, mapId, *chosen, state); });
    state->entries.push_back(entry);
    list->pack_start(*entry, false, false);
  }
  // Seven formats and their options would outgrow a small screen: the list
  // scrolls beyond its natural height there.
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_name("export_formats");
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The scroller grows to its content's natural height up to 340 pixels and scrolls beyond it.
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(340);
  scroller->add(*list);
  dialog->body().pack_start(*scroller, true, true);
  dialog->body().pack_start(*buildOptions(*state), false, false);
  state->progress = Gtk::manage(new Gtk::ProgressBar());
  state->progress->set_name("export_progress");
  ui::setAccessibleName(*state->progress, "Exporting");
  // Kept hidden when the dialog shows all its children; setBusy alone makes it visible.
  state->progress->set_no_show_all(true);
  dialog->body().pack_start(*state->progress, false, false);
  // The Cancel button is kept so setBusy can disable it during an export.
  state->cancel = dialog->addAction("Cancel", Gtk::RESPONSE_CANCEL, "export_cancel");
  // Closing the window while an export runs waits for it to finish.
  dialog->onResponse([state](int) { return !state->busy; });
  dialog->present();
}

}  // namespace

void ExportDialog::show(app::AppContext& context, const std::string& mapId) {
  auto state = std::make_shared<DialogState>();
  // A saver is made only when the platform has file dialogs; otherwise the saver stays null and an
  // export reports that no save dialog is available.
  if (platform::FileDialogs* dialogs = context.fileDialogs()) {
    state->ownSaver = std::make_unique<PlatformExportSaver>(*dialogs);
    state->saver = state->ownSaver.get();
  }
  showWith(context, mapId, std::move(state));
}

// Uses the caller's saver, which must outlive the dialog, as the state keeps only a pointer to it.
void ExportDialog::show(app::AppContext& context, const std::string& mapId, ExportSaver& saver) {
  auto state = std::make_shared<DialogState>();
  state->saver = &saver;
  showWith(context, mapId, std::move(state));
}

}  // namespace peltrix::exporting
