// The settings screen in the running application: its tabs, the endpoint
// warnings under the base URL, Display choices that apply at once, and what
// Save writes (or leaves alone) for the AI and Data tabs.
#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/switch.h>

#include "core/storage/database_provider.h"
#include "core/theme/color_scheme.h"
#include "tests/ui/settings/settings_test_support.h"

namespace peltrix::uitest {
namespace {

using testing::AiTestServer;
using testing::runUntil;
using testing::ScriptedReply;

// The library's settings button carries the same "AI Settings" tooltip as the map's button. The
// screen opens with its five tabs in order, and Back returns to the library.
TEST(SettingsScreen, OpensFromTheLibraryWithItsTabsInOrderAndBackCloses) {
  SettingsHarness app;
  EXPECT_EQ(app.find("library_settings")->get_tooltip_text(), "AI Settings");
  app.openSettings();
  EXPECT_EQ(app.tabLabels(),
            (std::vector<std::string>{"AI", "Data", "Security", "Display", "About"}));
  // The draft starts from the stored settings.
  EXPECT_EQ(app.findAs<Gtk::Entry>("settings_base_url")->get_text(), "http://localhost:11434/v1");
  EXPECT_TRUE(app.findAs<Gtk::Switch>("settings_use_map_context")->get_active());
  EXPECT_EQ(app.findAs<Gtk::ComboBoxText>("settings_embedding_model")->get_active_id(),
            "local-hash-384");
  EXPECT_EQ(app.findAs<Gtk::Entry>("settings_data_dir")->get_text(), app.dataDir().string());
  ASSERT_TRUE(app.clickNamed("settings_back"));
  EXPECT_TRUE(runUntil([&] { return !app.settingsOpen(); }));
  EXPECT_TRUE(app.shows("library_screen"));
}

// Each case types a URL and drains events so the warning panel follows. A null firstLine means the
// panel exists but is hidden. The public and local cases each expect their own warning and
// cleartext hint.
TEST(SettingsScreen, TheBaseUrlShowsHowFarItReaches) {
  SettingsHarness app;
  app.openSettings();
  struct Case {
    const char* url;
    const char* firstLine;  // null: no panel
    const char* hint;
  } cases[] = {
      {"http://203.0.113.7:11434/v1",
       "This endpoint is on the public internet, not your local network. Everything the AI sees — "
       "your map outline, notes, and chat — will be sent there. Only use a server you run and "
       "trust.",
       "Plain http:// to a public host is blocked — use an https:// address."},
      {"http://192.168.1.20:11434/v1",
       "This Ollama server is on your local network. Make sure it's a machine you trust — anyone "
       "who can reach it can read the prompts you send.",
       "HTTP (unencrypted) works only on your local network; a public server must use HTTPS."},
      {"http://localhost:11434/v1", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    app.type("settings_base_url", c.url);
    testing::drainEvents();
    // The panel stays in the widget tree for every URL and only its visibility changes. That is
    // why the localhost case checks get_visible instead of shows.
    Gtk::Widget* panel = app.find("endpoint-reach-warning");
    ASSERT_NE(panel, nullptr);
    if (c.firstLine == nullptr) {
      EXPECT_FALSE(panel->get_visible()) << c.url;
      continue;
    }
    EXPECT_TRUE(app.shows("endpoint-reach-warning")) << c.url;
    EXPECT_EQ(app.labelText("endpoint-reach-text"), c.firstLine) << c.url;
    EXPECT_EQ(app.labelText("cleartext-hint"), c.hint) << c.url;
  }
  // Retypes the public URL so the screenshot shows the warning, since the loop ended on localhost
  // with the panel hidden.
  app.type("settings_base_url", "http://203.0.113.7:11434/v1");
  testing::runFor(std::chrono::milliseconds(300));
  app.screenshots("settings-public-endpoint-warning");
}

// Theme and text size take effect and are written to the settings file the moment they are
// clicked, without Save, and the AI settings stay untouched.
TEST(SettingsScreen, ThemeAndTextSizeApplyAndAreStoredWithoutSave) {
  SettingsHarness app;
  app.openSettings();
  app.showTab("Display");
  const ai::AiSettings before = app.storedAi();

  ASSERT_TRUE(app.clickNamed("settings_theme_dark"));
  // The expected scheme is the tonal-spot scheme built from the fixed seed color at dark
  // brightness.
  EXPECT_TRUE(runUntil([&] {
    return app.root().colorScheme() ==
           theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::dark);
  }));
  EXPECT_EQ(app.root().themeMode(), theme::ThemeMode::dark);
  ASSERT_TRUE(app.clickNamed("settings_text_xl"));
  // The XL choice gives a multiplier of 1.3, the same value found stored under ui_text_scale
  // below.
  EXPECT_DOUBLE_EQ(app.root().textScaleMultiplier(), 1.3);

  const storage::SettingsMap stored = app.storedFile();
  EXPECT_EQ(stored.value("theme_mode", ""), "dark");
  EXPECT_DOUBLE_EQ(stored.value("ui_text_scale", 0.0), 1.3);
  // Still on the screen, nothing else written.
  EXPECT_TRUE(app.settingsOpen());
  EXPECT_EQ(app.storedAi(), before);

  // The next start shows the stored choices.
  app.start();
  app.unlock();
  ASSERT_TRUE(app.waitForPhase(security::EncryptionPhase::unlocked));
  EXPECT_TRUE(runUntil([&] { return app.root().themeMode() == theme::ThemeMode::dark; }));
  EXPECT_DOUBLE_EQ(app.root().textScaleMultiplier(), 1.3);
  app.openSettings();
  app.showTab("Display");
  EXPECT_TRUE(app.findAs<Gtk::RadioButton>("settings_theme_dark")->get_active());
  EXPECT_TRUE(app.findAs<Gtk::RadioButton>("settings_text_xl")->get_active());
}

// Both the default and mistral:7b are reported as installed. The reported byte counts replace
// catalogue sizes: 4'683'087'332 shows as "4.7 GB" and 4'113'301'824 as "4.1 GB".
TEST(SettingsScreen, AnInstalledModelSavesWithoutProvisioning) {
  AiTestServer server;
  server.always("GET", "/api/tags",
                ScriptedReply::json(testing::ollamaTagsBody(
                    {{"qwen2.5:7b", 4'683'087'332}, {"mistral:7b", 4'113'301'824}})));
  SettingsHarness app;
  app.openSettings();
  app.useServer(server);
  EXPECT_EQ(app.statusOf("qwen2.5:7b"), kInstalledGlyph);
  EXPECT_EQ(app.statusOf("qwen2.5:32b"), kDownloadGlyph);
  // The installed size replaces the catalogue's.
  EXPECT_EQ(app.modelRows().front().size, "4.7 GB");
  EXPECT_EQ(app.modelRows()[1].size, "20.0 GB");

  app.chooseModel("mistral:7b");
  EXPECT_TRUE(
      runUntil([&] { return app.labelText("settings_model_caption") == "mistral:7b · 4.1 GB"; }));
  EXPECT_FALSE(app.shows("settings_model_download_note"));
  app.findAs<Gtk::Switch>("settings_use_map_context")->set_active(false);
  ASSERT_TRUE(app.clickNamed("settings_save"));

  EXPECT_TRUE(app.waitForSnack("Settings saved"));
  EXPECT_TRUE(runUntil([&] { return !app.settingsOpen(); }));
  EXPECT_EQ(findWindow("ollama_provision_sheet"), nullptr);
  // Saving an installed model sends no request to /api/pull and opens no provisioning sheet.
  for (const testing::RecordedRequest& request : server.requests()) {
    EXPECT_NE(request.path, "/api/pull");
  }
  const ai::AiSettings saved = app.storedAi();
  EXPECT_EQ(saved.model, "mistral:7b");
  EXPECT_EQ(saved.baseUrl, server.baseUrl() + "/v1");
  EXPECT_FALSE(saved.useMapContext);
  // The stored provider is "ollama", alongside the chosen model, the server's URL and map context
  // turned off.
  EXPECT_EQ(saved.providerId, "ollama");
  EXPECT_EQ(app.storedFile().value("ai_model", ""), "mistral:7b");
}

// With nothing installed, a model from the catalogue shows a note giving its download size, 4.1 GB
// for mistral:7b, instead of saving quietly.
TEST(SettingsScreen, AModelKnownNotInstalledSaysItWillDownload) {
  AiTestServer server;
  server.always("GET", "/api/tags", ScriptedReply::json(testing::ollamaTagsBody({})));
  SettingsHarness app;
  app.openSettings();
  app.useServer(server);
  app.chooseModel("mistral:7b");
  EXPECT_TRUE(runUntil([&] {
    return app.labelText("settings_model_download_note") == "will download 4.1 GB on Save" &&
           app.shows("settings_model_download_note");
  }));
}

// Whitespace only counts as empty and gives "Required", while text with a space and no scheme
// gives "Enter a valid URL". Each Save leaves the screen open and the stored settings unchanged.
TEST(SettingsScreen, AnInvalidBaseUrlIsNotSaved) {
  SettingsHarness app;
  app.openSettings();
  const ai::AiSettings before = app.storedAi();
  for (const auto& [typed, message] : {std::pair<const char*, const char*>{"   ", "Required"},
                                       {"localhost 11434", "Enter a valid URL"}}) {
    app.type("settings_base_url", typed);
    ASSERT_TRUE(app.clickNamed("settings_save"));
    testing::drainEvents();
    EXPECT_EQ(app.labelText("settings_base_url_support"), message);
    EXPECT_TRUE(app.settingsOpen());
    EXPECT_TRUE(app.shows("settings_save"));
  }
  EXPECT_EQ(app.storedAi(), before);
}

// Reset empties the field, and an empty field shows the default place computed by
// resolveDataDirectoryFrom(std::nullopt). Saving it opens no move dialog, stores "" as the data
// setting, and removes the preference entirely.
TEST(SettingsScreen, ResetToDefaultSavesTheEmptySetting) {
  AiTestServer server;
  server.always("GET", "/api/tags",
                ScriptedReply::json(testing::ollamaTagsBody({{"qwen2.5:7b", 4'683'087'332}})));
  SettingsHarness app;
  app.openSettings();
  app.useServer(server);
  app.showTab("Data");
  EXPECT_FALSE(app.shows("settings_data_dir_default"));
  ASSERT_TRUE(app.clickNamed("settings_reset_dir"));
  EXPECT_EQ(app.findAs<Gtk::Entry>("settings_data_dir")->get_text(), "");
  EXPECT_TRUE(runUntil([&] { return app.shows("settings_data_dir_default"); }));
  EXPECT_EQ(app.labelText("settings_data_dir_default"),
            "Default: " + storage::resolveDataDirectoryFrom(std::nullopt).string());
  ASSERT_TRUE(app.clickNamed("settings_save"));
  EXPECT_TRUE(app.waitForSnack("Settings saved"));
  EXPECT_EQ(findWindow("database_migration_dialog"), nullptr);
  EXPECT_EQ(app.context().dataSettings().value(), "");
  EXPECT_EQ(app.preferences().getString(storage::kDataDirPreference), std::nullopt);
}

// Choosing the directory already in use is not a move. No dialog opens, its path is stored as the
// data setting, and the database stays where it is.
TEST(SettingsScreen, ChoosingTheStoredDirectorySavesWithoutMoving) {
  AiTestServer server;
  server.always("GET", "/api/tags",
                ScriptedReply::json(testing::ollamaTagsBody({{"qwen2.5:7b", 4'683'087'332}})));
  SettingsHarness app;
  app.openSettings();
  app.useServer(server);
  app.showTab("Data");
  app.dialogs().directoryAnswers.push_back(app.dataDir());
  ASSERT_TRUE(app.clickNamed("settings_choose_dir"));
  EXPECT_EQ(app.findAs<Gtk::Entry>("settings_data_dir")->get_text(), app.dataDir().string());
  ASSERT_TRUE(app.clickNamed("settings_save"));
  EXPECT_TRUE(app.waitForSnack("Settings saved"));
  EXPECT_EQ(findWindow("database_migration_dialog"), nullptr);
  EXPECT_EQ(app.context().dataSettings().value(), app.dataDir().string());
  EXPECT_TRUE(fs::exists(app.dataDir() / "peltrix.db"));
}

// Recompute acts at once, without Save. The test blob put on the map's first node is cleared from
// the database, and the screen stays open.
TEST(SettingsScreen, RecomputeClearsTheStoredEmbeddingsAtOnce) {
  SettingsHarness app;
  const library::MapRef map = app.context().library().createEmptyMap("Embedded");
  auto database = app.context().databaseProvider().get();
  const std::string sheet = database->sheetsForMap(map.id).front().id;
  const std::string node = database->nodesForMap(map.id).front().id;
  database->updateNodeEmbedding(node, storage::Blob{1, 2, 3, 4});
  ASSERT_EQ(database->nodesWithEmbeddingsForSheet(sheet).size(), 1u);

  app.openSettings();
  ASSERT_TRUE(app.clickNamed("settings_recompute_embeddings"));
  EXPECT_TRUE(
      app.waitForSnack("Embeddings marked for recompute. Open semantic search to backfill."));
  EXPECT_TRUE(app.context().databaseProvider().get()->nodesWithEmbeddingsForSheet(sheet).empty());
  EXPECT_TRUE(app.settingsOpen());
}

// Screenshots of the AI tab with a model still to download, the Data tab after Reset with its
// default label, and the Display tab in light and dark. Each theme is chosen through its own
// button, so the checked choice matches the colors on screen.
TEST(SettingsScreen, TabScreenshots) {
  AiTestServer server;
  server.always("GET", "/api/tags",
                ScriptedReply::json(testing::ollamaTagsBody({{"qwen2.5:7b", 4'683'087'332}})));
  SettingsHarness app;
  app.openSettings();
  app.useServer(server);
  app.chooseModel("mistral:7b");
  ASSERT_TRUE(runUntil([&] { return app.shows("settings_model_download_note"); }));
  testing::runFor(std::chrono::milliseconds(300));
  app.screenshots("settings-ai-tab");
  app.showTab("Data");
  ASSERT_TRUE(app.clickNamed("settings_reset_dir"));
  ASSERT_TRUE(runUntil([&] { return app.shows("settings_data_dir_default"); }));
  app.screenshots("settings-data-tab");
  // The Display tab through its own buttons, so that what it shows checked is
  // the theme on screen.
  app.showTab("Display");
  for (const char* mode : {"light", "dark"}) {
    ASSERT_TRUE(app.clickNamed(std::string("settings_theme_") + mode));
    testing::runFor(std::chrono::milliseconds(400));
    app.window().screenshot(std::string("settings-display-tab-") + mode);
  }
}

}  // namespace
}  // namespace peltrix::uitest
