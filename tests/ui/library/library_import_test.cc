// Imports are stored by a worker on a connection of its own: the window shows
// progress and keeps working meanwhile, and a cancelled import leaves nothing.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <memory>
#include <string>

#include "core/crypto/master_key.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "features/library/library_test_support.h"
#include "features/library/map_library.h"
#include "features/library/ui/library_screen.h"
#include "features/map_view/map_loader.h"
#include "features/map_view/ui/map_screen.h"
#include "ui/library/library_fixture.h"

namespace peltrix::uitest {
namespace {

using namespace std::chrono_literals;

class LibraryImportTest : public LibraryScreenTest {
 protected:
  // Another connection takes the database's write lock, as a second process
  // could; the import's worker has to wait for it.
  void holdWriteLock() {
    std::string key = crypto::ActiveMasterKey::get()->hex();
    holder_ = std::make_unique<storage::Connection>(
        storage::AppDatabase::openEncrypted(app_.dataDir() / storage::kDatabaseFileName, key));
    holder_->exec("BEGIN IMMEDIATE");
  }
  void releaseWriteLock() {
    holder_->exec("ROLLBACK");
    holder_.reset();
  }
  ~LibraryImportTest() override {
    if (holder_) releaseWriteLock();
  }

  std::string importText() { return app_.labelText("library_import_text"); }
  bool importShown() { return app_.shows("library_import_status"); }

  std::unique_ptr<storage::Connection> holder_;
};

TEST_F(LibraryImportTest, ShowsProgressAndKeepsTheWindowWorkingWhileTheMapsAreStored) {
  holdWriteLock();
  app_.dialogs().openAnswers.push_back(
      writeFile("plan.mm", library::testsupport::freeplaneFile("Launch plan")));
  ASSERT_TRUE(app_.clickNamed("library_import"));
  // The worker is stuck behind the lock, yet this loop keeps running.
  ASSERT_TRUE(testing::runUntil([&] { return importShown(); }));
  EXPECT_EQ(importText(), "Importing plan.mm\u2026");
  EXPECT_TRUE(app_.findAs<Gtk::Spinner>("library_import_spinner")->property_active());
  EXPECT_FALSE(app_.require("library_import").get_sensitive());
  app_.window().screenshot("library-importing-light");

  // The rest of the screen answers meanwhile.
  ASSERT_TRUE(app_.clickNamed("library_templates"));
  Gtk::Window& picker = waitForDialog("template_picker");
  ASSERT_TRUE(testing::click(*testing::findByName(picker, "template_picker_cancel")));
  ASSERT_TRUE(waitForDialogGone("template_picker"));
  EXPECT_TRUE(importShown());
  EXPECT_TRUE(app_.context().library().mapsList().value().value().empty());

  releaseWriteLock();
  ASSERT_TRUE(app_.waitForSnack("Imported \"Launch plan\""));
  ASSERT_TRUE(waitForCards(1));
  EXPECT_EQ(cardTitles(), (std::vector<std::string>{"Launch plan"}));
  EXPECT_FALSE(importShown());
  EXPECT_FALSE(app_.findAs<Gtk::Spinner>("library_import_spinner")->property_active());
  EXPECT_TRUE(app_.require("library_import").get_sensitive());
  // Stored whole: the root and its two children.
  const auto maps = app_.context().library().mapsList().value().value();
  EXPECT_EQ(app_.context().databaseProvider().get()->nodesForMap(maps.front().id).size(), 3u);
}

TEST_F(LibraryImportTest, ShowsWhichMapOfSeveralIsBeingStored) {
  holdWriteLock();
  app_.dialogs().openAnswers.push_back(
      writeFile("quarters.xmind", library::testsupport::xmindWithSheets({"Q1", "Q2", "Q3"})));
  ASSERT_TRUE(app_.clickNamed("library_import"));
  ASSERT_TRUE(testing::runUntil([&] {
    return importText() == "Importing quarters.xmind: map 1 of 3\u2026";
  })) << importText();
  releaseWriteLock();
  ASSERT_TRUE(app_.waitForSnack("Imported 3 maps from \"quarters.xmind\""));
  ASSERT_TRUE(waitForCards(3));
}

TEST_F(LibraryImportTest, CancellingStopsTheImportAndStoresNothing) {
  holdWriteLock();
  app_.dialogs().openAnswers.push_back(
      writeFile("plan.mm", library::testsupport::freeplaneFile("Launch plan")));
  ASSERT_TRUE(app_.clickNamed("library_import"));
  ASSERT_TRUE(testing::runUntil([&] { return importShown(); }));
  ASSERT_TRUE(app_.clickNamed("library_import_cancel"));
  ASSERT_TRUE(app_.waitForSnack("Import cancelled"));
  EXPECT_FALSE(importShown());
  EXPECT_TRUE(app_.require("library_import").get_sensitive());

  // The worker gives up its wait; whatever it finds after the lock is gone,
  // it writes nothing and says nothing more.
  releaseWriteLock();
  testing::runFor(500ms);
  EXPECT_EQ(app_.snackText(), "Import cancelled");
  EXPECT_TRUE(app_.context().databaseProvider().get()->allMaps().empty());
  EXPECT_TRUE(app_.shows("library_empty"));

  // The next import runs as usual.
  app_.dialogs().openAnswers.push_back(
      writeFile("again.mm", library::testsupport::freeplaneFile("Second try")));
  ASSERT_TRUE(app_.clickNamed("library_import"));
  ASSERT_TRUE(app_.waitForSnack("Imported \"Second try\""));
  ASSERT_TRUE(waitForCards(1));
}

TEST(LibraryCommandLineTest, SeveralFilesAreImportedOneAfterAnotherAndTheLastOpens) {
  testing::TempDir files;
  const fs::path first = files.path() / "first.mm";
  const fs::path second = files.path() / "second.xmind";
  testing::writeTextFile(first, library::testsupport::freeplaneFile("From the first file"));
  testing::writeTextFile(second, library::testsupport::xmindWithSheets({"Only"}));
  AppHarness app({first.string(), second.string()});
  app.createPassphrase();
  ASSERT_TRUE(testing::runUntil([&] {
    Gtk::Widget* top = app.root().currentScreen();
    auto* label = top ? dynamic_cast<Gtk::Label*>(testing::findByName(*top, "map_title")) : nullptr;
    return label && label->get_text() == "Only root";
  }));
  // Both opened in turn, each on the screen the one before left.
  EXPECT_EQ(app.root().depth(), 3u);
  const auto maps = app.context().databaseProvider().get()->allMaps();
  ASSERT_EQ(maps.size(), 2u);
}

// A file named on the command line goes on screen as soon as it is parsed,
// while the worker still waits to store it: the program started once to make
// the library (key remembered), and starts again with the file while another
// connection holds the database's write lock.
class ShownWhileStoringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeTextFile(file_, library::testsupport::freeplaneFile("Shown at once"));
    app_.createPassphrase(true);
    app_.stop();
    holder_ = std::make_unique<storage::Connection>(storage::AppDatabase::openEncrypted(
        app_.dataDir() / storage::kDatabaseFileName, crypto::ActiveMasterKey::get()->hex()));
    holder_->exec("BEGIN IMMEDIATE");
    app_.start({file_.string()});
    ASSERT_TRUE(testing::runUntil([&] { return mapScreen() != nullptr; }));
  }
  void TearDown() override {
    if (holder_) holder_->exec("ROLLBACK");
  }

  ui::MapViewScreen* mapScreen() {
    Gtk::Widget* top = app_.root().depth() > 1 ? app_.root().currentScreen() : nullptr;
    return dynamic_cast<ui::MapViewScreen*>(top);
  }
  std::vector<storage::DbMap> storedMaps() {
    return app_.context().databaseProvider().get()->allMaps();
  }

  testing::TempDir files_;
  fs::path file_ = files_.path() / "shown.mm";
  AppHarness app_;
  std::unique_ptr<storage::Connection> holder_;
};

TEST_F(ShownWhileStoringTest, TheMapIsOnScreenBeforeItIsStoredAndStaysOnTheStoredMap) {
  ui::MapViewScreen* screen = mapScreen();
  // Straight into the map: the library does not slide away first.
  auto* stack = dynamic_cast<Gtk::Stack*>(app_.root().get_child());
  ASSERT_NE(stack, nullptr);
  EXPECT_FALSE(stack->get_transition_running());
  EXPECT_EQ(app_.labelText("map_title"), "Shown at once");
  EXPECT_EQ(screen->statePage(), "map");
  // Not stored yet: the worker waits for the lock.
  EXPECT_TRUE(storedMaps().empty());
  app_.window().screenshot("map-shown-while-storing-light");

  holder_->exec("ROLLBACK");
  holder_.reset();
  ASSERT_TRUE(app_.waitForSnack("Imported \"Shown at once\""));
  const std::vector<storage::DbMap> stored = storedMaps();
  ASSERT_EQ(stored.size(), 1u);
  // Still the same screen, on the stored map, recorded as opened, showing
  // exactly what a load of the stored rows gives.
  EXPECT_EQ(mapScreen(), screen);
  EXPECT_EQ(screen->mapId(), stored.front().id);
  EXPECT_TRUE(stored.front().lastOpened.has_value());
  EXPECT_EQ(*screen->map(),
            map_view::loadMindMap(*app_.context().databaseProvider().get(), stored.front().id));
  EXPECT_EQ(app_.root().depth(), 2u);
}

TEST_F(ShownWhileStoringTest, AMapThatIsNotStoredLeavesTheScreenWithTheNotice) {
  // The library's Cancel stays reachable under the map screen (a change of
  // passphrase cancels the same way).
  auto* cancel =
      dynamic_cast<Gtk::Button*>(testing::findByName(app_.root(), "library_import_cancel"));
  ASSERT_NE(cancel, nullptr);
  cancel->clicked();
  ASSERT_TRUE(app_.waitForSnack("Import cancelled"));
  ASSERT_TRUE(testing::runUntil([&] { return app_.root().depth() == 1u; }));
  EXPECT_EQ(mapScreen(), nullptr);
  holder_->exec("ROLLBACK");
  holder_.reset();
  EXPECT_TRUE(storedMaps().empty());
}

}  // namespace
}  // namespace peltrix::uitest
