// The map screen: one mind map with its title, the map actions and undo/redo
// in the app bar, the sheet tabs, and the canvas of the selected sheet, with
// the loading, error and no-sheets states and the AI changes banner. Every
// edit is written through a command; what the command wrote is then applied
// to the loaded map (the whole map is read again only when that is not
// known). While
// it is on screen, Control+Z undoes, Control+Shift+Z and Control+Y redo and
// Control+1 fits the map, wherever the keyboard focus is (a text field
// being edited keeps its keys).
#pragma once

#include <gtkmm/accelgroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/mindmap.h"
#include "core/platform/services.h"
#include "core/state/state_holder.h"
#include "core/storage/database.h"
#include "features/editor/ui/undo_redo_buttons.h"
#include "features/map_view/map_loader.h"
#include "features/map_view/ui/ai_changes_banner.h"
#include "features/map_view/ui/canvas/canvas_hooks.h"
#include "features/map_view/ui/map_view_state.h"
#include "features/map_view/ui/sheet_tab_bar.h"

namespace peltrix::app {
class App;
}

namespace peltrix::ui {

class MindMapCanvas;
class MapViewScreen;

// What the screen works with; all of it outlives the screen.
struct MapScreenDeps {
  app::App& app;
  map_view::MapDataProvider& mapData;
  // The database that is current now (it changes when the session relocks).
  std::function<std::shared_ptr<storage::AppDatabase>()> database;
  MapViewState& state;
  std::shared_ptr<platform::UrlLauncher> urlLauncher;
};

// Where later features plug in. A seam left empty hides its control.
struct MapScreenSeams {
  // The app bar's sparkle menu: "extend" or "chat" for the map and the
  // selected sheet (read them from the screen).
  std::function<void(MapViewScreen&, const std::string& value)> aiAction;
  // The app bar's settings button.
  std::function<void(MapViewScreen&)> openSettings;
  // The semantic search bar over a fresh canvas; made again for every sheet
  // shown, so switching sheets starts with an empty search.
  std::function<std::unique_ptr<Gtk::Widget>(MapViewScreen&, MindMapCanvas&)> searchBar;
  // Told when the screen stops showing a sheet (switch, or the screen goes).
  std::function<void(const std::string& mapId, const std::string& sheetId)> sheetLeft;
  // Adds the hooks of later dialogs and sheets (the AI sheets) to those the
  // screen provides, or replaces them.
  std::function<void(MapViewScreen&, CanvasHooks&)> extendHooks;
  // A node's AI contributions (map id, node id) for its properties sheet;
  // empty: the sheet has no AI contributions section.
  std::function<std::vector<storage::DbAiContribution>(const std::string& mapId,
                                                       const std::string& nodeId)>
      aiContributions;
};

class MapViewScreen : public Gtk::Box {
 public:
  // `title` is shown until the map has loaded, on errors and without sheets.
  MapViewScreen(MapScreenDeps deps, std::string mapId, std::string title,
                MapScreenSeams seams = {});
  ~MapViewScreen() override;

  const std::string& mapId() const { return mapId_; }
  // The map on screen (the last one loaded), or null before the first load.
  const std::shared_ptr<const models::MindMap>& map() const { return map_; }
  // The selected sheet index, clamped to the sheets of the map on screen.
  int sheetIndex() const;
  // The id of the sheet on screen, if any.
  std::optional<std::string> sheetId() const;

  void selectSheet(int index);
  // Back to the automatic layout for the whole sheet (undoable).
  void autoAlign();
  void showMapInfo();
  // Zooms and pans the canvas to show the whole sheet.
  void fitMap();
  // Opens the print dialog for the sheet on screen.
  void printSheet();
  // The map's undo and redo, as the buttons do them; nothing happens while a
  // node is pressed or dragged.
  void undo();
  void redo();

  MindMapCanvas* canvas() { return canvas_.get(); }
  AiChangesBanner& banner() { return banner_; }
  SheetTabBar& tabBar() { return tabBar_; }
  UndoRedoButtons& undoRedo() { return undoRedo_; }
  // "loading", "error", "empty" or "map".
  std::string statePage() const { return body_.get_visible_child_name(); }

 private:
  void render(const state::AsyncValue<map_view::MapDataProvider::MapPtr>& value);
  void showMap();
  void ensureCanvas(int index);
  CanvasHooks makeHooks();
  void watchPending(const std::string& sheetId);
  void updateBanner();
  void keepAiChanges();
  void undoAiChanges();
  void reload();
  // After a step of the map's command stack: applies what it wrote, or
  // reads the map again when that is not known.
  void refreshAfterEdit();
  void reportFailure(const std::string& what, const std::string& message);
  Gtk::Window* window();
  // A node of the canvas is pressed or dragged.
  bool canvasBusy() const;
  // The keyboard shortcuts go to the window while the screen is on screen.
  void attachShortcuts();
  void detachShortcuts();
  // Whether a shortcut may act now (not while a text field has the keys).
  bool shortcutsAllowed();

  MapScreenDeps deps_;
  std::string mapId_;
  std::string title_;
  MapScreenSeams seams_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::shared_ptr<const models::MindMap> map_;
  int selectedSheet_ = 0;
  // The revision of the map's command stack the loaded map follows.
  std::uint64_t followedRevision_ = 0;

  Gtk::Box appBar_;
  Gtk::Button back_;
  Gtk::Label titleLabel_;
  Gtk::Button fit_;
  Gtk::Button autoAlign_;
  UndoRedoButtons undoRedo_;
  Gtk::MenuButton aiMenuButton_;
  Gtk::Menu aiMenu_;
  Gtk::Button settings_;
  Gtk::Button info_;
  SheetTabBar tabBar_;
  Gtk::Stack body_;
  Gtk::Box loading_;
  Gtk::Spinner spinner_;
  Gtk::Label error_;
  Gtk::Label empty_;
  Gtk::Overlay canvasOverlay_;
  AiChangesBanner banner_;

  std::unique_ptr<MindMapCanvas> canvas_;
  std::unique_ptr<Gtk::Widget> searchBar_;
  std::string canvasKey_;
  std::shared_ptr<storage::AppDatabase> canvasDatabase_;
  std::string pendingSheet_;

  state::Subscription mapSubscription_;
  state::Subscription pendingSubscription_;

  Glib::RefPtr<Gtk::AccelGroup> shortcuts_;
  // The window the shortcuts are attached to, while they are (a weak
  // pointer: it turns null if the window goes first).
  GtkWindow* shortcutWindow_ = nullptr;
  sigc::connection mapped_;
  sigc::connection unmapped_;
};

}  // namespace peltrix::ui
