// The first screen of the unlocked application: the stored maps as cards,
// and the places to create, import, rename, delete, export and open them.
// It watches the library's maps list and rebuilds when it changes.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "core/storage/tables.h"
#include "core/ui/widgets.h"
#include "features/library/map_library.h"

namespace peltrix::app {
class AppContext;
}

namespace peltrix::library {

class LibraryScreen : public Gtk::Box {
 public:
  explicit LibraryScreen(app::AppContext& context);
  ~LibraryScreen() override;

  // The card menu's entries, by value: "rename", "export", "delete".
  void onMenuSelected(const MapRef& map, const std::string& value);

  void createMap();
  void showTemplates();
  void importFile();
  // Imports a file named on the command line and opens the first map it gives.
  // Files given while an import runs wait for it, in order. The map is shown
  // as soon as the file is parsed, while it is being stored: the screen shows
  // exactly what the store writes, and goes back to the library with the
  // notice when the store fails or is cancelled.
  void importAndOpen(const std::filesystem::path& path);
  void open(const MapRef& map);
  bool importing() const { return importing_; }
  // Stops the running import (the map being written is rolled back) and drops
  // the waiting ones.
  void cancelImports();

 private:
  struct PendingImport {
    parsers::PickedImportFile file;
    bool openFirst = false;
  };

  void scheduleRebuild();
  void rebuild();
  Gtk::Widget* makeCard(const storage::DbMap& map);
  void renameMap(const MapRef& map);
  void deleteMap(const MapRef& map);
  void exportMap(const MapRef& map);
  void startImport(parsers::PickedImportFile file, bool openFirst);
  void runNextImport();
  void finishImport(std::uint64_t generation, const ImportOutcome& outcome, bool openFirst);
  // Opens the first map of a parsed file while the worker stores it.
  void showWhileStoring(std::uint64_t generation, std::shared_ptr<const models::MindMap> map);
  // The store of import `generation` has ended, saved or not. Returns whether
  // that import had its map on screen.
  bool endShowWhileStoring(std::uint64_t generation, const ImportOutcome& outcome);
  void setImporting(bool importing, const std::string& text = {});
  void notify(const std::string& text);
  // Runs a database action; a failure becomes a notice with `failurePrefix`.
  // Returns whether the action succeeded.
  bool guarded(const char* failurePrefix, const std::function<void()>& action);

  app::AppContext& context_;
  Gtk::HeaderBar bar_;
  Gtk::Button newMap_;
  Gtk::Button templates_;
  Gtk::Button import_;
  Gtk::Button settings_;
  // Shown under the title bar while an import runs.
  Gtk::Box importStatus_;
  Gtk::Spinner importSpinner_;
  Gtk::Label importText_;
  Gtk::Button cancelImport_;
  Gtk::Stack body_;
  Gtk::Spinner loading_;
  Gtk::Label error_;
  Gtk::Box empty_;
  Gtk::ScrolledWindow scroller_;
  ui::CenteredColumn clamp_;
  Gtk::FlowBox cards_;
  bool importing_ = false;
  std::deque<PendingImport> pendingImports_;
  // The running import is the current generation; a cancelled one is
  // superseded and publishes nothing.
  state::Generation importGeneration_;
  state::CancelFlag importCancel_;
  // The map opened from its parsed file while it is being stored, and the
  // screen that shows it.
  struct ShownWhileStoring {
    std::uint64_t generation = 0;
    std::string mapId;
    Gtk::Widget* screen = nullptr;
  };
  std::optional<ShownWhileStoring> shownWhileStoring_;
  bool rebuildPending_ = false;
  state::Subscription subscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace peltrix::library
