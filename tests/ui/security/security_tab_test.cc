// The Security tab in the real application: hosted on a screen above the
// library, it reads the keyring entry and the plain backup, changes the
// passphrase through its dialog, and locks.
#include "features/security/ui/security_tab.h"

#include <gtest/gtest.h>
#include <gtkmm/switch.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/crypto/master_key.h"
#include "core/storage/database.h"
#include "core/storage/database_provider.h"
#include "core/storage/sqlite.h"
#include "core/storage/tables.h"
#include "features/editor/content_commands.h"
#include "features/library/library_test_support.h"
#include "features/security/ui/change_passphrase_dialog.h"
#include "support/map_generator.h"
#include "ui/library/app_harness.h"
#include "ui/security/accessibility.h"

namespace peltrix::uitest {
namespace {

using security::ChangePassphraseDialog;
using security::EncryptionPhase;
using security::SecurityTab;

constexpr const char* kNewPassphrase = "brand new phrase 9";

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class SecurityTabTest : public ::testing::Test {
 protected:
  // Unlocks a library holding one map, then opens the tab above it.
  void openTab(bool remember, bool withPlainBackup = false) {
    if (withPlainBackup) {
      // An older build's plain database, which the first passphrase encrypts.
      h_.stop();
      storage::Connection plain = storage::Connection::open(h_.dataDir() / "peltrix.db");
      storage::Schema::migrate(plain);
      plain.close();
      h_.start();
    }
    h_.createPassphrase(remember);
    map_ = testing::generateMap(12, 3);
    h_.context().databaseProvider().get()->saveMindMap(map_);
    h_.root().push(security::makeSecurityTab(h_.context()), "settings");
    ASSERT_TRUE(testing::runUntil([&] { return tab() && !tab()->loading(); }));
  }

  SecurityTab* tab() { return h_.findAs<SecurityTab>("security_tab"); }
  Gtk::Switch* rememberSwitch() { return h_.findAs<Gtk::Switch>("security_remember_switch"); }

  ChangePassphraseDialog* openDialog() {
    EXPECT_TRUE(h_.clickNamed("security_change_passphrase"));
    Gtk::Window* window = nullptr;
    testing::runUntil([&] { return (window = findWindow(ChangePassphraseDialog::kName)); });
    return dynamic_cast<ChangePassphraseDialog*>(window);
  }

  void fill(ChangePassphraseDialog& dialog, const std::string& passphrase,
            const std::string& confirmation) {
    testing::typeText(*testing::findAs<Gtk::Entry>(dialog, "change_new_passphrase"), passphrase);
    testing::typeText(*testing::findAs<Gtk::Entry>(dialog, "change_confirm_passphrase"),
                      confirmation);
  }

  AppHarness h_;
  models::MindMap map_;
};

TEST_F(SecurityTabTest, ShowsItsTextsAndTheRememberedKey) {
  openTab(/*remember=*/true);
  const std::vector<std::string> texts = testing::visibleTexts(*tab());
  for (const char* text :
       {SecurityTab::kEncryptionHeading, SecurityTab::kEncryptionText, SecurityTab::kRememberTitle,
        SecurityTab::kRememberSubtitle, SecurityTab::kChangeTitle, SecurityTab::kChangeSubtitle,
        SecurityTab::kLockTitle, SecurityTab::kLockSubtitle}) {
    EXPECT_TRUE(contains(texts, text)) << text;
  }
  EXPECT_FALSE(h_.shows("security_backup_card")) << "no plain backup in a fresh directory";
  EXPECT_TRUE(rememberSwitch()->get_active());
  EXPECT_EQ(accessibilityProblems(*tab()), std::vector<std::string>{});
  h_.screenshots("security-tab");

  // Turning it off forgets the key in the keyring; on stores it again.
  rememberSwitch()->set_active(false);
  ASSERT_TRUE(
      testing::runUntil([&] { return h_.keyring().entries().empty() && !tab()->loading(); }));
  EXPECT_FALSE(rememberSwitch()->get_active());
  rememberSwitch()->set_active(true);
  ASSERT_TRUE(
      testing::runUntil([&] { return h_.keyring().entries().size() == 1 && !tab()->loading(); }));
  EXPECT_TRUE(rememberSwitch()->get_active());
}

TEST_F(SecurityTabTest, DeletesThePlainBackupWithoutAsking) {
  openTab(/*remember=*/false, /*withPlainBackup=*/true);
  const fs::path backup = h_.dataDir() / "peltrix.db.plain.bak";
  ASSERT_TRUE(fs::exists(backup));
  ASSERT_TRUE(h_.shows("security_backup_card"));
  const std::vector<std::string> texts = testing::visibleTexts(*tab());
  EXPECT_TRUE(contains(texts, SecurityTab::kBackupHeading));
  EXPECT_TRUE(contains(texts, SecurityTab::kBackupText));
  EXPECT_FALSE(rememberSwitch()->get_active());
  h_.screenshots("security-tab-backup");

  ASSERT_TRUE(h_.clickNamed("security_delete_backup"));
  ASSERT_TRUE(h_.waitForSnack(SecurityTab::kBackupDeleted));
  ASSERT_TRUE(testing::runUntil([&] { return !tab()->loading(); }));
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_FALSE(h_.shows("security_backup_card"));
  EXPECT_TRUE(fs::exists(h_.dataDir() / "peltrix.db"));
}

// The dialog's checks, in their order: strength before the key file.
TEST_F(SecurityTabTest, ChangeDialogChecksWhatWasTyped) {
  openTab(false);
  ChangePassphraseDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  struct Case {
    std::string passphrase, confirmation;
    bool keyFile;
    std::string error;
  };
  const Case cases[] = {
      {"", "", false, "Enter a new passphrase."},
      {kNewPassphrase, "something else", false, "Passphrases do not match."},
      {"abc", "abc", false, "Passphrase is too weak."},
      {"abc", "abc", true, "Passphrase is too weak."},
      {kNewPassphrase, kNewPassphrase, true, "Select a key file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    fill(*dialog, c.passphrase, c.confirmation);
    testing::findAs<Gtk::CheckButton>(*dialog, "change_keyfile_check")->set_active(c.keyFile);
    ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "change_submit")));
    testing::drainEvents();
    EXPECT_EQ(dialog->errorText(), c.error);
    EXPECT_FALSE(dialog->busy());
    EXPECT_EQ(findWindow(ChangePassphraseDialog::kName), dialog) << "stays open";
  }
  EXPECT_EQ(testing::findAs<Gtk::Label>(*dialog, "change_keyfile_name")->get_text(),
            "No file selected");
  screenshotWindow(*dialog, "change-passphrase-dialog-error");

  // Showing the passphrase shows both fields.
  auto* visibility = testing::findAs<Gtk::Button>(*dialog, "change_passphrase_visibility");
  EXPECT_EQ(visibility->get_tooltip_text(), "Show passphrase");
  ASSERT_TRUE(testing::click(*visibility));
  EXPECT_EQ(visibility->get_tooltip_text(), "Hide passphrase");
  EXPECT_TRUE(testing::findAs<Gtk::Entry>(*dialog, "change_confirm_passphrase")->get_visibility());
  EXPECT_EQ(accessibilityProblems(*dialog), std::vector<std::string>{});

  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "change_cancel")));
  EXPECT_TRUE(testing::runUntil([] { return !findWindow(ChangePassphraseDialog::kName); }));
}

// A change with a map's undo history in memory: the history goes (it was
// bound to the old connection), the map stays with its edit, the old
// passphrase no longer opens the library and the new one does.
TEST_F(SecurityTabTest, ChangesThePassphraseAndLocks) {
  openTab(/*remember=*/true);
  auto stack = h_.context().mapViewState().commandStackProvider()(map_.id);
  models::MindMapNode node = map_.nodes.front();
  stack->push(std::make_shared<editor::RenameNodeCommand>(h_.context().databaseProvider().get(),
                                                          node, "Edited before the change"));
  ASSERT_EQ(stack->undoCount(), 1u);

  ChangePassphraseDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  fill(*dialog, kNewPassphrase, kNewPassphrase);
  // Chosen and read into memory; its content joins the passphrase.
  const fs::path keyFile = h_.tempDir() / "second factor.key";
  std::ofstream(keyFile) << "key file content";
  testing::findAs<Gtk::CheckButton>(*dialog, "change_keyfile_check")->set_active(true);
  h_.dialogs().openAnswers.push_back(keyFile);
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "change_keyfile_button")));
  EXPECT_EQ(testing::findAs<Gtk::Label>(*dialog, "change_keyfile_name")->get_text(),
            "second factor.key");

  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "change_submit")));
  // The change may be over (and the dialog gone) by the time the click's
  // events have run, so the busy state is read only while the dialog is
  // there, and not photographed (the screenshot waits for the dialog).
  if (findWindow(ChangePassphraseDialog::kName) == dialog) {
    EXPECT_TRUE(dialog->busy());
    EXPECT_FALSE(testing::findByName(*dialog, "change_cancel")->get_sensitive());
    EXPECT_TRUE(testing::findByName(*dialog, "change_progress")->get_visible());
  }
  ASSERT_TRUE(testing::runUntil([] { return !findWindow(ChangePassphraseDialog::kName); },
                                std::chrono::seconds(60)));
  ASSERT_TRUE(h_.waitForSnack(SecurityTab::kPassphraseChanged));
  ASSERT_TRUE(testing::runUntil([&] { return !tab()->loading(); }));
  EXPECT_FALSE(rememberSwitch()->get_active()) << "a change forgets the remembered key";
  EXPECT_TRUE(h_.keyring().entries().empty());
  EXPECT_EQ(stack->undoCount(), 0u);

  ASSERT_TRUE(h_.clickNamed("security_lock_now"));
  ASSERT_TRUE(h_.waitForPhase(EncryptionPhase::needsUnlock));
  EXPECT_EQ(h_.find("security_tab"), nullptr) << "screens above the gate are closed";
  // The new header demands the key file.
  auto* keyFileCheck = h_.findAs<Gtk::CheckButton>("keyfile_check");
  ASSERT_NE(keyFileCheck, nullptr);
  EXPECT_TRUE(keyFileCheck->get_active());
  EXPECT_FALSE(keyFileCheck->get_sensitive());
  h_.dialogs().openAnswers.push_back(keyFile);
  ASSERT_TRUE(h_.clickNamed("keyfile_button"));
  h_.unlock();
  ASSERT_TRUE(testing::runUntil([&] {
    return h_.labelText("credential_error") == "Wrong passphrase or key file. Try again.";
  }));
  h_.type("passphrase_field", kNewPassphrase);
  ASSERT_TRUE(h_.clickNamed("credential_submit"));
  ASSERT_TRUE(h_.waitForPhase(EncryptionPhase::unlocked));
  bool edited = false;
  for (const storage::DbNode& stored :
       h_.context().databaseProvider().get()->nodesForMap(map_.id)) {
    if (stored.id == node.id) edited = stored.nodeText == "Edited before the change";
  }
  EXPECT_TRUE(edited);
}

// An import writes on a connection of its own, outside the application's
// write gate: the change stops it before re-keying, and the library imports
// under the new key afterwards.
TEST_F(SecurityTabTest, AChangeStopsARunningImportFirst) {
  h_.createPassphrase();
  // Another connection holds the write lock, so the import's worker waits.
  auto holder = std::make_unique<storage::Connection>(storage::AppDatabase::openEncrypted(
      h_.dataDir() / storage::kDatabaseFileName, crypto::ActiveMasterKey::get()->hex()));
  holder->exec("BEGIN IMMEDIATE");
  const fs::path plan = h_.tempDir() / "plan.mm";
  std::ofstream(plan) << library::testsupport::freeplaneFile("Launch plan");
  h_.dialogs().openAnswers.push_back(plan);
  ASSERT_TRUE(h_.clickNamed("library_import"));
  ASSERT_TRUE(testing::runUntil([&] { return h_.shows("library_import_status"); }));

  h_.root().push(security::makeSecurityTab(h_.context()), "settings");
  ASSERT_TRUE(testing::runUntil([&] { return tab() && !tab()->loading(); }));
  ChangePassphraseDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  fill(*dialog, kNewPassphrase, kNewPassphrase);
  // The import may stop within the click's own events, so every text the
  // progress line shows is recorded rather than read once afterwards.
  auto* progressText = testing::findAs<Gtk::Label>(*dialog, "change_progress_text");
  auto shown = std::make_shared<std::vector<std::string>>();
  progressText->property_label().signal_changed().connect(
      [progressText, shown] { shown->push_back(progressText->get_text()); });
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "change_submit")));
  ASSERT_TRUE(h_.waitForSnack("Import cancelled"));
  ASSERT_FALSE(shown->empty());
  EXPECT_EQ(shown->front(), "Stopping the running import\u2026");
  holder->exec("ROLLBACK");
  holder.reset();
  ASSERT_TRUE(testing::runUntil([] { return !findWindow(ChangePassphraseDialog::kName); },
                                std::chrono::seconds(60)));
  ASSERT_TRUE(h_.waitForSnack(SecurityTab::kPassphraseChanged));
  h_.root().popToHome();
  ASSERT_TRUE(testing::runUntil([&] { return h_.find("security_tab") == nullptr; }));
  EXPECT_FALSE(h_.shows("library_import_status"));
  EXPECT_TRUE(h_.context().databaseProvider().get()->allMaps().empty());

  const fs::path again = h_.tempDir() / "again.mm";
  std::ofstream(again) << library::testsupport::freeplaneFile("Second try");
  h_.dialogs().openAnswers.push_back(again);
  ASSERT_TRUE(h_.clickNamed("library_import"));
  ASSERT_TRUE(h_.waitForSnack("Imported \"Second try\""));

  h_.start();
  h_.unlock(kNewPassphrase);
  ASSERT_TRUE(h_.waitForPhase(EncryptionPhase::unlocked));
  const auto maps = h_.context().databaseProvider().get()->allMaps();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps.front().title, "Second try");
}

// A change that fails half-way keeps the dialog open with the reason, and the
// old passphrase keeps working.
TEST_F(SecurityTabTest, AFailedChangeIsShownAndChangesNothing) {
  app::AppContext::Options options;
  options.session.changeHook = [](security::PassphraseChangeStep step) {
    if (step == security::PassphraseChangeStep::writeSettings) {
      throw std::runtime_error("disk full");
    }
  };
  h_.start({}, options);
  openTab(false);
  ChangePassphraseDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  fill(*dialog, kNewPassphrase, kNewPassphrase);
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "change_submit")));
  ASSERT_TRUE(testing::runUntil([&] { return !dialog->busy(); }, std::chrono::seconds(60)));
  EXPECT_EQ(dialog->errorText().rfind("Failed: ", 0), 0u) << dialog->errorText();
  EXPECT_NE(dialog->errorText().find("disk full"), std::string::npos) << dialog->errorText();
  EXPECT_TRUE(testing::findByName(*dialog, "change_cancel")->get_sensitive());
  screenshotWindow(*dialog, "change-passphrase-dialog-failed");
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "change_cancel")));

  ASSERT_TRUE(h_.clickNamed("security_lock_now"));
  h_.unlock();
  ASSERT_TRUE(h_.waitForPhase(EncryptionPhase::unlocked));
  EXPECT_EQ(h_.context().databaseProvider().get()->nodesForMap(map_.id).size(), map_.nodes.size());
}

}  // namespace
}  // namespace peltrix::uitest
