// The whole application over a real data directory: when the database
// connection changes (lock and unlock, a new passphrase), an open or
// reopened map is read again from the file, its old history is gone instead
// of failing on the closed connection, and new edits undo through the new
// connection.
#include "core/crypto/key_manager.h"
#include "features/library/ui/map_screen_seam.h"
#include "tests/ui/library/app_harness.h"
#include "tests/ui/map_screen/map_screen_test_support.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::click;
using peltrix::testing::drainEvents;
using peltrix::testing::findByName;
using peltrix::testing::runUntil;
using security::EncryptionPhase;

class ReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.createPassphrase();
    app_.context().databaseProvider().get()->saveMindMap(richMap());
  }

  MapViewScreen* openMap() {
    library::openMapScreen(app_.context(), {"launch-map", "Product launch"});
    MapViewScreen* screen = nullptr;
    runUntil([&] { return (screen = app_.findAs<MapViewScreen>("map_screen")) != nullptr; });
    return screen;
  }

  // A node as stored, read through a connection of its own.
  models::MindMapNode stored(const std::string& id) {
    const auto file = app_.dataDir() / storage::kDatabaseFileName;
    storage::AppDatabase other([file] { return storage::openAppConnection(file); });
    const models::MindMap map = map_view::loadMindMap(other, "launch-map");
    other.close();
    for (const auto& node : map.nodes) {
      if (node.id == id) return node;
    }
    ADD_FAILURE() << id << " is not stored";
    return {};
  }

  // Changes a node's text behind the application's back.
  void renameBehindTheCache(const std::string& id, const std::string& text) {
    const auto file = app_.dataDir() / storage::kDatabaseFileName;
    storage::AppDatabase other([file] { return storage::openAppConnection(file); });
    other.connection().exec("UPDATE nodes SET node_text = '" + text + "' WHERE id = '" + id + "'");
    other.close();
  }

  static std::string shownText(const MapViewScreen& screen, const std::string& id) {
    for (const auto& node : screen.map()->nodes) {
      if (node.id == id) return node.text;
    }
    return "<missing " + id + ">";
  }

  uitest::AppHarness app_;
};

TEST_F(ReconnectTest, AfterLockAndUnlockTheMapIsReadAgainAndUndoWorks) {
  MapViewScreen* screen = openMap();
  ASSERT_NE(screen, nullptr);
  screen->canvas()->performAction(NodeAction::toggleCollapse, "design");
  drainEvents();
  ASSERT_EQ(findByName(*screen, "map_undo")->get_tooltip_text(), "Undo: Collapse node");
  renameBehindTheCache("research", "Market study");

  app_.session().lock();
  ASSERT_TRUE(app_.waitForPhase(EncryptionPhase::needsUnlock));
  EXPECT_EQ(app_.find("map_screen"), nullptr);
  app_.unlock();
  ASSERT_TRUE(app_.waitForPhase(EncryptionPhase::unlocked));

  screen = openMap();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(shownText(*screen, "research"), "Market study");
  // The collapse was written; its history went with the old connection.
  EXPECT_TRUE(stored("design").collapsed);
  Gtk::Widget& undo = *findByName(*screen, "map_undo");
  EXPECT_EQ(undo.get_tooltip_text(), "Nothing to undo");
  EXPECT_FALSE(undo.is_sensitive());

  screen->canvas()->performAction(NodeAction::toggleCollapse, "design");
  drainEvents();
  EXPECT_FALSE(stored("design").collapsed);
  ASSERT_TRUE(click(undo));
  drainEvents();
  EXPECT_TRUE(stored("design").collapsed);
  EXPECT_EQ(app_.snackText().find("Could not"), std::string::npos) << app_.snackText();
  EXPECT_EQ(findByName(*screen, "map_redo")->get_tooltip_text(), "Redo: Expand node");
}

// A new passphrase is set from a screen above the map (the settings): the
// connection is closed and opened again under the new key while the map
// screen waits below. Back on it, the map is read again, the old history is
// gone, and edits undo through the new connection.
TEST_F(ReconnectTest, BackOnTheMapAfterANewPassphraseItIsReadAgain) {
  MapViewScreen* screen = openMap();
  ASSERT_NE(screen, nullptr);
  screen->canvas()->performAction(NodeAction::toggleCollapse, "design");
  drainEvents();
  const auto canvasBefore = screen->canvas();

  auto cover = std::make_unique<Gtk::Label>("Settings");
  cover->set_name("cover_screen");
  cover->show();
  app_.root().push(std::move(cover), "cover");
  drainEvents();
  renameBehindTheCache("research", "Market study");
  std::optional<std::exception_ptr> changed;
  app_.session().changePassphrase(crypto::Credentials("a brand new passphrase 7"),
                                  [&](std::exception_ptr error) { changed = error; });
  ASSERT_TRUE(runUntil([&] { return changed.has_value(); }, std::chrono::seconds(60)));
  ASSERT_EQ(*changed, nullptr);
  // Nothing was read while the keys changed: the screen below still shows
  // what it had.
  EXPECT_EQ(shownText(*screen, "research"), "Market research");

  app_.root().pop();
  drainEvents();
  EXPECT_EQ(shownText(*screen, "research"), "Market study");
  EXPECT_NE(screen->canvas(), canvasBefore);
  EXPECT_EQ(findByName(*screen, "map_undo")->get_tooltip_text(), "Nothing to undo");

  screen->canvas()->performAction(NodeAction::toggleCollapse, "research");
  drainEvents();
  EXPECT_TRUE(stored("research").collapsed);
  peltrix::testing::pressKey(*findByName(*screen, "map_info"), GDK_KEY_z, GDK_CONTROL_MASK);
  EXPECT_FALSE(stored("research").collapsed);
  EXPECT_EQ(stored("research").text, "Market study");
  EXPECT_EQ(app_.snackText().find("Could not"), std::string::npos) << app_.snackText();
}

}  // namespace
}  // namespace peltrix::ui::testing
