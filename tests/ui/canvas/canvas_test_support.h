// A map canvas in a real window over a real encrypted database: the map is
// written once, every edit goes through the canvas's command stack, and each
// signalled edit reloads the map from the database as the map screen does.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/separatormenuitem.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/master_key.h"
#include "core/models/mindmap.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/util/secure_bytes.h"
#include "features/editor/command_stack.h"
#include "features/map_view/map_loader.h"
#include "features/map_view/ui/canvas/mind_map_canvas.h"
#include "support/node_fixture.h"
#include "support/temp_dir.h"
#include "support/ui/ui_harness.h"

namespace peltrix::ui::testing {

// The empty sheet names "nothing" as its root, an id no node has, so that sheet shows no nodes.
inline constexpr const char* kMapId = "canvas-map";
inline constexpr const char* kSheetId = "sheet-main";
inline constexpr const char* kEmptySheetId = "sheet-empty";

// Puts every node on kMapId and kSheetId; a nullopt parent makes a root or a floating node.
inline models::MindMapNode makeNode(const std::string& id, std::optional<std::string> parent,
                                    const std::string& text) {
  return peltrix::testing::plainNode(kMapId, kSheetId, id, std::move(parent), text);
}

// root "Project" ─┬─ design "Design" ─┬─ ui "User interface"
//                 │                   └─ api "API"
//                 ├─ build "Build" ── ci "Continuous integration"
//                 └─ launch "Launch"            (all on the right)
//                 └─ notes "Notes" (left) ── old "Old idea" (collapsed) ── hidden "Hidden"
// and a second, empty sheet.
inline models::MindMap plainMap() {
  models::MindMap map;
  map.id = kMapId;
  map.title = "Canvas";
  // A fixed creation time, also used as the modification time, makes the saved map the same on
  // every run.
  map.createdAt = util::DateTime::fromEpochSeconds(1'700'000'000);
  map.modifiedAt = map.createdAt;
  models::MindMapNode empty = makeNode("empty-root", std::nullopt, "Empty");
  map.sheets = {{kSheetId, kMapId, "Main", "root", 0},
                {kEmptySheetId, kMapId, "Empty", "nothing", 1}};
  auto notes = makeNode("notes", "root", "Notes");
  notes.positionSide = models::PositionSide::topOrLeft;
  auto old = makeNode("old", "notes", "Old idea");
  // Collapsing old keeps hidden unplaced, which the search and screenshot tests rely on.
  old.collapsed = true;
  map.nodes = {makeNode("root", std::nullopt, "Project"),
               makeNode("design", "root", "Design"),
               makeNode("ui", "design", "User interface"),
               makeNode("api", "design", "API"),
               makeNode("build", "root", "Build"),
               makeNode("ci", "build", "Continuous integration"),
               makeNode("launch", "root", "Launch"),
               notes,
               old,
               makeNode("hidden", "old", "Hidden")};
  return map;
}

// Accepts every URL and records it in launched instead of opening anything, so tests can check
// what would have been opened.
class FakeUrlLauncher : public platform::UrlLauncher {
 public:
  bool canLaunch(const std::string&) override { return true; }
  bool launch(const std::string& url) override {
    launched.push_back(url);
    return true;
  }
  std::vector<std::string> launched;
};

class CanvasTest : public ::testing::Test {
 protected:
  // Tests that need another starting map pass it here; SetUp saves it once.
  explicit CanvasTest(models::MindMap map = plainMap()) : initial_(std::move(map)) {}

  void SetUp() override {
    peltrix::testing::ensureGtk();
    // A fresh random master key is set before the database is opened, since the database is
    // encrypted with the active key.
    crypto::ActiveMasterKey::set(
        std::make_shared<crypto::MasterKey>(util::secureRandomBytes(crypto::MasterKey::kSize)));
    const auto file = dir_.path() / storage::kDatabaseFileName;
    db_ =
        std::make_shared<storage::AppDatabase>([file] { return storage::openAppConnection(file); });
    db_->saveMindMap(initial_);
    stack_ = std::make_shared<editor::CommandStack>();
    launcher_ = std::make_shared<FakeUrlLauncher>();
    canvas_ = std::make_unique<MindMapCanvas>(MindMapCanvas::Services{db_, stack_, launcher_});
    canvas_->setColorScheme(
        theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::light));
    // Every edit the canvas signals reloads the map from the database, so the canvas only ever
    // shows what was written.
    canvas_->signalEdited().connect([this] { reload(); });
    reload();
    window_.setContent(*canvas_);
    // A non-zero horizontal offset shows the canvas has been laid out and centred; input
    // coordinates taken before that would miss the nodes.
    ASSERT_TRUE(peltrix::testing::runUntil([&] { return canvas_->view().tx != 0; }));
  }

  void TearDown() override {
    // The canvas goes before the database closes, and the key is cleared last.
    canvas_.reset();
    db_->close();
    crypto::ActiveMasterKey::clear();
  }

  void reload() {
    // Each reload builds a new map object, so the canvas receives a new pointer even when nothing
    // changed.
    map_ = std::make_shared<models::MindMap>(map_view::loadMindMap(*db_, kMapId));
    canvas_->setMap(map_, sheetIndex_);
  }

  // Reads the node straight from the database, not from the canvas's map, and returns nullopt for
  // an unknown id.
  std::optional<models::MindMapNode> stored(const std::string& id) {
    for (auto& node : map_view::loadMindMap(*db_, kMapId).nodes) {
      if (node.id == id) return node;
    }
    return std::nullopt;
  }

  // Centre of a node on the drawing area.
  painting::Point centreOf(const std::string& id) {
    const auto rect = canvas_->nodeScreenRect(id);
    // An unplaced node records a failure but returns the origin, so the test carries on.
    EXPECT_TRUE(rect.has_value()) << id << " is not placed";
    return rect ? rect->centre() : painting::Point{};
  }

  void click(const std::string& id, int clicks = 1, guint button = 1) {
    const auto c = centreOf(id);
    peltrix::testing::mouseClick(canvas_->area(), c.x, c.y, button, clicks);
  }

  void key(guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
    peltrix::testing::pressKey(canvas_->area(), keyval, modifiers);
  }

  // Labels of the visible entries of the context menu last shown, "-" for a divider.
  std::vector<std::string> menuLabels() {
    std::vector<std::string> labels;
    Gtk::Menu* menu = canvas_->contextMenu();
    if (!menu) return labels;
    for (Gtk::Widget* child : menu->get_children()) {
      if (!child->get_visible()) continue;
      // Checked first because Gtk::SeparatorMenuItem derives from Gtk::MenuItem and would
      // otherwise be read as an entry.
      if (dynamic_cast<Gtk::SeparatorMenuItem*>(child)) {
        labels.push_back("-");
      } else if (auto* item = dynamic_cast<Gtk::MenuItem*>(child)) {
        labels.push_back(item->get_label());
      }
    }
    return labels;
  }

  // Finds an entry by its widget name, hidden ones included; nullptr when no menu was shown or no
  // entry matches.
  Gtk::MenuItem* menuItem(const std::string& value) {
    Gtk::Menu* menu = canvas_->contextMenu();
    if (!menu) return nullptr;
    for (Gtk::Widget* child : menu->get_children()) {
      if (child->get_name() == "canvas_menu_" + value) return dynamic_cast<Gtk::MenuItem*>(child);
    }
    return nullptr;
  }

  // A top-level window of the process by widget name (dialogs).
  Gtk::Window* toplevel(const std::string& name) {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      // Only visible windows count, so a dialog already closed is not found.
      if (window->get_name() == name && window->get_visible()) return window;
    }
    return nullptr;
  }

  // GTK must be up before the window member is made.
  bool gtkReady_ = (peltrix::testing::ensureGtk(), true);
  models::MindMap initial_;
  peltrix::testing::TempDir dir_;
  std::shared_ptr<storage::AppDatabase> db_;
  std::shared_ptr<editor::CommandStack> stack_;
  std::shared_ptr<FakeUrlLauncher> launcher_;
  // The pointer the canvas currently shows, replaced on each reload.
  std::shared_ptr<models::MindMap> map_;
  int sheetIndex_ = 0;
  // Declared after gtkReady_, so member initialisation brings GTK up before this window is built.
  peltrix::testing::TestWindow window_{1000, 700};
  std::unique_ptr<MindMapCanvas> canvas_;
};

}  // namespace peltrix::ui::testing
