/*
 * Drives the encryption gate of the running application through AppHarness and checks what the
 * user would see at each phase. Each test builds a harness, waits with waitForPhase for the
 * session to reach a given EncryptionPhase, then reads and operates widgets by their names.
 * app.start() restarts the program over the same data directory, which is how a second launch is
 * simulated. Hooks placed in AppContext::Options block the session's worker at chosen steps, so
 * that busy, loading and slow states hold long enough to be checked. The strength estimator and
 * its bands are also tested directly, without any window.
 */
#include <gtest/gtest.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/progressbar.h>

#include <atomic>
#include <future>

#include "core/crypto/key_manager.h"
#include "features/security/ui/passphrase_strength.h"
#include "ui/library/app_harness.h"
#include "ui/security/accessibility.h"

namespace peltrix::uitest {
namespace {

using security::EncryptionPhase;
using namespace std::chrono_literals;

TEST(PassphraseStrengthTest, FollowsLengthAndCharacterClasses) {
  struct Case {
    std::string passphrase;
    double expected;
  };
  // Every expected value below fits length in UTF-16 units times (3 + number of character
  // classes), divided by 80 and clamped to 1. For example, one class gives a factor of 4, so ten
  // letters give 10 × 4 / 80 = 0.5.
  const Case cases[] = {
      {"", 0.0},
      {"abc", 0.15},                  // 3 × 4 / 80
      {"abcdefghij", 0.5},            // exactly the threshold
      {"abcdefghij12", 0.75},         // 12 × 5 / 80
      {"Abcdefgh12", 0.75},           // 10 × 6 / 80
      {"Abcdefgh12!?", 1.0},          // 12 × 7 / 80, clamped
      {"ééééé", 0.25},                // 5 UTF-16 units, one class
      {"\U0001F600\U0001F600", 0.2},  // 4 UTF-16 units of "anything else"
  };
  for (const Case& c : cases) {
    // EXPECT_DOUBLE_EQ allows a few ULPs of rounding, so the divisions above need not be exact in
    // binary. Streaming the passphrase into the assertion names the failing case.
    EXPECT_DOUBLE_EQ(security::estimatePassphraseStrength(c.passphrase), c.expected)
        << c.passphrase;
  }
  // The boundaries are checked on both sides: below 0.5 is weak, 0.5 up to but not including 0.8
  // is fair, and 0.8 or more is strong.
  EXPECT_EQ(security::strengthBand(0.49), security::StrengthBand::weak);
  EXPECT_EQ(security::strengthBand(0.5), security::StrengthBand::fair);
  EXPECT_EQ(security::strengthBand(0.79), security::StrengthBand::fair);
  EXPECT_EQ(security::strengthBand(0.8), security::StrengthBand::strong);
}

class EncryptionGateTest : public ::testing::Test {
 protected:
  // Submits the form and requires both the error text and its visibility. A failed ASSERT in this
  // helper returns only from the helper, so the calling test carries on.
  void submitAndExpectError(AppHarness& app, const std::string& expected) {
    ASSERT_TRUE(app.clickNamed("credential_submit"));
    EXPECT_EQ(app.labelText("credential_error"), expected);
    EXPECT_TRUE(app.shows("credential_error"));
  }
};

TEST_F(EncryptionGateTest, CreateFormChecksInOrderAndAcceptsStrengthOneHalf) {
  AppHarness app;
  // A fresh data directory has neither a header nor a database, so the gate opens on the create
  // form.
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsSetup));
  EXPECT_EQ(app.labelText("credential_heading"), "Protect your data");
  EXPECT_EQ(app.labelText("credential_submit_label"), "Encrypt & continue");
  EXPECT_FALSE(app.shows("credential_notice"));
  EXPECT_EQ(app.labelText("warning_text"),
            "If you lose this passphrase, your data cannot be recovered. There is no backdoor.");
  EXPECT_TRUE(app.find("passphrase_field")->has_focus());
  app.screenshots("security-create");

  // Both fields are empty, so the first check in the order fires.
  submitAndExpectError(app, "Enter a passphrase.");

  // The key file is checked before the confirmation.
  app.type("passphrase_field", "abc");
  // The fields now disagree, but the key-file box is checked with no file chosen. The key-file
  // error must therefore come before the mismatch error.
  app.type("confirm_field", "abd");
  app.findAs<Gtk::CheckButton>("keyfile_check")->set_active(true);
  // Lets the check box's toggle handler run, so the warning can change to mention the key file
  // before it is read.
  testing::drainEvents();
  EXPECT_EQ(app.labelText("warning_text"),
            "If you lose this passphrase or key file, your data cannot be recovered. There is no "
            "backdoor.");
  EXPECT_EQ(app.labelText("keyfile_name"), "No file selected");
  submitAndExpectError(app, "Select your key file.");
  // With the key file no longer required, the same input now reaches the next check, which is the
  // mismatch.
  app.findAs<Gtk::CheckButton>("keyfile_check")->set_active(false);

  submitAndExpectError(app, "Passphrases do not match.");
  app.type("confirm_field", "abc");
  // "abc" scores 3 × 4 / 80 = 0.15, which is under the 0.5 threshold, so the strength check
  // refuses it.
  submitAndExpectError(app,
                       "Passphrase is too weak. Use a longer mix of letters, numbers and symbols "
                       "(or add a key file).");
  // Validation keeps what was typed.
  EXPECT_EQ(app.findAs<Gtk::Entry>("passphrase_field")->get_text(), "abc");

  // The bar follows the field, coloured by band.
  auto* bar = app.findAs<Gtk::ProgressBar>("strength_bar");
  // The bar shows the raw estimate for "abc", and 0.15 falls in the weak band.
  EXPECT_DOUBLE_EQ(bar->get_fraction(), 0.15);
  EXPECT_TRUE(bar->get_style_context()->has_class("strength-weak"));
  app.type("passphrase_field", "Abcdefgh12!?");
  EXPECT_DOUBLE_EQ(bar->get_fraction(), 1.0);
  EXPECT_TRUE(bar->get_style_context()->has_class("strength-strong"));
  // The band classes replace one another, so the bar never carries two of them at once.
  EXPECT_FALSE(bar->get_style_context()->has_class("strength-weak"));

  // Exactly 0.5 is enough; Enter in the confirm field submits.
  app.type("passphrase_field", "abcdefghij");
  // "abcdefghij" scores 10 × 4 / 80 = 0.5, exactly the bottom of the fair band, and the submission
  // is accepted.
  app.type("confirm_field", "abcdefghij");
  EXPECT_TRUE(bar->get_style_context()->has_class("strength-fair"));
  testing::pressKey(app.require("confirm_field"), GDK_KEY_Return);
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));
  // The create step writes the key header next to the database.
  EXPECT_TRUE(fs::exists(app.dataDir() / "crypto_header.json"));
  // Not remembered unless asked.
  EXPECT_TRUE(app.keyring().entries().empty());
}

// Holds the session's credential work right after the key is derived, until
// released: the form then stays busy for as long as the test needs.
struct HeldCredentialWork {
  // Held through shared_ptr so that the hook lambda, which may run on the session's worker, shares
  // the same promise and flag as the test. The flag is atomic because it is written on that worker
  // and read on the main loop.
  std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
  std::shared_ptr<std::atomic<bool>> reached = std::make_shared<std::atomic<bool>>(false);

  app::AppContext::Options options() const {
    app::AppContext::Options options;
    // options() calls get_future once. std::promise allows this only one time, so options() may be
    // called once per instance. The shared_future lets the hook wait on every call it gets.
    options.session.credentialHook = [released = release->get_future().share(),
                                      reached = reached](security::CredentialStep) {
      *reached = true;
      released.wait();
    };
    return options;
  }
};

// Covers two busy phases: creating the key, then checking a wrong passphrase.
TEST_F(EncryptionGateTest, DirectoryActionsAreDisabledWhileTheFormIsBusy) {
  const char* kActions[] = {"recovery_choose_dir", "recovery_reset_dir"};
  HeldCredentialWork creating;
  AppHarness app({}, creating.options());
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsSetup));
  for (const char* name : kActions) EXPECT_TRUE(app.find(name)->get_sensitive()) << name;
  app.type("passphrase_field", AppHarness::kPassphrase);
  app.type("confirm_field", AppHarness::kPassphrase);
  ASSERT_TRUE(app.clickNamed("credential_submit"));
  // Once the hook has been reached, the worker is blocked after key derivation, so the form stays
  // busy until release.
  ASSERT_TRUE(testing::runUntil([&] { return creating.reached->load(); }));
  // A directory the picker would answer with, if it were asked.
  app.dialogs().directoryAnswers.push_back(app.tempDir() / "elsewhere");
  // A directory answer is queued before the clicks. If a disabled action still opened the picker,
  // the data-directory preference would change, and the check after unlocking would catch it.
  for (const char* name : kActions) {
    EXPECT_FALSE(app.find(name)->get_sensitive()) << name;
    // clickNamed reports false for an insensitive widget, as the busy state is expected to make
    // it.
    EXPECT_FALSE(app.clickNamed(name)) << name;
  }
  // Releasing the hook lets the worker finish, and the session moves on to unlocked.
  creating.release->set_value();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));
  EXPECT_EQ(app.preferences().getString(storage::kDataDirPreference), app.dataDir().string());
  // Drops the unused answer so that it cannot feed a later picker.
  app.dialogs().directoryAnswers.clear();

  // The unlock form: busy while a wrong passphrase is checked, free again
  // once it has been refused.
  HeldCredentialWork unlocking;
  // Restarts with a new HeldCredentialWork, because the first one's promise has already been
  // satisfied.
  app.start({}, unlocking.options());
  app.unlock("not the passphrase");
  ASSERT_TRUE(testing::runUntil([&] { return unlocking.reached->load(); }));
  for (const char* name : kActions) EXPECT_FALSE(app.find(name)->get_sensitive()) << name;
  app.window().screenshot("security-unlock-busy-light");
  unlocking.release->set_value();
  ASSERT_TRUE(testing::runUntil(
      [&] { return app.labelText("credential_error") == "Wrong passphrase. Try again."; }));
  // After the refusal the form is idle again, and both actions come back.
  for (const char* name : kActions) EXPECT_TRUE(app.find(name)->get_sensitive()) << name;
}

// A refusal is about what was typed: once the input changes, it goes.
TEST_F(EncryptionGateTest, ARefusalDisappearsAsSoonAsTheInputChanges) {
  // Each step makes one check fail, then edits the other field and expects the error to be
  // cleared. The first step submits "abc" against an empty confirmation, which is a mismatch. The
  // second step types the same "abc" into the confirmation, so the fields match and the next
  // refusal is for weakness.
  AppHarness app;
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsSetup));
  struct Step {
    const char* field;  // typed into before submitting
    const char* text;
    const char* error;       // what the submission answers
    const char* correction;  // field changed afterwards
    const char* corrected;
  };
  const Step steps[] = {
      {"passphrase_field", "abc", "Passphrases do not match.", "confirm_field", "abc"},
      {"confirm_field", "abc",
       "Passphrase is too weak. Use a longer mix of letters, numbers and symbols (or add a key "
       "file).",
       "passphrase_field", "Abcdefgh12!?"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.error);
    app.type(step.field, step.text);
    submitAndExpectError(app, step.error);
    app.type(step.correction, step.corrected);
    // The error must be both hidden and emptied, so that nothing remains for a screen reader.
    EXPECT_FALSE(app.shows("credential_error"));
    EXPECT_EQ(app.labelText("credential_error"), "");
  }
  app.window().screenshot("security-create-error-cleared-light");

  // The unlock form: "wrong passphrase" goes with the next keystroke.
  app.type("confirm_field", "Abcdefgh12!?");
  // The confirmation now matches the strong passphrase left by the last step, so this submission
  // creates the key.
  ASSERT_TRUE(app.clickNamed("credential_submit"));
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));
  app.start();
  app.unlock("not the passphrase");
  ASSERT_TRUE(testing::runUntil(
      [&] { return app.labelText("credential_error") == "Wrong passphrase. Try again."; }));
  // Any edit of the field clears "wrong passphrase", not only an edit that produces the right one.
  app.type("passphrase_field", "not the passphrase either");
  EXPECT_FALSE(app.shows("credential_error"));
}

// Every screen of the gate, as a screen reader sees it: each control has a
// name, and no name holds an icon-font glyph.
TEST_F(EncryptionGateTest, EveryControlOfTheSessionScreensHasAReadableName) {
  // PrintToString renders the whole vector, so a failure lists every problem found on that screen.
  auto expectReadable = [](Gtk::Widget& root, const std::string& screen) {
    const std::vector<std::string> problems = accessibilityProblems(root);
    EXPECT_TRUE(problems.empty()) << screen << ":\n" << ::testing::PrintToString(problems);
  };
  auto release = std::make_shared<std::promise<void>>();
  app::AppContext::Options slow;
  // A zero hint delay shows the slow-loading text and its recovery actions at once. The hook
  // blocks at every startup step until release, so the loading screen stays in place while it is
  // inspected.
  slow.slowLoadingHint = 0ms;
  slow.session.startupHook = [released = release->get_future().share()](security::StartupStep) {
    released.wait();
  };
  AppHarness app({}, slow);
  ASSERT_TRUE(testing::runUntil([&] { return app.shows("slow_loading_text"); }));
  expectReadable(app.window().window(), "loading screen with its recovery actions");
  release->set_value();

  // The create form with everything it can show: an error, the key-file
  // line, the strength bar, the passphrase shown.
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsSetup));
  // Weak matching input, so the error line appears next to the strength bar.
  app.type("passphrase_field", "abc");
  app.type("confirm_field", "abc");
  submitAndExpectError(app,
                       "Passphrase is too weak. Use a longer mix of letters, numbers and symbols "
                       "(or add a key file).");
  app.findAs<Gtk::CheckButton>("keyfile_check")->set_active(true);
  // The visibility button's accessible name follows its state: it says "Hide passphrase" while the
  // passphrase is shown.
  ASSERT_TRUE(app.clickNamed("passphrase_visibility"));
  testing::drainEvents();
  expectReadable(app.window().window(), "create form");
  EXPECT_EQ(app.find("passphrase_visibility")->get_accessible()->get_name(), "Hide passphrase");
  // The key file is unchecked again so that createPassphrase can complete without a file. Remember
  // is set so that the next start tries the cached key.
  app.findAs<Gtk::CheckButton>("keyfile_check")->set_active(false);
  app.createPassphrase(/*remember=*/true);

  // The unlock form with the session's notice.
  app.stop();
  // Removes the database and every sidecar file, then creates a fresh encrypted database under a
  // different key while the header stays. The remembered key then fails, and the unlock form shows
  // its notice.
  const fs::path database = app.dataDir() / storage::kDatabaseFileName;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    fs::remove(database.string() + suffix);
  storage::AppDatabase::openEncrypted(database, std::string(64, 'b'));
  app.start();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsUnlock));
  ASSERT_TRUE(app.shows("credential_notice_text"));
  expectReadable(app.window().window(), "unlock form");
  // A restart begins with the passphrase hidden.
  EXPECT_EQ(app.find("passphrase_visibility")->get_accessible()->get_name(), "Show passphrase");

  // The orphaned database and its confirmation.
  app.stop();
  // Without the header, the remaining database cannot be opened, and the gate reports it as
  // orphaned.
  fs::remove(app.dataDir() / "crypto_header.json");
  app.start();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::orphanedDatabase));
  expectReadable(app.window().window(), "orphaned-database screen");
  ASSERT_TRUE(app.clickNamed("orphaned_delete"));
  Gtk::Window* dialog = nullptr;
  // The predicate assigns the pointer as it searches, so the loop ends as soon as the dialog
  // window exists.
  ASSERT_TRUE(testing::runUntil([&] { return (dialog = findWindow("orphaned_confirm_dialog")); }));
  expectReadable(*dialog, "delete confirmation");
  // Cancel keeps the database. Only the screens are under test here.
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "orphaned_confirm_dialog_cancel")));

  // The load error.
  const fs::path blocked = app.tempDir() / "blocked";
  // A plain file placed where the data directory should be makes opening fail, and the gate
  // reaches the load-error screen.
  testing::writeTextFile(blocked, "not a directory");
  app.preferences().setString(storage::kDataDirPreference, blocked.string());
  app.start();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::loadError));
  expectReadable(app.window().window(), "load-error screen");
}

TEST_F(EncryptionGateTest, UnlockRejectsAWrongPassphraseAndOpensWithTheRightOne) {
  AppHarness app;
  app.createPassphrase();
  app.start();  // the next start of the program
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsUnlock));
  EXPECT_EQ(app.labelText("credential_heading"), "Unlock your data");
  EXPECT_EQ(app.labelText("credential_submit_label"), "Unlock");
  // The unlock form builds no confirmation field, strength bar or warning, so find returns null
  // for all three.
  EXPECT_EQ(app.find("confirm_field"), nullptr);
  EXPECT_EQ(app.find("strength_bar"), nullptr);
  EXPECT_EQ(app.find("warning_box"), nullptr);
  // The header from createPassphrase does not demand a key file, so the box stays editable.
  EXPECT_TRUE(app.findAs<Gtk::CheckButton>("keyfile_check")->get_sensitive());
  app.screenshots("security-unlock");

  app.unlock("not the passphrase");
  // Busy while the key is derived: the button is disabled and spins.
  EXPECT_FALSE(app.find("credential_submit")->get_sensitive());
  ASSERT_TRUE(testing::runUntil(
      [&] { return app.labelText("credential_error") == "Wrong passphrase. Try again."; }));
  EXPECT_TRUE(app.find("credential_submit")->get_sensitive());
  // A refusal keeps the session in needsUnlock. It does not start over.
  EXPECT_EQ(app.session().current().phase, EncryptionPhase::needsUnlock);
  app.window().screenshot("security-unlock-wrong-light");

  // Showing the passphrase reveals the characters, and the tooltip follows.
  auto* field = app.findAs<Gtk::Entry>("passphrase_field");
  EXPECT_FALSE(field->get_visibility());
  ASSERT_TRUE(app.clickNamed("passphrase_visibility"));
  EXPECT_TRUE(field->get_visibility());
  EXPECT_EQ(app.find("passphrase_visibility")->get_tooltip_text(), "Hide passphrase");

  app.type("passphrase_field", AppHarness::kPassphrase);
  // Enter in the passphrase field submits, just as Enter in the confirmation field does on the
  // create form.
  testing::pressKey(*field, GDK_KEY_Return);
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));
  EXPECT_NE(app.find("library_screen"), nullptr);
}

TEST_F(EncryptionGateTest, RememberedKeySkipsTheUnlockFormAndLockingForgetsIt) {
  AppHarness app;
  app.createPassphrase(/*remember=*/true);
  // Remembering stores one keyring entry, under KeyManager's entry name.
  EXPECT_EQ(app.keyring().entries().count(crypto::KeyManager::kKeyringEntry), 1u);
  app.start();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));

  // Locking replaces the unlocked application, open screens included.
  app.root().push(std::make_unique<Gtk::Label>("a map"), "map");
  // A second screen is pushed so that locking has something to close. The depth falls from two
  // back to one.
  bool locked = false;
  // The callback's exception_ptr is ignored. The test only waits for the lock to complete, then
  // checks the phase.
  app.session().lock([&](std::exception_ptr) { locked = true; });
  ASSERT_TRUE(testing::runUntil([&] { return locked; }));
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsUnlock));
  EXPECT_EQ(app.root().depth(), 1u);
  // Locking also removes the remembered key, so the next start asks for the passphrase again.
  EXPECT_TRUE(app.keyring().entries().empty());
}

TEST_F(EncryptionGateTest, DatabaseThatTheKeyCannotOpenShowsTheSessionNoticeAndKeepsTheForm) {
  AppHarness app;
  app.createPassphrase(/*remember=*/true);
  app.stop();
  // The database is replaced by one under another key; the header stays.
  const fs::path database = app.dataDir() / storage::kDatabaseFileName;
  // The database and its WAL files are replaced, while the header stays. The remembered key still
  // matches the header but cannot open this database.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database.string() + suffix);
  storage::AppDatabase::openEncrypted(database, std::string(64, 'b'));

  app.start();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsUnlock));
  EXPECT_TRUE(app.shows("credential_notice_text"));
  EXPECT_EQ(app.labelText("credential_notice_text"),
            security::EncryptionSession::kCachedKeyFailedNotice);
  app.screenshots("security-unlock-notice");

  // The widget pointer is kept to prove afterwards that the form was reused and not rebuilt.
  Gtk::Widget* form = app.find("credential_screen");
  // The right passphrase unlocks the key, but the database still refuses it. The notice then
  // changes to its second text, and the form stays in place.
  app.unlock();
  ASSERT_TRUE(testing::runUntil([&] {
    return app.labelText("credential_notice_text") ==
           security::EncryptionSession::kUnlockedButDatabaseFailedNotice;
  }));
  // Waits for the worker to finish before comparing state, since the notice can change while the
  // button is still busy.
  ASSERT_TRUE(testing::runUntil([&] { return app.find("credential_submit")->get_sensitive(); }));
  // Same form, same typed text, no error line of its own.
  EXPECT_EQ(app.find("credential_screen"), form);
  EXPECT_EQ(app.findAs<Gtk::Entry>("passphrase_field")->get_text(), AppHarness::kPassphrase);
  EXPECT_FALSE(app.shows("credential_error"));
}

TEST_F(EncryptionGateTest, UnlockingAppliesTheStoredThemeAndTextSize) {
  AppHarness app;
  app.createPassphrase(/*remember=*/true);
  EXPECT_EQ(app.root().themeMode(), theme::ThemeMode::light);
  // The settings file is changed while the app is unlocked. The new theme and text scale must be
  // applied at the next unlock.
  app.context().settingsFile().update([](storage::SettingsMap& settings) {
    settings[storage::kThemeModeKey] = "dark";
    settings[storage::kUiTextScaleKey] = 1.25;
  });
  app.start();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));
  EXPECT_EQ(app.root().themeMode(), theme::ThemeMode::dark);
  EXPECT_DOUBLE_EQ(app.root().textScaleMultiplier(), 1.25);
  // The colour scheme follows the theme mode after a delay, so the test waits for it rather than
  // reading it once.
  ASSERT_TRUE(testing::runUntil([&] {
    return app.root().colorScheme() ==
           theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::dark);
  }));
  app.window().screenshot("library-empty-large-text-dark");
}

TEST_F(EncryptionGateTest, KeyFileIsRequiredAndLockedOnWhenTheHeaderDemandsIt) {
  AppHarness app;
  const fs::path keyFile = app.tempDir() / "second-factor.key";
  // The file is written through a helper with a few binary bytes, so its content is not plain
  // text.
  testing::writeTextFile(keyFile, "key file bytes \x01\x02\x03");
  const fs::path otherKey = app.tempDir() / "other.key";
  testing::writeTextFile(otherKey, "some other bytes");

  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsSetup));
  app.type("passphrase_field", AppHarness::kPassphrase);
  app.type("confirm_field", AppHarness::kPassphrase);
  app.findAs<Gtk::CheckButton>("keyfile_check")->set_active(true);
  // A file that cannot be read is reported, and nothing is kept.
  app.dialogs().openAnswers.push_back(app.tempDir() / "missing.key");
  // The queued path does not exist. Reading it fails, the error starts with the fixed prefix, and
  // no file is recorded.
  ASSERT_TRUE(app.clickNamed("keyfile_button"));
  // rfind with position 0 only matches at the start, so this checks that the text begins with the
  // prefix.
  EXPECT_EQ(app.labelText("credential_error").rfind("Could not read the selected key file: ", 0),
            0u);
  EXPECT_EQ(app.labelText("keyfile_name"), "No file selected");
  // A cancelled picker changes nothing.
  ASSERT_TRUE(app.clickNamed("keyfile_button"));
  // No answer is queued for this click, which the picker treats as a cancel. The label stays
  // unchanged.
  EXPECT_EQ(app.labelText("keyfile_name"), "No file selected");
  app.dialogs().openAnswers.push_back(keyFile);
  ASSERT_TRUE(app.clickNamed("keyfile_button"));
  // Only the file's name is shown, not its full path.
  EXPECT_EQ(app.labelText("keyfile_name"), "second-factor.key");
  EXPECT_EQ(dynamic_cast<Gtk::Button&>(app.require("keyfile_button")).get_label(),
            "Change key file");
  app.window().screenshot("security-create-keyfile-light");
  ASSERT_TRUE(app.clickNamed("credential_submit"));
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));

  app.start();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsUnlock));
  auto* check = app.findAs<Gtk::CheckButton>("keyfile_check");
  // The header now demands a key file, so the box is forced on and cannot be turned off.
  EXPECT_TRUE(check->get_active());
  EXPECT_FALSE(check->get_sensitive());
  app.screenshots("security-unlock-keyfile");
  app.type("passphrase_field", AppHarness::kPassphrase);
  // The key-file check comes before any key derivation, even on the unlock form.
  submitAndExpectError(app, "Select your key file.");

  // The right passphrase with the wrong file gets the combined refusal, which does not say which
  // of the two was wrong.
  app.dialogs().openAnswers.push_back(otherKey);
  ASSERT_TRUE(app.clickNamed("keyfile_button"));
  ASSERT_TRUE(app.clickNamed("credential_submit"));
  ASSERT_TRUE(testing::runUntil([&] {
    return app.labelText("credential_error") == "Wrong passphrase or key file. Try again.";
  }));

  app.dialogs().openAnswers.push_back(keyFile);
  ASSERT_TRUE(app.clickNamed("keyfile_button"));
  ASSERT_TRUE(app.clickNamed("credential_submit"));
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));
}

TEST_F(EncryptionGateTest, OrphanedDatabaseCanBeDeletedToStartFresh) {
  AppHarness app;
  app.createPassphrase();
  // A map is created so that the database holds data that deletion must remove.
  app.context().library().createEmptyMap("Old data");
  app.stop();
  fs::remove(app.dataDir() / "crypto_header.json");

  app.start();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::orphanedDatabase));
  EXPECT_EQ(app.labelText("orphaned_heading"), "Database credentials missing");
  const auto texts = testing::visibleTexts(app.require("orphaned_screen"));
  // The recovery text must appear as one exact visible string, paragraph break included.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "To recover: restore crypto_header.json next to the database, or point the "
                      "app at the data directory that still has it, then restart.\n\nIf you don't "
                      "need this data, you can delete it and set up a fresh database below."),
            texts.end());
  app.screenshots("security-orphaned");

  ASSERT_TRUE(app.clickNamed("orphaned_delete"));
  Gtk::Window* dialog = nullptr;
  ASSERT_TRUE(testing::runUntil([&] { return (dialog = findWindow("orphaned_confirm_dialog")); }));
  EXPECT_EQ(dialog->get_title(), "Delete the database?");
  EXPECT_NE(testing::findByText(*dialog, "Delete and start fresh"), nullptr);
  screenshotWindow(*dialog, "security-orphaned-confirm-light");
  // Cancel keeps everything.
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "orphaned_confirm_dialog_cancel")));
  // The test waits for the dialog to close before checking that nothing was deleted.
  ASSERT_TRUE(testing::runUntil([] { return findWindow("orphaned_confirm_dialog") == nullptr; }));
  EXPECT_TRUE(fs::exists(app.dataDir() / storage::kDatabaseFileName));
  EXPECT_EQ(app.session().current().phase, EncryptionPhase::orphanedDatabase);

  ASSERT_TRUE(app.clickNamed("orphaned_delete"));
  ASSERT_TRUE(testing::runUntil([&] { return (dialog = findWindow("orphaned_confirm_dialog")); }));
  // Confirming deletes the database, and the gate starts over at setup.
  ASSERT_TRUE(testing::click(*testing::findByName(*dialog, "orphaned_confirm_delete")));
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsSetup));
  EXPECT_FALSE(fs::exists(app.dataDir() / storage::kDatabaseFileName));
  app.createPassphrase();
  // The new library is empty, so the "Old data" map went with the deleted file.
  EXPECT_TRUE(app.shows("library_empty"));
}

TEST_F(EncryptionGateTest, LoadErrorShowsTheDirectoryAndRetryRecovers) {
  AppHarness app;
  app.createPassphrase();
  // The data directory's place is taken by a plain file.
  const fs::path blocked = app.tempDir() / "blocked";
  // A plain file in place of the directory cannot be opened as one, so the session stops at
  // loadError.
  testing::writeTextFile(blocked, "not a directory");
  app.preferences().setString(storage::kDataDirPreference, blocked.string());
  app.start();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::loadError));
  EXPECT_EQ(app.labelText("load_error_heading"), "Couldn't open the database");
  // The path label shows the configured location as it was set.
  EXPECT_EQ(app.labelText("load_error_path"), blocked.string());
  EXPECT_EQ(app.labelText("load_error_message").rfind("The database could not be opened: ", 0), 0u)
      << app.labelText("load_error_message");
  EXPECT_NE(app.find("recovery_retry"), nullptr);
  EXPECT_NE(app.find("recovery_choose_dir"), nullptr);
  EXPECT_NE(app.find("recovery_reset_dir"), nullptr);
  app.screenshots("security-load-error");

  // Retry after the cause is gone.
  fs::remove(blocked);
  // Replacing the file with an empty directory removes the cause. Retry then finds no data there,
  // and the gate goes to setup.
  fs::create_directories(blocked);
  ASSERT_TRUE(app.clickNamed("recovery_retry"));
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsSetup));

  // Choosing the directory that holds the data leads to its unlock form.
  app.dialogs().directoryAnswers.push_back(app.dataDir());
  // Choosing the original data directory stores it as the preference. Its header leads to the
  // unlock form.
  ASSERT_TRUE(app.clickNamed("recovery_choose_dir"));
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsUnlock));
  EXPECT_EQ(app.preferences().getString(storage::kDataDirPreference), app.dataDir().string());
}

TEST_F(EncryptionGateTest, SlowStartOffersRecoveryAfterTheHintDelay) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  app::AppContext::Options options;
  options.slowLoadingHint = 300ms;
  options.session.startupHook = [released](security::StartupStep step) {
    // Only the begin step blocks, so the session stays in loading until release.
    if (step == security::StartupStep::begin) released.wait();
  };
  AppHarness app({}, options);
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::loading));
  // Checked before the 300 ms hint delay has passed, so the text is not shown yet. The following
  // runUntil waits for the delay to expire.
  EXPECT_FALSE(app.shows("slow_loading_text"));
  ASSERT_TRUE(testing::runUntil([&] { return app.shows("slow_loading_text"); }));
  EXPECT_EQ(app.labelText("slow_loading_text"),
            "Taking longer than expected to open the database.");
  EXPECT_TRUE(app.shows("recovery_retry"));
  app.screenshots("security-loading-slow");
  // The data directory is fresh, so once released, loading ends at setup.
  release->set_value();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsSetup));
}

}  // namespace
}  // namespace peltrix::uitest
