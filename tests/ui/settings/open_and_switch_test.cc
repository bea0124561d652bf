// The settings screen reached from a map, and a data-directory change that
// points at a folder which already holds a library: nothing is copied, the
// setting switches, and the session starts over for that library's
// credentials.
#include <gtkmm/label.h>

#include "core/storage/database_provider.h"
#include "features/library/ui/library_screen.h"
#include "tests/ui/settings/settings_test_support.h"

namespace peltrix::uitest {
namespace {

using testing::AiTestServer;
using testing::runUntil;
using testing::ScriptedReply;

TEST(SettingsFromMap, TheMapScreensSettingsButtonOpensTheScreenAndBackReturns) {
  SettingsHarness app;
  const library::MapRef map = app.context().library().createEmptyMap("Garden");
  auto* library = app.findAs<library::LibraryScreen>("library_screen");
  ASSERT_NE(library, nullptr);
  library->open(map);
  ASSERT_TRUE(runUntil([&] { return app.shows("map_settings"); }));
  EXPECT_EQ(app.find("map_settings")->get_tooltip_text(), "AI Settings");
  ASSERT_TRUE(app.clickNamed("map_settings"));
  ASSERT_TRUE(runUntil([&] { return app.shows("settings_screen"); }));
  ASSERT_TRUE(app.clickNamed("settings_back"));
  EXPECT_TRUE(runUntil([&] { return !app.settingsOpen() && app.shows("map_settings"); }));
}

TEST(SettingsMove, AFolderHoldingALibrarySwitchesToItAndStartsTheSessionOver) {
  AiTestServer server;
  server.always("GET", "/api/tags",
                ScriptedReply::json(testing::ollamaTagsBody({{"qwen2.5:7b", 4'683'087'332}})));
  SettingsHarness app;
  app.context().library().createEmptyMap("Shared");
  // A second library: a copy of this one's files, taken while its database
  // is closed.
  const fs::path other = app.tempDir() / "other";
  fs::create_directories(other);
  app.context().databaseProvider().invalidate();
  for (const char* name : {"peltrix.db", "crypto_header.json"}) {
    fs::copy_file(app.dataDir() / name, other / name);
  }
  const auto otherSize = fs::file_size(other / "peltrix.db");

  app.openSettings();
  app.useServer(server);
  app.showTab("Data");
  app.dialogs().directoryAnswers.push_back(other);
  ASSERT_TRUE(app.clickNamed("settings_choose_dir"));
  ASSERT_TRUE(app.clickNamed("settings_save"));
  Gtk::Window* dialog = nullptr;
  ASSERT_TRUE(
      runUntil([&] { return (dialog = findWindow("database_migration_dialog")) != nullptr; }));
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "migration_start")));
  ASSERT_TRUE(runUntil([&] {
    auto* heading = testing::findAs<Gtk::Label>(*dialog, "database_migration_dialog_heading");
    return heading && heading->get_text() == "Database Switched";
  }));
  EXPECT_EQ(testing::findAs<Gtk::Label>(*dialog, "migration_success_text")->get_text(),
            "Switched to existing database at " + other.string());
  // The session starts over: this library was not remembered, so it asks.
  EXPECT_TRUE(app.waitForPhase(security::EncryptionPhase::needsUnlock));
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "migration_close")));
  EXPECT_TRUE(app.waitForSnack("Switched to existing database at " + other.string()));

  EXPECT_EQ(app.preferences().getString(storage::kDataDirPreference), other.string());
  // Nothing was copied over the library that was there, nor taken away here.
  EXPECT_EQ(fs::file_size(other / "peltrix.db"), otherSize);
  EXPECT_TRUE(fs::exists(app.dataDir() / "peltrix.db"));
  app.unlock();
  ASSERT_TRUE(app.waitForPhase(security::EncryptionPhase::unlocked));
}

}  // namespace
}  // namespace peltrix::uitest
