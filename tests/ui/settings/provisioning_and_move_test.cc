// Saving settings that need slow work first: an Ollama model not yet on the
// server goes through the provisioning sheet (against a loopback server), and
// a new data directory goes through the move dialog (on real folders).
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <sys/stat.h>

#include "core/storage/database_provider.h"
#include "tests/features/settings/scratch_mount.h"
#include "tests/ui/settings/settings_test_support.h"

namespace peltrix::uitest {
namespace {

using testing::AiTestServer;
using testing::runUntil;
using testing::ScriptedReply;

// Builds an NDJSON pull body holding one status line. The defaults of -1 are how a line without
// counts is requested, as the "verifying digest" line below is, which the test expects to leave
// the progress bar where it was.
std::string pullLine(const std::string& status, long long total = -1, long long completed = -1) {
  return testing::ollamaPullBody({{status, total, completed}});
}

// Returns the label's text, or a "<no label name>" marker when the widget is missing or is not a
// label. An EXPECT_EQ on an absent label then fails with a readable value instead of dereferencing
// null.
std::string labelIn(Gtk::Window& window, const std::string& name) {
  auto* label = testing::findAs<Gtk::Label>(window, name);
  return label ? label->get_text().raw() : "<no label " + name + ">";
}

// True only when the widget exists, is set visible and is mapped. A widget set visible inside a
// hidden parent is not mapped, so it counts as not visible here.
bool visibleIn(Gtk::Window& window, const std::string& name) {
  Gtk::Widget* widget = testing::findByName(window, name);
  return widget && widget->is_visible() && widget->get_mapped();
}

// Counts recorded requests whose path is exactly /api/pull, whatever their method. Tests use it to
// prove one pull per save, plus one more per retry.
size_t pulls(const AiTestServer& server) {
  size_t count = 0;
  for (const testing::RecordedRequest& request : server.requests()) {
    if (request.path == "/api/pull") ++count;
  }
  return count;
}

// Unit for the scripted pull counts. The sheet renders bytes in these units as MB, so 3 * kMiB
// shows as "3.0 MB" and 3 * kMiB / 2 as "1.5 MB".
constexpr long long kMiB = 1024 * 1024;

// The scripted pull streams a manifest line, then 1 of 3 MiB, a 200 ms pause, 1.5 of 3 MiB, a line
// without counts, and a 2500 ms pause before "success". That long pause holds the sheet at its
// half-way state while the checks and the screenshot run, and only then does success close it.
TEST(SettingsProvisioning, AMissingModelIsDownloadedWithProgressBeforeSaving) {
  FakeOllamaOnPath ollama;
  AiTestServer server;
  // An empty tag list means no model is installed, so the default qwen2.5:7b shows the download
  // glyph and Save has to provision it.
  server.always("GET", "/api/tags", ScriptedReply::json(testing::ollamaTagsBody({})));
  ScriptedReply pull = ScriptedReply::ndjson(pullLine("pulling manifest"));
  pull.chunk(pullLine("downloading", 3 * kMiB, kMiB))
      .pause(std::chrono::milliseconds(200))
      .chunk(pullLine("downloading", 3 * kMiB, 3 * kMiB / 2))
      // A line without counts keeps the bar where it is.
      .chunk(pullLine("verifying digest"))
      .pause(std::chrono::milliseconds(2500))
      .chunk(pullLine("success"));
  server.on("POST", "/api/pull", pull);

  SettingsHarness app;
  app.openSettings();
  app.useServer(server);
  EXPECT_EQ(app.statusOf("qwen2.5:7b"), kDownloadGlyph);
  ASSERT_TRUE(app.clickNamed("settings_save"));

  Gtk::Window* sheet = nullptr;
  // The predicate assigns sheet as it searches, so once the wait succeeds sheet points at the open
  // sheet window. A failed wait ends the test before sheet is dereferenced.
  ASSERT_TRUE(runUntil([&] { return (sheet = findWindow("ollama_provision_sheet")) != nullptr; }));
  // While the sheet is open the screen stays in its saving state rather than closing.
  EXPECT_TRUE(app.shows("settings_saving"));
  EXPECT_EQ(labelIn(*sheet, "ollama_provision_sheet_heading"), "Setting up Qwen 2.5 (7B)");
  EXPECT_EQ(labelIn(*sheet, "provision_model"), "qwen2.5:7b");
  // Passes only after both the last counted line (1.5 of 3 MiB) and the later count-less
  // "verifying digest" line have arrived. Together they show that the count-less line changed the
  // stage text but left the byte label alone. The wait is allowed 10 seconds.
  ASSERT_TRUE(runUntil(
      [&] {
        return visibleIn(*sheet, "phase-model-bytes") &&
               labelIn(*sheet, "phase-model-bytes") == "1.5 MB / 3.0 MB" &&
               labelIn(*sheet, "phase-model-stage") == "verifying digest";
      },
      std::chrono::seconds(10)));
  auto* bar = testing::findAs<Gtk::ProgressBar>(*sheet, "phase-model-progress");
  ASSERT_NE(bar, nullptr);
  // 1.5 MiB of 3 MiB gives 0.5. That ratio is exact in binary floating point, so EXPECT_DOUBLE_EQ
  // can compare it directly.
  EXPECT_DOUBLE_EQ(bar->get_fraction(), 0.5);
  EXPECT_TRUE(visibleIn(*sheet, "phase-model-spinner"));
  // Ollama was found and answered: those steps read as skipped.
  EXPECT_TRUE(visibleIn(*sheet, "phase-installed-skipped"));
  EXPECT_TRUE(visibleIn(*sheet, "phase-running-skipped"));
  // The model step is the active one: its spinner shows, it is not marked skipped, and the ready
  // step is still pending.
  EXPECT_FALSE(visibleIn(*sheet, "phase-model-skipped"));
  EXPECT_TRUE(visibleIn(*sheet, "phase-ready-pending"));
  // Cancel is offered during the download; retry appears only after a failure.
  EXPECT_TRUE(visibleIn(*sheet, "provision_cancel"));
  EXPECT_FALSE(visibleIn(*sheet, "provision_retry"));
  // The settings are not written while the model downloads.
  EXPECT_EQ(app.storedAi().baseUrl, "http://localhost:11434/v1");
  // The 200 ms settle before the screenshot is far shorter than the 2500 ms pause before
  // "success", so the picture still shows the half-way state.
  testing::runFor(std::chrono::milliseconds(200));
  screenshotWindow(*sheet, "settings-provision-progress");

  // After success the sheet closes, the settings are written and the screen closes. The stored
  // base URL then points at the test server instead of the localhost default checked earlier.
  EXPECT_TRUE(app.waitForSnack("Settings saved"));
  EXPECT_EQ(findWindow("ollama_provision_sheet"), nullptr);
  EXPECT_TRUE(runUntil([&] { return !app.settingsOpen(); }));
  EXPECT_EQ(app.storedAi().baseUrl, server.baseUrl() + "/v1");
  EXPECT_EQ(app.storedAi().model, "qwen2.5:7b");
  // Exactly one pull for one save. The loop then checks that each pull body names the chosen model
  // in a JSON "name" field.
  ASSERT_EQ(pulls(server), 1u);
  for (const testing::RecordedRequest& request : server.requests()) {
    if (request.path == "/api/pull") {
      EXPECT_NE(request.body.find("\"name\":\"qwen2.5:7b\""), std::string::npos) << request.body;
    }
  }
}

// The scripted error line makes every pull fail at once. The sheet turns the server's message into
// a readable sentence and keeps the raw text behind Show details.
TEST(SettingsProvisioning, AFailedDownloadExplainsItselfAndCancelSavesNothing) {
  FakeOllamaOnPath ollama;
  AiTestServer server;
  server.always("GET", "/api/tags", ScriptedReply::json(testing::ollamaTagsBody({})));
  server.always(
      "POST", "/api/pull",
      ScriptedReply::ndjson("{\"error\":\"pull model manifest: file does not exist\"}\n"));
  SettingsHarness app;
  app.openSettings();
  app.useServer(server);
  // Snapshot of the stored AI settings taken before Save. It is compared at the end to show that a
  // cancelled provisioning wrote nothing.
  const ai::AiSettings before = app.storedAi();
  ASSERT_TRUE(app.clickNamed("settings_save"));

  Gtk::Window* sheet = nullptr;
  ASSERT_TRUE(runUntil([&] { return (sheet = findWindow("ollama_provision_sheet")) != nullptr; }));
  ASSERT_TRUE(runUntil([&] { return visibleIn(*sheet, "provision_error"); }));
  EXPECT_EQ(labelIn(*sheet, "provision_error_text"),
            "Ollama doesn't have that model tag. The registry may not host it yet.");
  EXPECT_FALSE(visibleIn(*sheet, "provision_details"));
  auto* toggle = testing::findAs<Gtk::Button>(*sheet, "show-details-button");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->get_label(), "Show details");
  // drainEvents lets the toggle's handler and the relayout run before its label and the details'
  // visibility are read.
  ASSERT_TRUE(testing::click(*toggle));
  testing::drainEvents();
  EXPECT_EQ(toggle->get_label(), "Hide details");
  EXPECT_TRUE(visibleIn(*sheet, "provision_details"));
  EXPECT_EQ(labelIn(*sheet, "provision_details"), "pull model manifest: file does not exist");
  testing::runFor(std::chrono::milliseconds(200));
  screenshotWindow(*sheet, "settings-provision-failed");

  // Retry asks the server again and fails the same way.
  ASSERT_TRUE(testing::click(*testing::findByName(*sheet, "provision_retry")));
  // Retry sends a second pull. Waiting for the count to reach 2 as well as for the error means the
  // check does not pass on the error panel left over from the first attempt.
  EXPECT_TRUE(runUntil([&] { return pulls(server) == 2 && visibleIn(*sheet, "provision_error"); }));

  // Cancel closes only the sheet. The screen stays open with Save available, and the file still
  // holds the localhost base URL.
  ASSERT_TRUE(testing::click(*testing::findByName(*sheet, "provision_cancel")));
  EXPECT_TRUE(runUntil([&] { return findWindow("ollama_provision_sheet") == nullptr; }));
  EXPECT_TRUE(app.settingsOpen());
  EXPECT_TRUE(runUntil([&] { return app.shows("settings_save"); }));
  EXPECT_EQ(app.storedAi(), before);
  EXPECT_EQ(app.storedFile().value("ai_base_url", ""), "http://localhost:11434/v1");
}

// Saves the AI tab against `server` (its model installed, so no provisioning)
// with `target` in the data-directory field, and returns the move dialog.
Gtk::Window* saveWithDirectory(SettingsHarness& app, const fs::path& target) {
  // Shared by the move tests. The path queued on the test dialogs is what the chooser opened by
  // settings_choose_dir returns, so the field takes target. EXPECT is used instead of ASSERT
  // because gtest's ASSERT cannot return from a function that returns a value. On failure this
  // returns null, and every caller asserts against that.
  app.showTab("Data");
  app.dialogs().directoryAnswers.push_back(target);
  EXPECT_TRUE(app.clickNamed("settings_choose_dir"));
  EXPECT_TRUE(app.clickNamed("settings_save"));
  Gtk::Window* dialog = nullptr;
  EXPECT_TRUE(
      runUntil([&] { return (dialog = findWindow("database_migration_dialog")) != nullptr; }));
  return dialog;
}

// Neither target nor its parent "moved" exists before the start. The move has to create the whole
// path, copy the files, and remove the database from the old directory.
TEST(SettingsMove, ANewDirectoryMovesTheLibraryAfterTheCopyIsVerified) {
  AiTestServer server;
  server.always("GET", "/api/tags",
                ScriptedReply::json(testing::ollamaTagsBody({{"qwen2.5:7b", 4'683'087'332}})));
  SettingsHarness app;
  const library::MapRef map = app.context().library().createEmptyMap("Travels");
  app.openSettings();
  app.useServer(server);
  const fs::path target = app.tempDir() / "moved" / "library";

  Gtk::Window* dialog = saveWithDirectory(app, target);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(labelIn(*dialog, "database_migration_dialog_heading"), "Move Database");
  EXPECT_EQ(labelIn(*dialog, "migration_prompt"), "Move database to:");
  EXPECT_EQ(labelIn(*dialog, "migration_new_path"), target.string());
  EXPECT_FALSE(fs::exists(target));
  testing::runFor(std::chrono::milliseconds(200));
  screenshotWindow(*dialog, "settings-move-ask");

  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "migration_start")));
  ASSERT_TRUE(runUntil([&] {
    return labelIn(*dialog, "database_migration_dialog_heading") == "Migration Complete";
  }));
  // After a completed move only Close is offered; Cancel is hidden.
  EXPECT_EQ(labelIn(*dialog, "migration_success_text"), "Migration successful!");
  EXPECT_TRUE(visibleIn(*dialog, "migration_close"));
  EXPECT_FALSE(visibleIn(*dialog, "migration_cancel"));
  testing::runFor(std::chrono::milliseconds(200));
  screenshotWindow(*dialog, "settings-move-done");
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "migration_close")));

  EXPECT_TRUE(app.waitForSnack("Database migrated successfully"));
  EXPECT_TRUE(runUntil([&] { return !app.settingsOpen(); }));
  EXPECT_EQ(app.preferences().getString(storage::kDataDirPreference), target.string());
  EXPECT_TRUE(fs::exists(target / "peltrix.db"));
  EXPECT_TRUE(fs::exists(target / "crypto_header.json"));
  // This is a move, not a copy: peltrix.db is gone from the old data directory.
  EXPECT_FALSE(fs::exists(app.dataDir() / "peltrix.db"));
  // The library reads on from the new place, and the AI settings saved just
  // before the move travelled with the settings file.
  auto database = app.context().databaseProvider().get();
  EXPECT_EQ(database->sheetsForMap(map.id).size(), 1u);
  EXPECT_EQ(app.storedFile().value("ai_base_url", ""), server.baseUrl() + "/v1");
}

// Runs a move to `target` through the dialog and closes it when it succeeded.
void moveThroughTheDialog(SettingsHarness& app, const fs::path& target) {
  Gtk::Window* dialog = saveWithDirectory(app, target);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "migration_start")));
  ASSERT_TRUE(runUntil([&] {
    return labelIn(*dialog, "database_migration_dialog_heading") == "Migration Complete";
  })) << labelIn(*dialog, "migration_error_text");
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "migration_close")));
  EXPECT_TRUE(app.waitForSnack("Database migrated successfully"));
  EXPECT_TRUE(runUntil([&] { return !app.settingsOpen(); }));
}

// Moves the library out, writes a second map while it lives away, then moves it back home. The
// first move leaves home without peltrix.db, and the move back must still end in Migration
// Complete with both maps present.
TEST(SettingsMove, ALibraryMovedAwayMovesBackWithWhatWasWrittenMeanwhile) {
  AiTestServer server;
  server.always("GET", "/api/tags",
                ScriptedReply::json(testing::ollamaTagsBody({{"qwen2.5:7b", 4'683'087'332}})));
  SettingsHarness app;
  const library::MapRef first = app.context().library().createEmptyMap("Before the move");
  const fs::path home = app.dataDir();
  const fs::path away = app.tempDir() / "usb-stick" / "library";

  app.openSettings();
  app.useServer(server);
  moveThroughTheDialog(app, away);
  ASSERT_EQ(app.preferences().getString(storage::kDataDirPreference), away.string());
  // Written while the library lives elsewhere: it must come back too.
  const library::MapRef second = app.context().library().createEmptyMap("While away");

  // The screen is opened again because each completed move closes it.
  app.openSettings();
  moveThroughTheDialog(app, home);

  EXPECT_EQ(app.preferences().getString(storage::kDataDirPreference), home.string());
  EXPECT_TRUE(fs::exists(home / "peltrix.db"));
  EXPECT_TRUE(fs::exists(home / "crypto_header.json"));
  EXPECT_FALSE(fs::exists(away / "peltrix.db"));
  auto database = app.context().databaseProvider().get();
  EXPECT_EQ(database->sheetsForMap(first.id).size(), 1u);
  EXPECT_EQ(database->sheetsForMap(second.id).size(), 1u);
  EXPECT_EQ(app.storedFile().value("ai_base_url", ""), server.baseUrl() + "/v1");
}

// Two destinations are each expected to fail with their own message: a folder that cannot be
// written and a folder inside the current data directory. After each failure nothing has moved.
TEST(SettingsMove, ABadDestinationFailsClearlyAndLeavesTheLibraryWhereItWas) {
  AiTestServer server;
  server.always("GET", "/api/tags",
                ScriptedReply::json(testing::ollamaTagsBody({{"qwen2.5:7b", 4'683'087'332}})));
  SettingsHarness app;
  app.openSettings();
  app.useServer(server);

  const fs::path locked = app.tempDir() / "locked";
  fs::create_directories(locked);
  ::chmod(locked.c_str(), 0555);
  std::unique_ptr<testing::ScratchMount> readOnly;
  if (testing::canWriteInto(locked)) {
    // The superuser ignores the mode bits: make the folder a read-only mount.
    readOnly = std::make_unique<testing::ScratchMount>(locked, 64, true);
    if (!readOnly->mounted())
      GTEST_SKIP() << "cannot make a read-only folder: " << readOnly->reason();
  }
  // This path is never created. It is rejected for where it lies, under the current data
  // directory.
  const fs::path inside = app.dataDir() / "archive";
  struct Case {
    fs::path target;
    std::string message;
  } cases[] = {
      {locked, "Permission denied: Cannot access " + locked.string()},
      {inside, "Choose a folder outside the current data directory: " + inside.string()},
  };
  // Only the first failure is screenshotted.
  bool first = true;
  for (const Case& c : cases) {
    Gtk::Window* dialog = saveWithDirectory(app, c.target);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "migration_start")));
    ASSERT_TRUE(runUntil([&] {
      return labelIn(*dialog, "database_migration_dialog_heading") == "Migration Failed";
    }));
    EXPECT_EQ(labelIn(*dialog, "migration_error_text"), c.message);
    EXPECT_TRUE(visibleIn(*dialog, "migration_retry"));
    EXPECT_TRUE(visibleIn(*dialog, "migration_cancel"));
    if (first) {
      testing::runFor(std::chrono::milliseconds(200));
      screenshotWindow(*dialog, "settings-move-failed");
      first = false;
    }
    // Cancel after a failure closes the dialog but leaves the screen open, so the next pass of the
    // loop saves again from it.
    ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "migration_cancel")));
    EXPECT_TRUE(runUntil([&] { return findWindow("database_migration_dialog") == nullptr; }));
    // The screen stays; the AI settings were saved before the move.
    EXPECT_TRUE(app.settingsOpen());
    // The AI settings saved before the move stay written, while the data-directory preference, the
    // database, and the empty target all stay as they were.
    EXPECT_EQ(app.storedAi().baseUrl, server.baseUrl() + "/v1");
    EXPECT_EQ(app.preferences().getString(storage::kDataDirPreference), app.dataDir().string());
    EXPECT_TRUE(fs::exists(app.dataDir() / "peltrix.db"));
    EXPECT_FALSE(fs::exists(c.target / "peltrix.db"));
  }
  // The library still opens where it was.
  EXPECT_NO_THROW(app.context().library().createEmptyMap("Still here"));
  // Order matters here: the read-only mount is released first, so the chmod back to 0755 acts on
  // the folder itself rather than on the mount.
  readOnly.reset();
  ::chmod(locked.c_str(), 0755);
}

}  // namespace
}  // namespace peltrix::uitest
