// The map screen in a real window over a real encrypted database, inside the
// real root screen: the sample maps are written once, every edit goes
// through the screen's commands, and the stored rows are read back from the
// file (also through a fresh connection, as after a restart).
#pragma once

#include <gtest/gtest.h>
#include <gtkmm/textview.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/crypto/master_key.h"
#include "core/models/mindmap.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/util/secure_bytes.h"
#include "features/map_view/map_loader.h"
#include "features/map_view/ui/canvas/mind_map_canvas.h"
#include "features/map_view/ui/map_screen.h"
#include "features/map_view/ui/map_view_state.h"
#include "support/node_fixture.h"
#include "support/temp_dir.h"
#include "support/ui/ui_harness.h"

namespace peltrix::ui::testing {

// Forwards to the shared fixture's plainNode so tests in this namespace can build nodes without
// naming the outer testing namespace. The parent is moved through unchanged, and richMap passes
// nullopt only for its three sheet roots.
inline models::MindMapNode sampleNode(const std::string& mapId, const std::string& sheetId,
                                      const std::string& id, std::optional<std::string> parent,
                                      const std::string& text) {
  return peltrix::testing::plainNode(mapId, sheetId, id, std::move(parent), text);
}

// "Product launch": a planning sheet with content of every kind (icons, tags,
// notes, details, links, attributes, both sides, a pinned node), a small
// "Risks" sheet and an empty "Backlog" sheet.
inline models::MindMap richMap() {
  // One id is used as the map id of the map, of every sheet and of every node, so all rows belong
  // to the same map.
  const std::string m = "launch-map";
  models::MindMap map;
  map.id = m;
  map.title = "Product launch";
  map.sourceFormat = models::SourceFormat::freeplane;
  // A fixed instant keeps the stored timestamps the same on every run. modifiedAt starts equal to
  // createdAt.
  map.createdAt = util::DateTime::fromEpochSeconds(1'700'000'000);
  map.modifiedAt = map.createdAt;
  // Three sheets with positions 0, 1 and 2. Their root ids "root", "risk-root" and "backlog-root"
  // match the three nodes below that have no parent.
  map.sheets = {{"plan", m, "Launch plan", "root", 0},
                {"risks", m, "Risks", "risk-root", 1},
                {"backlog", m, "Backlog", "backlog-root", 2}};
  // The sheet defaults to "plan", so only the risk and backlog nodes pass one.
  auto n = [&](const std::string& id, std::optional<std::string> parent, const std::string& text,
               const std::string& sheet = "plan") {
    return sampleNode(m, sheet, id, std::move(parent), text);
  };
  auto root = n("root", std::nullopt, "Product launch");
  auto research = n("research", "root", "Market research");
  research.icons = {"idea", "star"};
  research.noteHtml = "<p>Interview 20 customers before the beta.</p>";
  auto survey = n("survey", "research", "Customer survey");
  survey.tags = {"q1", "ux"};
  auto competitors = n("competitors", "research", "Competitor analysis");
  competitors.link = "https://example.com/competitors";
  auto design = n("design", "root", "Design");
  design.icons = {"priority_1"};
  design.detailHtml = "<p>Brand refresh and the new onboarding flow.</p>";
  auto onboarding = n("onboarding", "design", "Onboarding flow");
  onboarding.attributes = {{"owner", "Dana"}, {"status", "draft"}};
  auto marketing = n("marketing", "root", "Marketing");
  // Marketing, its two children and launch-day are set to topOrLeft. The other children of the
  // root keep the default side, which gives the map nodes on both sides.
  marketing.positionSide = models::PositionSide::topOrLeft;
  marketing.icons = {"flag"};
  auto press = n("press", "marketing", "Press kit");
  press.positionSide = models::PositionSide::topOrLeft;
  auto social = n("social", "marketing", "Social campaign");
  social.positionSide = models::PositionSide::topOrLeft;
  social.tags = {"launch-week"};
  auto launch = n("launch-day", "root", "Launch day");
  launch.positionSide = models::PositionSide::topOrLeft;
  launch.icons = {"checkmark"};
  // launch-day is the only node given an explicit position. This is the pinned node the map is
  // described as having.
  launch.positionX = -260;
  launch.positionY = 170;
  // Thirteen nodes in total: ten on the plan sheet, two on Risks and one on Backlog. Every parent
  // is listed before its children.
  map.nodes = {root,
               research,
               survey,
               competitors,
               design,
               onboarding,
               marketing,
               press,
               social,
               launch,
               n("risk-root", std::nullopt, "Risks", "risks"),
               n("risk-1", "risk-root", "Supplier delay", "risks"),
               n("backlog-root", std::nullopt, "Backlog", "backlog")};
  return map;
}

// Each test gets its own temporary directory, a fresh random master key, a database file, a root
// App shown in a real window, and a MapDataProvider. Tests open screens on the root with open()
// and check what reached the file with storedAfterRestart().
class MapScreenTest : public ::testing::Test {
 protected:
  // The order matters. GTK is ready first, and the key is set before the database is opened. The
  // provider's lambda reads db_ each time it is called, so it follows db_ if a test replaces it.
  void SetUp() override {
    peltrix::testing::ensureGtk();
    // The key is random for every test and is cleared again in TearDown, so each test's encrypted
    // file is tied to that test's key.
    crypto::ActiveMasterKey::set(
        std::make_shared<crypto::MasterKey>(util::secureRandomBytes(crypto::MasterKey::kSize)));
    file_ = dir_.path() / storage::kDatabaseFileName;
    db_ = openDatabase();
    root_ = std::make_unique<app::App>(services_);
    // A plain label stands in for the library. popToHome returns to it.
    root_->setHome([](app::App&) { return std::make_unique<Gtk::Label>("Library"); });
    window_.setContent(*root_);
    mapData_ = std::make_unique<map_view::MapDataProvider>([this] { return db_; });
  }

  // Dialogs are cancelled and screens popped while the screens and their data still exist. root_
  // is destroyed before mapData_, which the screens were handed. The database is closed and the
  // key cleared last.
  void TearDown() override {
    closeDialogs();
    root_->popToHome();
    peltrix::testing::drainEvents();
    root_.reset();
    mapData_.reset();
    // db_ may be empty if SetUp failed before it was assigned.
    if (db_) db_->close();
    crypto::ActiveMasterKey::clear();
  }

  // The path is copied into the factory, so the connection does not depend on the fixture member.
  // Each call gives a separate AppDatabase over the same file.
  std::shared_ptr<storage::AppDatabase> openDatabase() {
    const auto file = file_;
    return std::make_shared<storage::AppDatabase>(
        [file] { return storage::openAppConnection(file); });
  }

  // Pushes the screen for `mapId` on the root screen, as the library does.
  MapViewScreen& open(const std::string& mapId, const std::string& title,
                      MapScreenSeams seams = {}) {
    // The screen gets the root, the shared map data, a getter that reads db_ at call time, the
    // shared state_, and no URL launcher.
    auto screen = std::make_unique<MapViewScreen>(
        MapScreenDeps{*root_, *mapData_, [this] { return db_; }, state_, nullptr}, mapId, title,
        std::move(seams));
    // The reference is taken before ownership moves into the root. It stays valid while root_
    // keeps the screen.
    MapViewScreen& ref = *screen;
    root_->push(std::move(screen), "map");
    // Draining lets the screen finish its queued work before the test inspects it.
    peltrix::testing::drainEvents();
    return ref;
  }

  // The node as stored, read through a second connection to the file.
  std::optional<models::MindMapNode> storedAfterRestart(const std::string& mapId,
                                                        const std::string& id) {
    // A second AppDatabase on the file shows what was actually written, not what the screen holds
    // in memory. It returns nullopt when the id is not in the loaded map.
    auto fresh = openDatabase();
    const models::MindMap map = map_view::loadMindMap(*fresh, mapId);
    fresh->close();
    for (const auto& node : map.nodes) {
      if (node.id == id) return node;
    }
    return std::nullopt;
  }

  // The visible top-level window named `name` (dialogs are their own windows).
  static Gtk::Window* dialog(const std::string& name) {
    // Only visible windows are matched, and the first one with that widget name is returned.
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (window->get_visible() && window->get_name() == name) return window;
    }
    return nullptr;
  }
  // The assignment inside the predicate keeps the last lookup. The result is nullptr if the dialog
  // never appears before runUntil gives up.
  static Gtk::Window* waitForDialog(const std::string& name) {
    Gtk::Window* found = nullptr;
    peltrix::testing::runUntil([&] { return (found = dialog(name)) != nullptr; });
    return found;
  }
  // Only visible Gtk::Dialog windows get a cancel response. Other top-levels are left alone. The
  // drain lets their response handlers run.
  static void closeDialogs() {
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
      if (auto* d = dynamic_cast<Gtk::Dialog*>(window); d && d->get_visible()) {
        d->response(Gtk::RESPONSE_CANCEL);
      }
    }
    peltrix::testing::drainEvents();
  }
  // A failed ASSERT here returns only from this helper, not from the calling test. A TextView's
  // buffer is replaced directly, while an Entry is typed into key by key.
  static void setFieldText(Gtk::Window& dialog, const std::string& name, const std::string& text) {
    Gtk::Widget* field = peltrix::testing::findByName(dialog, name);
    ASSERT_NE(field, nullptr) << name;
    if (auto* view = dynamic_cast<Gtk::TextView*>(field)) {
      view->get_buffer()->set_text(text);
    } else if (auto* entry = dynamic_cast<Gtk::Entry*>(field)) {
      peltrix::testing::typeText(*entry, text);
    } else {
      FAIL() << name << " is not a text field";
    }
  }
  // A missing widget gives a readable marker instead of a null dereference, so a failed comparison
  // names the widget.
  static std::string tooltip(Gtk::Widget& root, const std::string& name) {
    Gtk::Widget* widget = peltrix::testing::findByName(root, name);
    return widget ? std::string(widget->get_tooltip_text()) : "<missing " + name + ">";
  }

  // GTK first: the window below is made before SetUp runs.
  bool gtkReady_ = (peltrix::testing::ensureGtk(), true);
  // The database file lives in this directory for the duration of the test.
  peltrix::testing::TempDir dir_;
  std::filesystem::path file_;
  // Replaced by NodeSheetsTest::restart, which is why the getters read it lazily.
  std::shared_ptr<storage::AppDatabase> db_;
  platform::ServiceRegistry services_;
  std::unique_ptr<app::App> root_;
  std::unique_ptr<map_view::MapDataProvider> mapData_;
  // Shared by every screen opened in one test, so undo histories outlive a single screen until
  // forgetAll.
  MapViewState state_;
  // Declared after gtkReady_, so GTK is initialised before the window is built. Being last, it is
  // also destroyed first.
  peltrix::testing::TestWindow window_;
};

}  // namespace peltrix::ui::testing
