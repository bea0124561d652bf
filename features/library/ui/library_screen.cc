#include "features/library/ui/library_screen.h"

#include <glibmm/main.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>

#include "core/app.h"
#include "core/state/main_thread.h"
#include "core/storage/database_provider.h"
#include "core/ui/app_context.h"
#include "core/util/date_time.h"
#include "core/util/errors.h"
#include "core/util/memory.h"
#include "features/ai_chat/ui/chat_screen.h"
#include "features/export/ui/export_dialog.h"
#include "features/library/import_store.h"
#include "features/library/medium_date.h"
#include "features/library/ui/map_name_dialog.h"
#include "features/library/ui/map_screen_seam.h"
#include "features/library/ui/platform_import_file_picker.h"
#include "features/map_view/map_loader.h"
#include "features/settings/ui/settings_screen.h"
#include "features/templates/ui/template_picker.h"
#include "features/update/ui/update_prompt.h"

namespace peltrix::library {

namespace {

constexpr int kCardColumnWidth = 1200;
constexpr int kCardMinimumWidth = 360;
// Between a card's title and its format chip.
constexpr int kTitleChipGap = 8;
// Between the menu button and the card's right edge.
constexpr int kTrailingMargin = 10;

// The room a card keeps at its right end for the chip and the menu, which
// float over the card (a button cannot hold another button): exactly as wide
// as they need, counted from the card's inner edge, so the title takes all
// the room there is up to the chip. Measured when asked, so the first layout
// is already right.
class TrailingRoom : public Gtk::Box {
 public:
  TrailingRoom(Gtk::Widget& card, Gtk::Widget& trailing) : card_(card), trailing_(trailing) {}

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    int trailingMinimum = 0, trailingNatural = 0;
    trailing_.get_preferred_width(trailingMinimum, trailingNatural);
    // The card's border and padding already keep its content off the edge.
    const auto style = card_.get_style_context();
    const Gtk::StateFlags state = style->get_state();
    const int inset = style->get_padding(state).get_right() + style->get_border(state).get_right();
    minimum = natural = std::max(0, trailingNatural + kTitleChipGap - inset);
  }

 private:
  Gtk::Widget& card_;
  Gtk::Widget& trailing_;
};

// An icon-only button: its tooltip is also what screen readers call it (they
// would otherwise read the icon font's private-use glyph).
Gtk::Button* iconButton(Gtk::Button& button, char32_t icon, const std::string& tooltip,
                        const std::string& name) {
  button.set_name(name);
  button.set_tooltip_text(tooltip);
  button.add(*ui::makeIcon(icon, 22));
  button.get_style_context()->add_class("image-button");
  ui::setAccessibleName(button, tooltip);
  return &button;
}

}  // namespace

LibraryScreen::LibraryScreen(app::AppContext& context)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      context_(context),
      empty_(Gtk::ORIENTATION_VERTICAL, 12),
      clamp_(kCardColumnWidth) {
  set_name("library_screen");
  get_style_context()->add_class("library-screen");

  // Title bar: the title at the left, the actions at the right in this order.
  bar_.set_name("library_bar");
  bar_.get_style_context()->add_class("app-bar");
  bar_.set_show_close_button(false);
  auto* title = Gtk::manage(new Gtk::Label("Peltrix"));
  title->set_name("library_title");
  title->get_style_context()->add_class("title-large");
  bar_.pack_start(*title);
  auto* actions = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
  actions->set_valign(Gtk::ALIGN_CENTER);
  newMap_.set_name("library_new_map");
  newMap_.set_tooltip_text("New map");
  ui::setAccessibleName(newMap_, "New map");
  newMap_.get_style_context()->add_class("filled");
  auto* newMapContent = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  newMapContent->pack_start(*ui::makeIcon(ui::icon::kAdd, 20), false, false);
  newMapContent->pack_start(*Gtk::manage(new Gtk::Label("New map")), false, false);
  newMap_.add(*newMapContent);
  newMap_.signal_clicked().connect([this] { createMap(); });
  actions->pack_start(newMap_, false, false);
  actions->pack_start(
      *iconButton(templates_, ui::icon::kAutoAwesome, "Start from a template", "library_templates"),
      false, false);
  templates_.signal_clicked().connect([this] { showTemplates(); });
  actions->pack_start(
      *iconButton(import_, ui::icon::kUploadFile, "Import .mm or .xmind file", "library_import"),
      false, false);
  import_.signal_clicked().connect([this] { importFile(); });
  auto* chat = Gtk::manage(new Gtk::Button());
  actions->pack_start(*iconButton(*chat, ui::icon::kChat, "AI Chat", "library_ai_chat"), false,
                      false);
  chat->signal_clicked().connect([this] { ai::ui::openGeneralChatScreen(context_); });
  actions->pack_start(
      *iconButton(settings_, ui::icon::kSettings, "AI Settings", "library_settings"), false, false);
  settings_.signal_clicked().connect([this] { settings::openSettingsScreen(context_); });
  bar_.pack_end(*actions);
  pack_start(bar_, false, false);

  // Import progress: the window stays usable while a worker stores the maps.
  importStatus_.set_orientation(Gtk::ORIENTATION_HORIZONTAL);
  importStatus_.set_spacing(12);
  importStatus_.set_name("library_import_status");
  importStatus_.get_style_context()->add_class("import-status");
  importStatus_.set_halign(Gtk::ALIGN_CENTER);
  importStatus_.set_margin_top(8);
  importStatus_.set_margin_bottom(4);
  importSpinner_.set_name("library_import_spinner");
  importStatus_.pack_start(importSpinner_, false, false);
  importText_.set_name("library_import_text");
  importText_.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  importText_.set_max_width_chars(60);
  importText_.get_style_context()->add_class("body-medium");
  importStatus_.pack_start(importText_, false, false);
  cancelImport_.set_name("library_import_cancel");
  cancelImport_.set_label("Cancel");
  cancelImport_.get_style_context()->add_class("flat");
  ui::setAccessibleName(cancelImport_, "Cancel import");
  cancelImport_.signal_clicked().connect([this] {
    cancelImports();
    notify(kImportCancelled);
  });
  importStatus_.pack_start(cancelImport_, false, false);
  importStatus_.show_all();
  importStatus_.set_no_show_all(true);
  importStatus_.hide();
  pack_start(importStatus_, false, false);

  // Body states.
  body_.set_name("library_body");
  body_.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  body_.set_transition_duration(120);
  loading_.set_name("library_loading");
  loading_.set_size_request(40, 40);
  loading_.set_halign(Gtk::ALIGN_CENTER);
  loading_.set_valign(Gtk::ALIGN_CENTER);
  body_.add(loading_, "loading");

  error_.set_name("library_error");
  error_.set_line_wrap(true);
  error_.set_justify(Gtk::JUSTIFY_CENTER);
  error_.set_selectable(true);
  error_.get_style_context()->add_class("body-large");
  body_.add(error_, "error");

  empty_.set_name("library_empty");
  empty_.set_halign(Gtk::ALIGN_CENTER);
  empty_.set_valign(Gtk::ALIGN_CENTER);
  auto* emptyIcon = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  emptyIcon->get_style_context()->add_class("icon-badge");
  emptyIcon->get_style_context()->add_class("primary-badge");
  emptyIcon->get_style_context()->add_class("large-badge");
  emptyIcon->set_halign(Gtk::ALIGN_CENTER);
  emptyIcon->pack_start(*ui::makeIcon(ui::icon::kAccountTree, 56), true, true);
  empty_.pack_start(*emptyIcon, false, false);
  auto* emptyHeading = Gtk::manage(new Gtk::Label("No mind maps yet"));
  emptyHeading->get_style_context()->add_class("headline-small");
  emptyHeading->set_margin_top(8);
  empty_.pack_start(*emptyHeading, false, false);
  auto* emptyLine =
      Gtk::manage(new Gtk::Label("Start from a template, or import a .mm / .xmind file"));
  emptyLine->get_style_context()->add_class("body-medium");
  emptyLine->get_style_context()->add_class("dim-label");
  empty_.pack_start(*emptyLine, false, false);
  auto* emptyButton = Gtk::manage(new Gtk::Button("Start from a template"));
  emptyButton->set_name("library_empty_templates");
  emptyButton->get_style_context()->add_class("filled");
  emptyButton->set_halign(Gtk::ALIGN_CENTER);
  emptyButton->set_margin_top(12);
  emptyButton->signal_clicked().connect([this] { showTemplates(); });
  empty_.pack_start(*emptyButton, false, false);
  body_.add(empty_, "empty");

  cards_.set_name("library_cards");
  cards_.set_selection_mode(Gtk::SELECTION_NONE);
  cards_.set_homogeneous(true);
  cards_.set_min_children_per_line(1);
  cards_.set_max_children_per_line(3);
  cards_.set_column_spacing(16);
  cards_.set_row_spacing(16);
  cards_.set_valign(Gtk::ALIGN_START);
  cards_.set_margin_top(24);
  cards_.set_margin_bottom(88);  // room for a notice over the last row
  cards_.set_margin_start(24);
  cards_.set_margin_end(24);
  clamp_.add(cards_);
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.add(clamp_);
  body_.add(scroller_, "list");
  body_.set_visible_child("loading");
  pack_start(body_, true, true);
  show_all();

  subscription_ = context_.library().mapsList().listen([this](const auto&) { scheduleRebuild(); });
  context_.library().refresh();
  rebuild();
  update::checkForUpdatesAfterFirstFrame(context_, *this, alive_);
}

LibraryScreen::~LibraryScreen() {
  *alive_ = false;
  // A worker still storing an import rolls back the map it is writing.
  if (importCancel_) importCancel_->store(true);
  importGeneration_.cancelAll();
  subscription_.reset();
}

void LibraryScreen::notify(const std::string& text) {
  context_.app().showSnackBar(text);
}

bool LibraryScreen::guarded(const char* failurePrefix, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (...) {
    notify(failurePrefix + util::describeCurrentException());
    return false;
  }
}

// Rebuilding from an idle handler: the list changes from inside handlers of
// the very cards it would destroy.
void LibraryScreen::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  std::weak_ptr<bool> alive = alive_;
  Glib::signal_idle().connect_once([this, alive] {
    if (auto still = alive.lock(); !still || !*still) return;
    rebuildPending_ = false;
    rebuild();
  });
}

void LibraryScreen::rebuild() {
  const auto& state = context_.library().mapsList().value();
  // A spinning spinner keeps the window restyling every frame even on a
  // page that is not shown: it spins only while loading.
  loading_.property_active() = state.isLoading();
  if (state.isLoading()) {
    body_.set_visible_child("loading");
    return;
  }
  if (state.hasError()) {
    error_.set_text("Error loading maps: " + state.errorText());
    body_.set_visible_child("error");
    return;
  }
  // The cards are managed: removing one frees it.
  for (Gtk::Widget* child : cards_.get_children()) cards_.remove(*child);
  // The flow box has a window of its own, and a card's shadow reaches past
  // its edges: removing the card invalidates only what lies inside that
  // window, so the shadow outside would stay on screen. Repaint the area the
  // cards are shown in instead.
  scroller_.queue_draw();
  const std::vector<storage::DbMap>& maps = state.value();
  if (maps.empty()) {
    body_.set_visible_child("empty");
    return;
  }
  for (const storage::DbMap& map : maps) cards_.add(*makeCard(map));
  cards_.show_all();
  body_.set_visible_child("list");
}

Gtk::Widget* LibraryScreen::makeCard(const storage::DbMap& row) {
  const MapRef map{row.id, row.title};
  auto* child = new Gtk::FlowBoxChild();
  child->set_can_focus(false);
  auto* overlay = Gtk::manage(new Gtk::Overlay());
  overlay->set_name("map_card");
  overlay->set_size_request(kCardMinimumWidth, -1);
  child->add(*overlay);

  auto* open = Gtk::manage(new Gtk::Button());
  open->set_name("map_card_open");
  open->get_style_context()->add_class("card");
  open->get_style_context()->add_class("map-card");
  open->set_tooltip_text(row.title);
  const std::string modified = formatMediumDate(row.modifiedAt);
  ui::setAccessibleName(*open, row.title, "Modified " + modified);
  auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  auto* badge = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  badge->get_style_context()->add_class("icon-badge");
  badge->get_style_context()->add_class("tonal-badge");
  badge->set_valign(Gtk::ALIGN_CENTER);
  badge->pack_start(*ui::makeIcon(ui::icon::kAccountTree, 22), true, true);
  badge->set_margin_end(16);
  content->pack_start(*badge, false, false);
  auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* title = Gtk::manage(new Gtk::Label(row.title));
  title->set_name("map_card_title");
  title->set_xalign(0);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  title->set_single_line_mode(true);
  title->set_max_width_chars(1);
  title->set_hexpand(true);
  title->get_style_context()->add_class("title-medium");
  texts->pack_start(*title, false, false);
  auto* date = Gtk::manage(new Gtk::Label(modified));
  date->set_name("map_card_date");
  date->set_xalign(0);
  date->get_style_context()->add_class("body-small");
  date->get_style_context()->add_class("dim-label");
  texts->pack_start(*date, false, false);
  content->pack_start(*texts, true, true);
  open->add(*content);
  open->signal_clicked().connect([this, map] { this->open(map); });
  overlay->add(*open);

  auto* trailing = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
  trailing->set_halign(Gtk::ALIGN_END);
  trailing->set_valign(Gtk::ALIGN_CENTER);
  trailing->set_margin_end(kTrailingMargin);
  auto* chip = Gtk::manage(new Gtk::Label(row.sourceFormat));
  chip->set_name("map_card_format");
  chip->get_style_context()->add_class("chip");
  chip->get_style_context()->add_class("format-chip");
  chip->set_valign(Gtk::ALIGN_CENTER);
  ui::setAccessibleName(*chip, row.sourceFormat, "Source format");
  trailing->pack_start(*chip, false, false);

  auto* menuButton = Gtk::manage(new Gtk::MenuButton());
  menuButton->set_name("map_card_menu");
  menuButton->set_tooltip_text("Map options");
  menuButton->get_style_context()->add_class("flat");
  menuButton->get_style_context()->add_class("circular");
  menuButton->get_style_context()->add_class("image-button");
  menuButton->add(*ui::makeIcon(ui::icon::kMoreVert, 22));
  ui::setAccessibleName(*menuButton, "Map options");
  auto* popover = Gtk::manage(new Gtk::Popover(*menuButton));
  popover->set_name("map_card_popover");
  auto* entries = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0));
  struct Entry {
    const char* label;
    const char* value;
    char32_t icon;
  };
  for (const Entry& entry :
       {Entry{"Rename", "rename", ui::icon::kEdit}, Entry{"Export", "export", ui::icon::kIosShare},
        Entry{"Delete", "delete", ui::icon::kDelete}}) {
    auto* item = Gtk::manage(new Gtk::Button());
    item->set_name(std::string("map_menu_") + entry.value);
    item->get_style_context()->add_class("flat");
    item->get_style_context()->add_class("menu-item");
    if (std::string(entry.value) == "delete") {
      item->get_style_context()->add_class("destructive-item");
    }
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    line->pack_start(*ui::makeIcon(entry.icon, 20), false, false);
    auto* label = Gtk::manage(new Gtk::Label(entry.label));
    label->set_xalign(0);
    line->pack_start(*label, true, true);
    item->add(*line);
    ui::setAccessibleName(*item, entry.label);
    item->signal_clicked().connect([this, popover, map, value = std::string(entry.value)] {
      popover->popdown();
      onMenuSelected(map, value);
    });
    entries->pack_start(*item, false, false);
  }
  entries->show_all();
  popover->add(*entries);
  menuButton->set_popover(*popover);
  trailing->pack_start(*menuButton, false, false);
  overlay->add_overlay(*trailing);
  content->pack_start(*Gtk::manage(new TrailingRoom(*open, *trailing)), false, false);
  return Gtk::manage(child);
}

void LibraryScreen::onMenuSelected(const MapRef& map, const std::string& value) {
  if (value == "rename") {
    renameMap(map);
  } else if (value == "delete") {
    deleteMap(map);
  } else if (value == "export") {
    exportMap(map);
  }
}

void LibraryScreen::open(const MapRef& map) {
  // A database that cannot be written still shows its maps: the map opens
  // even when recording the opening fails, and the notice says why.
  guarded(kRecordOpenedFailedPrefix, [&] { context_.library().markOpened(map.id); });
  guarded(kOpenFailedPrefix, [&] { openMapScreen(context_, map); });
}

void LibraryScreen::createMap() {
  std::weak_ptr<bool> alive = alive_;
  showMapNameDialog(ui::windowOf(*this), {"New mind map", "Create", ""},
                    [this, alive](std::optional<std::string> name) {
                      if (auto still = alive.lock(); !name || !still || !*still) return;
                      MapRef created;
                      if (guarded(kCreateFailedPrefix,
                                  [&] { created = context_.library().createEmptyMap(*name); })) {
                        open(created);
                      }
                    });
}

void LibraryScreen::showTemplates() {
  std::weak_ptr<bool> alive = alive_;
  templates::TemplatePicker::show(
      ui::windowOf(*this), [this, alive](const templates::StarterTemplate& chosen) {
        if (auto still = alive.lock(); !still || !*still) return;
        MapRef created;
        if (guarded(kCreateFailedPrefix,
                    [&] { created = context_.library().createFromTemplate(chosen); })) {
          open(created);
        }
      });
}

void LibraryScreen::renameMap(const MapRef& map) {
  std::weak_ptr<bool> alive = alive_;
  showMapNameDialog(ui::windowOf(*this), {"Rename map", "Rename", map.title},
                    [this, alive, map](std::optional<std::string> name) {
                      if (auto still = alive.lock(); !name || !still || !*still) return;
                      std::optional<std::string> notice;
                      guarded(kRenameFailedPrefix,
                              [&] { notice = context_.library().renameMap(map, *name); });
                      if (notice) notify(*notice);
                    });
}

void LibraryScreen::deleteMap(const MapRef& map) {
  std::weak_ptr<bool> alive = alive_;
  ui::confirm(
      ui::windowOf(*this),
      {.name = "delete_map_dialog",
       .icon = ui::icon::kDelete,
       .heading = "Delete \u201c" + map.title + "\u201d?",
       .text = "This permanently removes the map and all of its nodes, edges, styles, and "
               "AI research notes.\n\nThis action cannot be undone.",
       .cancelLabel = "Cancel",
       .confirmLabel = "Delete",
       .confirmName = "delete_map_confirm",
       .destructive = true},
      [this, alive, map](bool confirmed) {
        if (auto still = alive.lock(); !confirmed || !still || !*still) return;
        std::string notice;
        if (guarded(kDeleteFailedPrefix, [&] { notice = context_.library().deleteMap(map); })) {
          notify(notice);
        }
      });
}

void LibraryScreen::exportMap(const MapRef& map) {
  exporting::ExportDialog::show(context_, map.id);
}

void LibraryScreen::setImporting(bool importing, const std::string& text) {
  importing_ = importing;
  import_.set_sensitive(!importing);
  importText_.set_text(text);
  importStatus_.set_visible(importing);
  importSpinner_.property_active() = importing;
}

void LibraryScreen::importFile() {
  platform::FileDialogs* dialogs = context_.fileDialogs();
  if (dialogs == nullptr || importing_) return;
  std::optional<parsers::PickedImportFile> picked;
  try {
    picked = PlatformImportFilePicker(*dialogs).pickMindMap();
  } catch (...) {
    notify(kImportFailedPrefix + util::describeCurrentException());
    return;
  }
  if (picked) startImport(std::move(*picked), false);
}

void LibraryScreen::importAndOpen(const std::filesystem::path& path) {
  std::optional<parsers::PickedImportFile> picked;
  try {
    picked = readImportFile(path);
  } catch (...) {
    notify(kImportFailedPrefix + util::describeCurrentException());
    return;
  }
  if (!picked) {
    notify(kImportFailedPrefix + path.filename().string() + " is empty");
    return;
  }
  startImport(std::move(*picked), true);
}

void LibraryScreen::startImport(parsers::PickedImportFile file, bool openFirst) {
  pendingImports_.push_back({std::move(file), openFirst});
  if (!importing_) runNextImport();
}

void LibraryScreen::cancelImports() {
  pendingImports_.clear();
  if (importCancel_) importCancel_->store(true);
  importGeneration_.cancelAll();
  setImporting(false);
}

namespace {

std::string importingText(const std::string& fileName, const ImportProgress& progress) {
  if (progress.total <= 1) return "Importing " + fileName + "\u2026";
  return "Importing " + fileName + ": map " + std::to_string(progress.stored + 1) + " of " +
         std::to_string(progress.total) + "\u2026";
}

}  // namespace

void LibraryScreen::runNextImport() {
  if (pendingImports_.empty()) {
    setImporting(false);
    return;
  }
  PendingImport job = std::move(pendingImports_.front());
  pendingImports_.pop_front();
  // The worker writes to the very file the shared connection has open.
  std::filesystem::path databaseFile;
  if (!guarded(kImportFailedPrefix, [&] { databaseFile = context_.library().databaseFile(); })) {
    runNextImport();
    return;
  }
  // Registered before the worker opens its connection, so that a passphrase
  // change stops it and waits for it before re-keying the file underneath.
  state::CancelFlag cancel = state::makeCancelFlag();
  std::weak_ptr<bool> screenAlive = alive_;
  std::shared_ptr<storage::BackgroundWriters::Lease> lease;
  if (!guarded(kImportFailedPrefix, [&] {
        lease = context_.backgroundWriters().begin([cancel, screenAlive, this] {
          cancel->store(true);
          if (auto still = screenAlive.lock(); still && *still) {
            cancelImports();
            notify(kImportCancelled);
          }
        });
      })) {
    runNextImport();
    return;
  }
  // Released on the worker through the one holder that every copy of the
  // work shares, once the worker's connection is closed.
  auto held = std::make_shared<decltype(lease)>(std::move(lease));
  const std::uint64_t generation = importGeneration_.start();
  importCancel_ = cancel;
  const std::string fileName = job.file.name;
  setImporting(true, importingText(fileName, {}));

  std::weak_ptr<bool> alive = alive_;
  state::Executor& mainThread = context_.mainThread();
  auto file = std::make_shared<parsers::PickedImportFile>(std::move(job.file));
  const bool openFirst = job.openFirst;
  // Parsing and storing both run on the worker; only the outcome comes back
  // here. The worker never touches this screen: everything it reports is
  // posted to the main thread and checked against the screen and generation.
  state::runOnWorker(mainThread, [file, cancel, databaseFile, fileName, generation, openFirst,
                                  alive, held, &mainThread, this] {
    ParsedImport parsed = parseImport(*file, parsers::ParserRegistry());
    // The file's bytes are not needed any more, and a big file's are many.
    std::string().swap(file->bytes);
    if (openFirst && !parsed.failure && !parsed.maps.empty()) {
      // The map is in memory already: it goes on screen while it is stored,
      // in the form a load of the stored rows gives. It is stored as opened
      // now, since it is.
      parsed.maps.front().lastOpened = util::DateTime::now().truncatedToSeconds();
      auto shown = std::make_shared<const models::MindMap>(map_view::asStored(parsed.maps.front()));
      mainThread.post([alive, generation, shown, this] {
        if (auto still = alive.lock(); !still || !*still) return;
        if (!importGeneration_.isCurrent(generation)) return;
        showWhileStoring(generation, shown);
      });
    }
    auto progress = [&mainThread, alive, generation, fileName, this](const ImportProgress& p) {
      mainThread.post([alive, generation, fileName, p, this] {
        if (auto still = alive.lock(); !still || !*still) return;
        if (!importGeneration_.isCurrent(generation)) return;
        importText_.set_text(importingText(fileName, p));
      });
    };
    const ImportOutcome outcome = storeImport(
        parsed, [databaseFile] { return storage::openAppConnection(databaseFile); }, cancel,
        progress);
    held->reset();
    return std::function<void()>([alive, generation, outcome, openFirst, this] {
      if (auto still = alive.lock(); !still || !*still) return;
      finishImport(generation, outcome, openFirst);
    });
  });
}

void LibraryScreen::finishImport(std::uint64_t generation, const ImportOutcome& outcome,
                                 bool openFirst) {
  // Maps stored before a failure or a cancel stay, so the list shows them
  // even when this import has been superseded.
  if (!outcome.saved.empty()) context_.library().refresh();
  // The parsed file and the worker's connection are gone: what they took
  // goes back to the system once the screen has been drawn.
  Glib::signal_idle().connect_once([] { util::releaseFreedMemory(); }, Glib::PRIORITY_LOW);
  // Also when superseded: a map on screen that was not stored must go.
  const bool shownAlready = endShowWhileStoring(generation, outcome);
  if (!importGeneration_.isCurrent(generation)) return;
  notify(outcome.message);
  if (openFirst && outcome.succeeded && !outcome.saved.empty() && !shownAlready) {
    open(outcome.saved.front());
  }
  runNextImport();
}

void LibraryScreen::showWhileStoring(std::uint64_t generation,
                                     std::shared_ptr<const models::MindMap> map) {
  const MapRef ref{map->id, map->title};
  context_.mapData().publish(std::move(map));
  // The window opens straight into the map: no slide from the library.
  const bool straightIn = context_.app().depth() <= 1;
  if (!guarded(kOpenFailedPrefix, [&] { openMapScreen(context_, ref, !straightIn); })) return;
  shownWhileStoring_ = ShownWhileStoring{generation, ref.id, context_.app().currentScreen()};
}

bool LibraryScreen::endShowWhileStoring(std::uint64_t generation, const ImportOutcome& outcome) {
  if (!shownWhileStoring_ || shownWhileStoring_->generation != generation) return false;
  const ShownWhileStoring shown = std::move(*shownWhileStoring_);
  shownWhileStoring_.reset();
  const bool stored = std::any_of(outcome.saved.begin(), outcome.saved.end(),
                                  [&](const MapRef& saved) { return saved.id == shown.mapId; });
  if (stored) return true;
  // Nothing of the map is stored: its screen goes (if it is still on top),
  // and its entry is read again, which finds no map.
  app::App& app = context_.app();
  if (app.currentScreen() == shown.screen && app.depth() > 1) app.pop();
  context_.mapData().invalidate(shown.mapId);
  return true;
}

}  // namespace peltrix::library
