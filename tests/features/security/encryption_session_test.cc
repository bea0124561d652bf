// The encryption session over real files: Argon2id, SQLCipher databases and
// the settings file in temporary directories, with a fake OS keyring.
#include "features/security/encryption_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "core/logging/app_log.h"
#include "core/storage/encryption_migration.h"
#include "core/storage/sqlite.h"
#include "core/storage/storage_exceptions.h"
#include "core/storage/tables.h"
#include "features/security/security_exceptions.h"
#include "session_test_support.h"

namespace peltrix::security {
namespace {

using crypto::UnlockStatus;
using storage::EncryptionMigration;
using testing::FakeSecureStorage;
using testsupport::SessionHarness;
namespace fs = std::filesystem;

// The leading and trailing spaces are part of the passphrase, so the unlock test can show that
// typed input is never trimmed.
constexpr const char* kPassphrase = " correct horse ";
// The keyring entry that holds a remembered key; the tests count it in the fake keyring to see
// whether remembering took effect or was undone.
constexpr const char* kKeyringEntry = "peltrix_master_key_v1";

// Reads a whole file as binary, so files can be compared byte for byte before and after an
// operation and the log file can be searched.
std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Overwrites a file completely, used to plant headers, plain settings files, empty database files
// and damaged headers.
void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Rethrows a stored error to get its what() text. Callers only pass a set error: at the change
// test's ASSERT_FALSE the streamed message is only evaluated when the assertion fails, which is
// exactly when the error is set.
std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A state in which only the phase is set; because the tests compare whole states, an unexpected
// notice, error message or key-file flag makes the comparison fail.
EncryptionSessionState inPhase(EncryptionPhase phase) {
  EncryptionSessionState state;
  state.phase = phase;
  return state;
}

// The state that asks for the passphrase, optionally requiring a key file and carrying a notice
// that explains why.
EncryptionSessionState askingToUnlock(bool requiresKeyFile = false,
                                      std::optional<std::string> notice = std::nullopt) {
  EncryptionSessionState state = inPhase(EncryptionPhase::needsUnlock);
  state.requiresKeyFile = requiresKeyFile;
  state.notice = std::move(notice);
  return state;
}

// The load-error state carries both the message and the data directory as a string, so the user
// can be shown which directory failed.
EncryptionSessionState failedToLoad(std::string message, const fs::path& dir) {
  EncryptionSessionState state = inPhase(EncryptionPhase::loadError);
  state.errorMessage = std::move(message);
  state.dataDirPath = dir.string();
  return state;
}

// A plain database as an older build left it: the application's schema and
// two maps, without a key. Returns the map ids.
std::vector<std::string> makePlainLegacyDatabase(const fs::path& file) {
  // An unkeyed connection gets the current schema and then two maps of 30 nodes (seeds 5 and 6).
  // The ids are sorted so they can be compared directly with storedMapIds.
  storage::Connection plain = storage::Connection::open(file);
  storage::Schema::migrate(plain);
  storage::AppDatabase database(std::move(plain));
  std::vector<std::string> ids;
  for (std::uint32_t seed : {5u, 6u}) {
    models::MindMap map = testing::generateMap(30, seed);
    database.saveMindMap(map);
    ids.push_back(map.id);
  }
  // Closed before any session starts, so no connection is still holding the file when the
  // migration reads it.
  database.close();
  std::sort(ids.begin(), ids.end());
  return ids;
}

class EncryptionSessionTest : public ::testing::Test {
 protected:
  // A directory with an encrypted database holding two maps, settings, and a
  // header for kPassphrase; the session is then started afresh.
  void setUpUnlockedLibrary(std::optional<std::string> keyFile = std::nullopt,
                            bool remember = false) {
    // Each start begins a new session on the same directory. An empty directory must ask for
    // setup, and a returned null error means the passphrase was created and the library unlocked.
    h_.start();
    ASSERT_EQ(h_.phase(), EncryptionPhase::needsSetup);
    ASSERT_FALSE(h_.createPassphrase(kPassphrase, keyFile, remember));
    ASSERT_EQ(h_.phase(), EncryptionPhase::unlocked);
    h_.addMaps();
    // The settings hold a secret-like value, so expectLibraryIntact can show that the encrypted
    // settings survive every path through the tests.
    h_.writeSettings({{"theme_mode", "dark"}, {"ai_api_key", "sk-secret"}});
  }

  void expectLibraryIntact() {
    EXPECT_EQ(h_.storedMapIds(), h_.expectedMapIds());
    storage::SettingsMap settings = h_.readSettings();
    // The whole settings map is printed on failure, so a lost or renamed key is visible at once.
    EXPECT_EQ(settings.value("theme_mode", ""), "dark") << settings.dump();
    EXPECT_EQ(settings.value("ai_api_key", ""), "sk-secret");
  }

  SessionHarness h_;
};

TEST_F(EncryptionSessionTest, FreshDirectoryAsksForSetupAndCreationUnlocks) {
  EncryptionSession& session = h_.start();
  // A directory with no header and no database asks for setup and nothing else.
  EXPECT_EQ(session.current(), inPhase(EncryptionPhase::needsSetup));

  ASSERT_FALSE(h_.createPassphrase(kPassphrase));

  EXPECT_EQ(h_.phase(), EncryptionPhase::unlocked);
  EXPECT_TRUE(fs::exists(h_.file("crypto_header.json")));
  EXPECT_TRUE(crypto::ActiveMasterKey::isUnlocked());
  h_.addMaps();
  EXPECT_EQ(h_.storedMapIds(), h_.expectedMapIds());
  // remember defaults to off, so creating the passphrase must not write to the keyring.
  EXPECT_TRUE(h_.keyring().entries().empty()) << "remember was off";
}

TEST_F(EncryptionSessionTest, StartsInLoadingAndPublishesEveryPhase) {
  std::vector<EncryptionPhase> seen;
  // The second argument stops start from settling, so the listener, subscribed with true, gets the
  // loading state before the decision finishes.
  EncryptionSession& session = h_.start({}, false);
  state::Subscription subscription =
      session.listen([&](const EncryptionSessionState& s) { seen.push_back(s.phase); }, true);
  h_.settleLoading();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), EncryptionPhase::loading);
  EXPECT_EQ(seen.back(), EncryptionPhase::needsSetup);
}

TEST_F(EncryptionSessionTest, UnlockWithRightAndWrongCredentials) {
  setUpUnlockedLibrary();
  h_.start();
  // After a restart the directory is set up but the key is not remembered, so the session asks to
  // unlock without a key file and without a notice.
  ASSERT_EQ(h_.session().current(), askingToUnlock());
  ASSERT_FALSE(crypto::ActiveMasterKey::isUnlocked());

  // The passphrase is used exactly as typed.
  for (const std::string& wrong :
       {std::string("correct horse"), std::string(""), std::string(" correct horse  ")}) {
    EXPECT_EQ(h_.unlock(wrong), UnlockStatus::wrongCredentials) << "'" << wrong << "'";
    EXPECT_EQ(h_.phase(), EncryptionPhase::needsUnlock);
    EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
  }

  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
  EXPECT_EQ(h_.phase(), EncryptionPhase::unlocked);
  expectLibraryIntact();
}

TEST_F(EncryptionSessionTest, KeyFileIsRequiredAndMustMatchInContent) {
  // With a key file at setup, its content becomes part of the credentials, and the restart must
  // say that a key file is required.
  setUpUnlockedLibrary(std::string("key file contents"));
  h_.start();
  EXPECT_EQ(h_.session().current(), askingToUnlock(true));

  // A missing key file and a wrong one are both reported as wrong credentials.
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::wrongCredentials);
  EXPECT_EQ(h_.unlock(kPassphrase, std::string("other contents")), UnlockStatus::wrongCredentials);
  EXPECT_EQ(h_.unlock(kPassphrase, std::string("key file contents")), UnlockStatus::success);
  expectLibraryIntact();
}

TEST_F(EncryptionSessionTest, RememberedKeyUnlocksAtStartAndLockForgetsIt) {
  setUpUnlockedLibrary();
  h_.start();
  // Unlocking with remember on stores exactly one keyring entry, which the next start uses without
  // asking.
  ASSERT_EQ(h_.unlock(kPassphrase, std::nullopt, true), UnlockStatus::success);
  ASSERT_EQ(h_.keyring().entries().count(kKeyringEntry), 1u);

  h_.start();
  EXPECT_EQ(h_.phase(), EncryptionPhase::unlocked);
  expectLibraryIntact();

  // A handle to the open database is kept so the test can check after locking that the connection
  // was closed.
  std::shared_ptr<storage::AppDatabase> open = h_.provider().get();
  // Locking forgets the key in memory, removes the keyring entry and returns to asking for the
  // passphrase.
  ASSERT_FALSE(h_.lock());
  EXPECT_EQ(h_.session().current(), askingToUnlock());
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
  EXPECT_TRUE(h_.keyring().entries().empty());
  EXPECT_TRUE(open->isClosed()) << "locking closes the connection";
}

TEST_F(EncryptionSessionTest, LegacyPlainSettingsMoveIntoTheEncryptedFileOnEveryUnlock) {
  setUpUnlockedLibrary(std::nullopt, true);
  for (bool remembered : {true, false}) {
    SCOPED_TRACE(remembered ? "remembered key" : "passphrase");
    // Each round recreates the pre-encryption layout: no settings.enc and a plain settings.json
    // beside the encrypted database.
    fs::remove(h_.file("settings.enc"));
    writeBytes(h_.file("settings.json"), R"({"theme_mode":"dark","ai_api_key":"sk-secret"})");
    // In the second round the keyring fails, so the remembered key cannot be read and the
    // conversion has to happen on the typed-passphrase path.
    if (!remembered) h_.keyring().failAll(FakeSecureStorage::Failure::unavailable);
    h_.start();
    if (!remembered) {
      ASSERT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
    }
    ASSERT_EQ(h_.phase(), EncryptionPhase::unlocked);
    // After unlocking, the plain settings file is gone and its values are in settings.enc.
    EXPECT_TRUE(fs::exists(h_.file("settings.enc")));
    EXPECT_FALSE(fs::exists(h_.file("settings.json")));
    expectLibraryIntact();
  }
}

TEST_F(EncryptionSessionTest, RememberedKeyForAnotherHeaderIsDroppedSilently) {
  setUpUnlockedLibrary(std::nullopt, true);
  // Another passphrase's header (as if the directory had been set up again).
  crypto::KeyAndHeader other =
      crypto::KeyManager::buildKeyAndHeader(crypto::Credentials("another passphrase"));
  writeBytes(h_.file("crypto_header.json"), other.header.toJson());

  h_.start();
  EXPECT_EQ(h_.session().current(), askingToUnlock());
  EXPECT_TRUE(h_.keyring().entries().empty());
}

TEST_F(EncryptionSessionTest, RememberedKeyThatDoesNotOpenTheDatabaseAsksAgainWithNotice) {
  setUpUnlockedLibrary(std::nullopt, true);
  // The session is stopped and the provider invalidated first, so no connection still holds the
  // database when it is replaced.
  h_.stop();
  h_.provider().invalidate();
  // A database under some other key in place of the library.
  fs::remove(h_.file("peltrix.db"));
  {
    storage::Connection c = storage::Connection::open(h_.file("peltrix.db"));
    // The replacement database is keyed with an unrelated raw key and written once, so it is a
    // real encrypted file that the library's key cannot open.
    storage::applyRawKey(c, std::string(64, 'a'));
    c.exec("CREATE TABLE t (x)");
  }
  // Logging goes to a temporary directory so the line written when a remembered key fails can be
  // looked up in the file.
  testing::TempDir logs;
  std::optional<fs::path> logFile = logging::initLogging(logs.path());

  h_.start();

  EXPECT_EQ(h_.session().current(),
            askingToUnlock(false, EncryptionSession::kCachedKeyFailedNotice));
  EXPECT_TRUE(h_.keyring().entries().empty());
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
  // The log is flushed before the file is read, and logging is reset afterwards so later tests do
  // not write into the soon-deleted directory.
  logging::flush();
  ASSERT_TRUE(logFile);
  EXPECT_NE(readBytes(*logFile).find(EncryptionSession::kCachedKeyFailedLogLine),
            std::string::npos);
  logging::resetLoggingForTests();

  // The passphrase is right but the database is not its own.
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::dbError);
  EXPECT_EQ(h_.session().current(),
            askingToUnlock(false, EncryptionSession::kUnlockedButDatabaseFailedNotice));
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
}

TEST_F(EncryptionSessionTest, KeyringFailuresFallBackToThePassphrase) {
  setUpUnlockedLibrary(std::nullopt, true);
  for (FakeSecureStorage::Failure failure :
       {FakeSecureStorage::Failure::unavailable, FakeSecureStorage::Failure::denied}) {
    // Both keyring failures count as having no remembered key, so the session falls back to asking
    // for the passphrase instead of failing to load.
    h_.keyring().failAll(failure);
    h_.start();
    EXPECT_EQ(h_.session().current(), askingToUnlock());
  }
  // Remembering needs the keyring: its refusal is reported and nothing stays
  // unlocked.
  std::exception_ptr error;
  // The keyring still refuses here (denied from the last round), so unlocking with remember on
  // fails as a whole and the key is not left active.
  h_.unlock(kPassphrase, std::nullopt, true, &error);
  EXPECT_TRUE(error);
  EXPECT_EQ(h_.phase(), EncryptionPhase::needsUnlock);
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());

  // Once the keyring works again, a plain unlock succeeds.
  h_.keyring().failAll(FakeSecureStorage::Failure::none);
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
  expectLibraryIntact();
}

TEST_F(EncryptionSessionTest, RememberedValueThatIsNotBase64IsALoadError) {
  setUpUnlockedLibrary();
  // A keyring value that cannot be decoded is not a missing key: start ends in loadError with the
  // kOpenFailedPrefix message and the data directory, and no key is made active.
  h_.keyring().put(kKeyringEntry, "%%% not base64 %%%");
  h_.start();
  const EncryptionSessionState& s = h_.session().current();
  EXPECT_EQ(s.phase, EncryptionPhase::loadError);
  ASSERT_TRUE(s.errorMessage);
  EXPECT_TRUE(s.errorMessage->starts_with(EncryptionSession::kOpenFailedPrefix)) << *s.errorMessage;
  EXPECT_EQ(s.dataDirPath, h_.dataDir().string());
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
}

TEST_F(EncryptionSessionTest, DamagedOrEditedHeader) {
  setUpUnlockedLibrary();
  const std::string header = readBytes(h_.file("crypto_header.json"));

  // Not JSON: the directory counts as set up, but nothing unlocks it.
  writeBytes(h_.file("crypto_header.json"), "{ damaged");
  // A header that is not JSON still counts as set up, so the phase is needsUnlock, but every
  // unlock answers notInitialized.
  h_.start();
  EXPECT_EQ(h_.phase(), EncryptionPhase::needsUnlock);
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::notInitialized);
  EXPECT_EQ(h_.phase(), EncryptionPhase::needsUnlock);

  // A changed parameter changes the derived key, so the verifier fails.
  std::string edited = header;
  // The exact JSON text is checked first, so the test fails loudly if the header's formatting
  // changes, rather than silently editing nothing.
  const std::string from = "\"memoryKiB\": 32768";
  ASSERT_NE(edited.find(from), std::string::npos) << edited;
  edited.replace(edited.find(from), from.size(), "\"memoryKiB\": 32769");
  writeBytes(h_.file("crypto_header.json"), edited);
  h_.start();
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::wrongCredentials);

  // The original header still opens everything: no data was touched.
  writeBytes(h_.file("crypto_header.json"), header);
  // Restoring the saved header bytes shows that the failed attempts changed none of the data.
  h_.start();
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
  expectLibraryIntact();
}

TEST_F(EncryptionSessionTest, PlainDatabaseBesideHeaderIsALoadError) {
  setUpUnlockedLibrary();
  h_.stop();
  h_.provider().invalidate();
  // The database is recreated without a key, so a plain file now sits beside a valid header.
  fs::remove(h_.file("peltrix.db"));
  {
    storage::Connection c = storage::Connection::open(h_.file("peltrix.db"));
    c.exec("CREATE TABLE t (x)");
  }
  // The bytes are snapshotted to prove the session does not touch a plain database that it refuses
  // to open.
  const std::string before = readBytes(h_.file("peltrix.db"));

  h_.start();

  // A plain database beside a header is a load error with kPlainDatabaseWithHeaderMessage and the
  // data directory; it is neither encrypted nor asked to unlock.
  EXPECT_EQ(h_.session().current(),
            failedToLoad(EncryptionSession::kPlainDatabaseWithHeaderMessage, h_.dataDir()));
  EXPECT_EQ(readBytes(h_.file("peltrix.db")), before);
}

TEST_F(EncryptionSessionTest, EncryptedDatabaseWithoutHeaderIsOrphanedUntilDiscarded) {
  setUpUnlockedLibrary();
  h_.stop();
  h_.provider().invalidate();
  // With the header gone, the encrypted database cannot be opened by any passphrase, so the
  // session reports it as orphaned.
  fs::remove(h_.file("crypto_header.json"));

  h_.start();
  ASSERT_EQ(h_.phase(), EncryptionPhase::orphanedDatabase);

  // await runs one asynchronous operation to its Done callback and returns its error; null means
  // the operation succeeded.
  ASSERT_FALSE(h_.await([&](EncryptionSession::Done done) {
    h_.session().discardOrphanedDatabase(std::move(done));
  }));
  // Discarding deletes the orphaned database and the encrypted settings and goes back to setup.
  EXPECT_EQ(h_.phase(), EncryptionPhase::needsSetup);
  EXPECT_FALSE(fs::exists(h_.file("peltrix.db")));
  EXPECT_FALSE(fs::exists(h_.file("settings.enc")));
}

TEST_F(EncryptionSessionTest, ZeroLengthDatabaseWithoutHeaderIsOrphaned) {
  // Even an empty database file without a header counts as orphaned.
  writeBytes(h_.file("peltrix.db"), "");
  h_.start();
  EXPECT_EQ(h_.phase(), EncryptionPhase::orphanedDatabase);
}

TEST_F(EncryptionSessionTest, PlainDatabaseFromOlderBuildIsEncryptedOnSetup) {
  // Starts from an older build's plain database and plain settings, then sets a passphrase.
  const std::vector<std::string> ids = makePlainLegacyDatabase(h_.file("peltrix.db"));
  writeBytes(h_.file("settings.json"), R"({"theme_mode":"dark"})");

  h_.start();
  ASSERT_EQ(h_.phase(), EncryptionPhase::needsSetup);
  ASSERT_FALSE(h_.createPassphrase(kPassphrase));

  EXPECT_EQ(h_.phase(), EncryptionPhase::unlocked);
  // The migration leaves an encrypted database and keeps a plain backup; the plain settings file
  // is absorbed into the encrypted settings.
  EncryptionMigration migration(h_.dataDir());
  EXPECT_TRUE(migration.encryptedDatabaseExists());
  EXPECT_TRUE(EncryptionMigration::isPlainDatabaseFile(migration.plainBackupPath()));
  EXPECT_FALSE(fs::exists(h_.file("settings.json")));
  EXPECT_EQ(h_.readSettings().value("theme_mode", ""), "dark");
  EXPECT_EQ(h_.storedMapIds(), ids);

  // A restart and an unlock show that the encrypted copy, not the backup, is what holds the maps.
  h_.start();
  ASSERT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
  EXPECT_EQ(h_.storedMapIds(), ids);
}

TEST_F(EncryptionSessionTest, FailedFirstEncryptionLeavesTheDirectoryAsItWas) {
  makePlainLegacyDatabase(h_.file("peltrix.db"));
  writeBytes(h_.file("settings.json"), R"({"theme_mode":"dark"})");
  const std::string before = readBytes(h_.file("peltrix.db"));
  EncryptionSession::Options options;
  // The hook throws when the migration reaches encryptVerify, so the first encryption fails
  // partway.
  options.migrationHook = [](storage::MigrationStep step) {
    if (step == storage::MigrationStep::encryptVerify) {
      throw std::runtime_error("No space left on device");
    }
  };
  h_.start(options);

  // The hook's exception comes back from createPassphrase with its message unchanged.
  std::exception_ptr error = h_.createPassphrase(kPassphrase);

  ASSERT_TRUE(error);
  EXPECT_EQ(messageOf(error), "No space left on device");
  EXPECT_EQ(h_.phase(), EncryptionPhase::needsSetup);
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
  // Because no header is left behind, the next start sees a directory that still needs setup.
  EXPECT_FALSE(fs::exists(h_.file("crypto_header.json"))) << "a retry must stay possible";
  // The plain database and plain settings must be byte for byte as they were before the attempt.
  EXPECT_EQ(readBytes(h_.file("peltrix.db")), before);
  EXPECT_EQ(readBytes(h_.file("settings.json")), R"({"theme_mode":"dark"})");

  // Starting again without the hook, setup succeeds and the settings carry over.
  h_.start();
  ASSERT_EQ(h_.phase(), EncryptionPhase::needsSetup);
  ASSERT_FALSE(h_.createPassphrase(kPassphrase));
  EXPECT_EQ(h_.readSettings().value("theme_mode", ""), "dark");
}

TEST_F(EncryptionSessionTest, FirstEncryptionStoppedBetweenRenamesIsFinishedAtReload) {
  const std::vector<std::string> ids = makePlainLegacyDatabase(h_.file("peltrix.db"));
  EncryptionSession::Options options;
  options.migrationHook = [](storage::MigrationStep step) {
    // Failing at encryptMoveIn means the verified encrypted copy exists under the new header's key
    // but has not yet replaced the plain database.
    if (step == storage::MigrationStep::encryptMoveIn) throw std::runtime_error("I/O error");
  };
  h_.start(options);

  // createPassphrase reports the error, yet the header stays, so the directory is no longer in
  // setup.
  EXPECT_TRUE(h_.createPassphrase(kPassphrase));
  // The header stays (the copy is under its key) and the start-up decision
  // moves the verified copy in.
  h_.settleLoading();
  // After loading settles, the session asks to unlock, and unlocking finds the encrypted database
  // in place with both maps.
  EXPECT_EQ(h_.phase(), EncryptionPhase::needsUnlock);
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
  EXPECT_TRUE(EncryptionMigration(h_.dataDir()).encryptedDatabaseExists());
  EXPECT_EQ(h_.storedMapIds(), ids);
}

TEST_F(EncryptionSessionTest, StartUpThatHangsEndsInTimeOutAndLateResultReplacesIt) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  EncryptionSession::Options options;
  // Loading is given only 100 ms, while the hook blocks every startup step until it is released.
  options.startupLimit = std::chrono::milliseconds(100);
  options.startupHook = [&](StartupStep) {
    std::unique_lock lock(mutex);
    // The wait uses a predicate, so a spurious wakeup does not let the startup decision go on
    // early.
    released.wait(lock, [&] { return release; });
  };
  h_.start(options);

  // When start returns, the limit has passed and the state is loadError with the timeout message
  // and the directory.
  EXPECT_EQ(h_.session().current(), failedToLoad(EncryptionSession::kTimeoutMessage, h_.dataDir()));
  {
    // The flag is set under the mutex before notifying, so the blocked worker sees it when it
    // wakes.
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  // waitUntil runs the main queue until the late startup result replaces the load error.
  h_.waitUntil([&] { return h_.phase() != EncryptionPhase::loadError; });
  EXPECT_EQ(h_.phase(), EncryptionPhase::needsSetup);
}

TEST_F(EncryptionSessionTest, LateRememberedKeyUnlocksAfterTimeOut) {
  setUpUnlockedLibrary(std::nullopt, true);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  EncryptionSession::Options options;
  options.startupLimit = std::chrono::milliseconds(100);
  // Held up after the remembered key was read: the late result must still
  // make it active.
  options.startupHook = [&](StartupStep step) {
    // Only the step after the remembered key has been read blocks, so the late result carries a
    // usable key.
    if (step != StartupStep::rememberedKeyLoaded) return;
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
  };
  h_.start(options);
  // The timeout is shown first and the key is not active while the worker is held.
  ASSERT_EQ(h_.phase(), EncryptionPhase::loadError);
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  h_.waitUntil([&] { return h_.phase() != EncryptionPhase::loadError; });
  // The late result is still applied: the remembered key unlocks the library after the timeout.
  EXPECT_EQ(h_.phase(), EncryptionPhase::unlocked);
  EXPECT_TRUE(crypto::ActiveMasterKey::isUnlocked());
  expectLibraryIntact();
}

TEST_F(EncryptionSessionTest, SupersededStartUpDecisionLeavesTheNewKeyAlone) {
  setUpUnlockedLibrary(std::nullopt, true);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> held{0};
  EncryptionSession::Options options;
  options.startupLimit = std::chrono::milliseconds(100);
  options.startupHook = [&](StartupStep step) {
    // Only the first decision hangs, before it has read the remembered key.
    if (step != StartupStep::begin || held++ > 0) return;
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return release; });
  };
  h_.start(options);
  ASSERT_EQ(h_.phase(), EncryptionPhase::loadError);

  // The user moves on to another directory and sets it up.
  ASSERT_FALSE(h_.await([&](EncryptionSession::Done done) {
    // Switching directories supersedes the blocked decision, which belongs to the old directory.
    h_.session().switchDataDirectory((h_.tempRoot() / "fresh").string(), std::move(done));
  }));
  h_.settleLoading();
  ASSERT_EQ(h_.phase(), EncryptionPhase::needsSetup);
  ASSERT_FALSE(h_.createPassphrase("fresh passphrase"));
  // The key set up in the fresh directory is recorded so the test can check that the late old
  // decision does not replace it.
  const std::string freshKey = crypto::ActiveMasterKey::get()->hex();

  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  // Runs the main queue for a while so anything the released old decision posts gets the chance to
  // take effect.
  h_.drainFor(std::chrono::milliseconds(500));

  EXPECT_EQ(h_.phase(), EncryptionPhase::unlocked);
  ASSERT_TRUE(crypto::ActiveMasterKey::isUnlocked());
  // The active key is still the fresh one: the superseded decision changed neither the phase nor
  // the key.
  EXPECT_EQ(crypto::ActiveMasterKey::get()->hex(), freshKey);
}

TEST_F(EncryptionSessionTest, SwitchingDirectoryStoresItAndStartsOver) {
  setUpUnlockedLibrary();
  h_.start();
  ASSERT_EQ(h_.phase(), EncryptionPhase::needsUnlock);
  const fs::path other = h_.tempRoot() / "other";

  ASSERT_FALSE(h_.await([&](EncryptionSession::Done done) {
    // The path is given with surrounding spaces; the stored preference equals the path without
    // them.
    h_.session().switchDataDirectory("  " + other.string() + "  ", std::move(done));
  }));
  h_.settleLoading();
  EXPECT_EQ(h_.phase(), EncryptionPhase::needsSetup);
  EXPECT_EQ(h_.preferences().getString(storage::kDataDirPreference), other.string());
  // The new directory is created, and since it is empty the session asks for setup.
  EXPECT_TRUE(fs::is_directory(other));

  ASSERT_FALSE(h_.await([&](EncryptionSession::Done done) {
    // Passing no path clears the preference, returning to the default data directory.
    h_.session().switchDataDirectory(std::nullopt, std::move(done));
  }));
  h_.settleLoading();
  EXPECT_EQ(h_.preferences().getString(storage::kDataDirPreference), std::nullopt);
}

TEST_F(EncryptionSessionTest, CacheCanBeTurnedOnAndOff) {
  setUpUnlockedLibrary();
  // Turning the cache on while unlocked writes the keyring entry, and turning it off removes it.
  ASSERT_FALSE(h_.await(
      [&](EncryptionSession::Done done) { h_.session().setCacheEnabled(true, std::move(done)); }));
  EXPECT_EQ(h_.keyring().entries().count(kKeyringEntry), 1u);
  ASSERT_FALSE(h_.await(
      [&](EncryptionSession::Done done) { h_.session().setCacheEnabled(false, std::move(done)); }));
  EXPECT_TRUE(h_.keyring().entries().empty());
}

// Another instance of the program holds the database in an exclusive
// transaction. That says nothing about the key: the remembered key must
// survive, and a typed passphrase must not be answered as wrong.
TEST_F(EncryptionSessionTest, BusyDatabaseNeverCostsTheRememberedKey) {
  setUpUnlockedLibrary(std::nullopt, /*remember=*/true);
  // The active key's hex is recorded so a second connection can open the same database while the
  // session is not running.
  const std::string keyHex = crypto::ActiveMasterKey::get()->hex();
  // Invalidating the provider drops the harness's own connection, so the exclusive lock below is
  // held only by the holder.
  h_.provider().invalidate();
  EncryptionSession::Options options;
  // A 100 ms busy timeout makes opening give up quickly on a locked database instead of waiting.
  options.busyTimeout = std::chrono::milliseconds(100);
  auto holdDatabase = [&] {
    // The holder opens the database read-write with the same key and starts an exclusive
    // transaction, which keeps other connections out until COMMIT.
    auto holder = std::make_unique<storage::Connection>(storage::Connection::open(
        h_.file("peltrix.db"), storage::Connection::OpenMode::kReadWrite));
    storage::applyRawKey(*holder, keyHex);
    holder->exec("BEGIN EXCLUSIVE");
    return holder;
  };

  auto holder = holdDatabase();
  h_.start(options);
  const EncryptionSessionState& failed = h_.session().current();
  // A locked database is a load error with the kOpenFailedPrefix message plus "database is
  // locked"; the remembered key stays in the keyring and is not made active.
  EXPECT_EQ(failed.phase, EncryptionPhase::loadError);
  EXPECT_EQ(failed.errorMessage,
            std::string(EncryptionSession::kOpenFailedPrefix) + "database is locked");
  EXPECT_EQ(h_.keyring().entries().count(kKeyringEntry), 1u);
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
  // After the holder commits, reload runs the startup decision again and the same remembered key
  // now unlocks.
  holder->exec("COMMIT");
  h_.session().reload();
  h_.settleLoading();
  ASSERT_EQ(h_.phase(), EncryptionPhase::unlocked);
  expectLibraryIntact();

  // The typed passphrase on a database that stays locked.
  ASSERT_FALSE(h_.lock());
  holder = holdDatabase();
  std::exception_ptr error;
  // With the database still locked, unlock fails with "database is locked" and not as wrong
  // credentials, and the session keeps asking without a notice.
  h_.unlock(kPassphrase, std::nullopt, false, &error);
  ASSERT_TRUE(error);
  EXPECT_EQ(messageOf(error), "database is locked");
  EXPECT_EQ(h_.session().current(), askingToUnlock());
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
  // Destroying the holder closes its connection and ends the exclusive transaction, so the same
  // passphrase now unlocks.
  holder.reset();
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
  expectLibraryIntact();
}

TEST_F(EncryptionSessionTest, StartNarrowsADataDirectoryOpenToOtherAccounts) {
  setUpUnlockedLibrary();
  h_.stop();
  h_.provider().invalidate();
  // The directory and the three files are opened to group and others before the session starts.
  fs::permissions(h_.dataDir(), fs::perms(0755));
  for (const char* name : {"peltrix.db", "crypto_header.json", "settings.enc"}) {
    fs::permissions(h_.file(name), fs::perms(0644));
  }

  h_.start();

  // Starting the session narrows the directory to 0700 and each file to 0600, and the library
  // still unlocks afterwards.
  EXPECT_EQ(fs::status(h_.dataDir()).permissions(), fs::perms(0700));
  for (const char* name : {"peltrix.db", "crypto_header.json", "settings.enc"}) {
    EXPECT_EQ(fs::status(h_.file(name)).permissions(), fs::perms(0600)) << name;
  }
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
  expectLibraryIntact();
}

// --- Operations overtaken by a switch of the data directory ------------------

// Starts an unlock or a first passphrase held right after the key was
// derived, switches the data directory meanwhile, then lets it finish. What
// the operation found in the directory the user left must not reach the new
// one: no key made active, nothing remembered, nothing written there.
class OvertakenOperation {
 public:
  // Holds the harness by reference, and create chooses between a first passphrase and an unlock.
  // The run starts a new session with a hook that stops the worker at keyDerived.
  OvertakenOperation(SessionHarness& h, bool create) : h_(h), create_(create) {}

  std::exception_ptr runAcrossSwitchTo(const fs::path& other) {
    auto hold = std::make_shared<testsupport::WorkerHold>();
    EncryptionSession::Options options;
    options.credentialHook = testsupport::WorkerHold::at(hold, CredentialStep::keyDerived);
    h_.start(options);
    bool finished = false;
    std::exception_ptr error;
    auto credentials = SessionHarness::credentials(kPassphrase, std::nullopt);
    if (create_) {
      // Remember is on, so any keyring entry left after the switch would show that the superseded
      // result was applied.
      h_.session().createPassphrase(std::move(credentials), /*remember=*/true,
                                    [&](std::exception_ptr e) {
                                      error = e;
                                      finished = true;
                                    });
    } else {
      h_.session().unlock(std::move(credentials), /*remember=*/true,
                          [&](UnlockStatus, std::exception_ptr e) {
                            error = e;
                            finished = true;
                          });
    }
    // The switch is made only once the worker is known to be held after deriving its key.
    EXPECT_TRUE(hold->waitUntilReached());
    EXPECT_FALSE(h_.await([&](EncryptionSession::Done done) {
      h_.session().switchDataDirectory(other.string(), std::move(done));
    }));
    h_.settleLoading();
    // The new directory is empty, so the session asks for setup before the old worker is released.
    EXPECT_EQ(h_.phase(), EncryptionPhase::needsSetup);
    // After release, the test waits for the operation's own callback and then runs the queue a
    // little longer, so late posts are applied before it checks.
    hold->release();
    h_.waitUntil([&] { return finished; });
    h_.drainFor(std::chrono::milliseconds(50));
    return error;
  }

 private:
  SessionHarness& h_;
  bool create_;
};

TEST_F(EncryptionSessionTest, UnlockOvertakenByASwitchOfDirectoryIsDropped) {
  setUpUnlockedLibrary();
  const fs::path other = h_.tempRoot() / "other";

  std::exception_ptr error = OvertakenOperation(h_, false).runAcrossSwitchTo(other);

  ASSERT_TRUE(error);
  // The overtaken unlock fails with kSupersededMessage, and the session stays in setup for the new
  // directory.
  EXPECT_EQ(messageOf(error), EncryptionSession::kSupersededMessage);
  EXPECT_EQ(h_.session().current(), inPhase(EncryptionPhase::needsSetup));
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
  EXPECT_TRUE(h_.keyring().entries().empty());
  // Nothing from the old library reaches the new directory: no header and no database.
  EXPECT_FALSE(fs::exists(other / "crypto_header.json"));
  EXPECT_FALSE(fs::exists(other / "peltrix.db"));
}

TEST_F(EncryptionSessionTest, FirstPassphraseOvertakenByASwitchOfDirectoryWritesNothing) {
  const fs::path first = h_.tempRoot() / "first";
  // The preference points at "first", so the session being set up belongs to that directory until
  // the switch.
  h_.preferences().setString(storage::kDataDirPreference, first.string());
  const fs::path other = h_.tempRoot() / "other";

  std::exception_ptr error = OvertakenOperation(h_, true).runAcrossSwitchTo(other);

  ASSERT_TRUE(error);
  EXPECT_EQ(messageOf(error), EncryptionSession::kSupersededMessage);
  EXPECT_EQ(h_.session().current(), inPhase(EncryptionPhase::needsSetup));
  EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
  EXPECT_TRUE(h_.keyring().entries().empty());
  // Neither directory gets a header: the overtaken creation writes nothing in the old one and
  // nothing in the new one.
  for (const fs::path& dir : {first, other}) {
    EXPECT_FALSE(fs::exists(dir / "crypto_header.json")) << dir;
  }
}

// Another instance of the program protects the directory while this one shows
// the create form: before the passphrase is submitted, or while its key is
// being derived. Its header (and the database it may already have encrypted
// under it) must survive; this instance asks to unlock instead.
TEST_F(EncryptionSessionTest, FirstPassphraseNeverReplacesAnExistingHeader) {
  const crypto::KeyAndHeader theirs =
      crypto::KeyManager::buildKeyAndHeader(crypto::Credentials("their passphrase"));
  const std::string theirHeader = theirs.header.toJson();
  // In one round the other header appears before submitting; in the other it appears while this
  // worker is held after deriving its key.
  for (bool duringDerivation : {false, true}) {
    SCOPED_TRACE(duringDerivation ? "written while the key is derived" : "written before");
    const fs::path dir = h_.tempRoot() / (duringDerivation ? "racing" : "early");
    fs::create_directories(dir);
    // Each round uses its own directory, so the first round's header cannot affect the second.
    h_.preferences().setString(storage::kDataDirPreference, dir.string());
    auto hold = std::make_shared<testsupport::WorkerHold>();
    EncryptionSession::Options options;
    if (duringDerivation) {
      options.credentialHook = testsupport::WorkerHold::at(hold, CredentialStep::keyDerived);
    }
    h_.start(options);
    ASSERT_EQ(h_.phase(), EncryptionPhase::needsSetup);

    if (!duringDerivation) writeBytes(dir / "crypto_header.json", theirHeader);
    bool finished = false;
    std::exception_ptr error;
    h_.session().createPassphrase(SessionHarness::credentials(kPassphrase, std::nullopt), false,
                                  [&](std::exception_ptr e) {
                                    error = e;
                                    finished = true;
                                  });
    if (duringDerivation) {
      ASSERT_TRUE(hold->waitUntilReached());
      writeBytes(dir / "crypto_header.json", theirHeader);
      hold->release();
    }
    h_.waitUntil([&] { return finished; });

    ASSERT_TRUE(error);
    // The creation fails with SessionStateException and kAlreadySetUpMessage, leaving the other
    // instance's header byte for byte in place.
    EXPECT_THROW(std::rethrow_exception(error), SessionStateException);
    EXPECT_EQ(messageOf(error), EncryptionSession::kAlreadySetUpMessage);
    EXPECT_EQ(readBytes(dir / "crypto_header.json"), theirHeader);
    // Instead of setup, the session now asks to unlock with kAlreadySetUpNotice.
    EXPECT_EQ(h_.session().current(),
              askingToUnlock(false, EncryptionSession::kAlreadySetUpNotice));
    EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
    // Only the other instance's passphrase opens the directory.
    EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::wrongCredentials);
    EXPECT_EQ(h_.unlock("their passphrase"), UnlockStatus::success);
  }
}

// --- Passphrase change ---------------------------------------------------------

TEST_F(EncryptionSessionTest, ChangedPassphraseReplacesTheOldOneEverywhere) {
  setUpUnlockedLibrary(std::nullopt, true);
  // A handle to the connection open before the change is kept so the test can check that the
  // change closed it.
  std::shared_ptr<storage::AppDatabase> open = h_.provider().get();

  // The new credentials add a key file, so the next start must require one.
  ASSERT_FALSE(h_.changePassphrase("new passphrase", std::string("new key file")));

  EXPECT_EQ(h_.phase(), EncryptionPhase::unlocked);
  EXPECT_TRUE(open->isClosed());
  // Remember was on before the change; afterwards the keyring is empty.
  EXPECT_TRUE(h_.keyring().entries().empty()) << "remember is off after a change";
  expectLibraryIntact();
  // None of the rotation backups or the re-key temporary file is left once the change completes.
  for (const char* leftover : {"peltrix.db.rot.bak", "crypto_header.json.rot.bak",
                               "settings.enc.rot.bak", "peltrix.db.rekey.tmp"}) {
    EXPECT_FALSE(fs::exists(h_.file(leftover))) << leftover;
  }

  h_.start();
  EXPECT_TRUE(h_.session().current().requiresKeyFile);
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::wrongCredentials);
  EXPECT_EQ(h_.unlock("new passphrase", std::string("new key file")), UnlockStatus::success);
  expectLibraryIntact();
}

TEST_F(EncryptionSessionTest, ChangeWhileLockedIsRefused) {
  setUpUnlockedLibrary();
  // After the restart the session is locked again, so a change request is refused with
  // SessionStateException and the message checked below.
  h_.start();
  std::exception_ptr error = h_.changePassphrase("new passphrase");
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), SessionStateException);
  EXPECT_EQ(messageOf(error), "Cannot change passphrase while locked");
}

// While a change runs on its worker, the application must not open the
// database or write the settings: under the old key such writes would land in
// the file that becomes the rotation backup (and is deleted), or be replaced
// by the change's own copy. They are refused at every step, the change
// completes with the library as it was, and writing works again afterwards.
TEST_F(EncryptionSessionTest, WritesDuringAPassphraseChangeAreRefusedAndNeverLand) {
  for (PassphraseChangeStep step :
       {PassphraseChangeStep::reencryptDatabase, PassphraseChangeStep::commitNewKey,
        PassphraseChangeStep::writeSettings, PassphraseChangeStep::reopenDatabase,
        PassphraseChangeStep::finalizeRotation}) {
    SCOPED_TRACE(static_cast<int>(step));
    // Each step gets its own harness and directory, so a refused write from one round cannot
    // affect the next.
    SessionHarness h;
    h.start();
    ASSERT_FALSE(h.createPassphrase(kPassphrase));
    h.addMaps();
    h.writeSettings({{"theme_mode", "dark"}});
    // The settings file shares the provider's write gate, so settings writes are held back while
    // the change runs, as database access is.
    storage::AppSettingsFile appSettings([dir = h.dataDir()] { return dir; },
                                         h.provider().writeGate());
    auto hold = std::make_shared<testsupport::WorkerHold>();
    EncryptionSession::Options options;
    options.changeHook = testsupport::WorkerHold::at(hold, step);
    h.start(options);
    ASSERT_EQ(h.unlock(kPassphrase), UnlockStatus::success);
    // The key before the change is recorded to check later that a new key took over.
    const std::string oldKeyHex = crypto::ActiveMasterKey::get()->hex();

    bool finished = false;
    std::exception_ptr error;
    h.session().changePassphrase(SessionHarness::credentials("new passphrase", std::nullopt),
                                 [&](std::exception_ptr e) {
                                   error = e;
                                   finished = true;
                                 });
    ASSERT_TRUE(hold->waitUntilReached());
    const models::MindMap late = testing::generateMap(5, 99);
    // While held at the step, saving a map, reading all maps and updating settings each throw
    // WritesSuspendedException; even the read is refused.
    EXPECT_THROW(h.provider().get()->saveMindMap(late), storage::WritesSuspendedException);
    EXPECT_THROW(h.provider().get()->allMaps(), storage::WritesSuspendedException);
    EXPECT_THROW(appSettings.update([](storage::SettingsMap& s) { s["theme_mode"] = "light"; }),
                 storage::WritesSuspendedException);
    hold->release();
    h.waitUntil([&] { return finished; });

    // The change still completes without error, and the map and settings the test tried to write
    // meanwhile are absent.
    ASSERT_FALSE(error) << messageOf(error);
    EXPECT_NE(crypto::ActiveMasterKey::get()->hex(), oldKeyHex);
    EXPECT_EQ(h.storedMapIds(), h.expectedMapIds()) << "the refused map never landed";
    EXPECT_EQ(h.readSettings().value("theme_mode", ""), "dark");
    // Writing works again, under the new key.
    EXPECT_TRUE(appSettings.update([](storage::SettingsMap& s) { s["theme_mode"] = "light"; }));
    h.provider().get()->saveMindMap(late);
    h.start();
    // Unlocking under the new passphrase shows that the writes made afterwards landed under the
    // new key.
    ASSERT_EQ(h.unlock("new passphrase"), UnlockStatus::success);
    EXPECT_EQ(h.readSettings().value("theme_mode", ""), "light");
    EXPECT_EQ(h.storedMapIds().size(), h.expectedMapIds().size() + 1);
  }
}

// A failure at any step puts the old key back everywhere; the session stays
// unlocked and keeps working with the old key, and the next start accepts the
// old passphrase only.
struct FailurePoint {
  // Exactly one of the two is set: a step of the passphrase change or a step of the migration
  // beneath it.
  std::optional<PassphraseChangeStep> change;
  std::optional<storage::MigrationStep> migration;
  // The names array is indexed by the change step's numeric value, so its order has to follow
  // PassphraseChangeStep; migration steps use migrationStepName. The name also becomes the test's
  // name.
  std::string name() const {
    static const char* names[] = {"reencryptDatabase", "commitNewKey", "writeSettings",
                                  "reopenDatabase", "finalizeRotation"};
    if (change) return names[static_cast<int>(*change)];
    return std::string(storage::migrationStepName(*migration));
  }
};

// Lets gtest print a failure point by its name instead of as raw bytes.
void PrintTo(const FailurePoint& point, std::ostream* out) {
  *out << point.name();
}

// Eight migration steps followed by five change steps make thirteen parameters, each shared by the
// failure suite and the crash suite.
std::vector<FailurePoint> changeFailurePoints() {
  std::vector<FailurePoint> points;
  for (auto step :
       {storage::MigrationStep::rekeyExport, storage::MigrationStep::rekeyVerify,
        storage::MigrationStep::rekeyRemoveStaleBackups, storage::MigrationStep::rekeyBackUpFiles,
        storage::MigrationStep::rekeyMoveDatabaseAside, storage::MigrationStep::rekeyRemoveSidecars,
        storage::MigrationStep::rekeyMoveIn, storage::MigrationStep::finalizeRemoveBackups}) {
    points.push_back({std::nullopt, step});
  }
  for (auto step : {PassphraseChangeStep::reencryptDatabase, PassphraseChangeStep::commitNewKey,
                    PassphraseChangeStep::writeSettings, PassphraseChangeStep::reopenDatabase,
                    PassphraseChangeStep::finalizeRotation}) {
    points.push_back({step, std::nullopt});
  }
  return points;
}

// Builds options whose hook runs the action only at the chosen step; a change step is hooked
// through changeHook and a migration step through migrationHook.
EncryptionSession::Options hookAt(const FailurePoint& point, std::function<void()> action) {
  EncryptionSession::Options options;
  if (point.change) {
    options.changeHook = [target = *point.change, action](PassphraseChangeStep s) {
      if (s == target) action();
    };
  } else {
    options.migrationHook = [target = *point.migration, action](storage::MigrationStep s) {
      if (s == target) action();
    };
  }
  return options;
}

class PassphraseChangeFailureTest : public EncryptionSessionTest,
                                    public ::testing::WithParamInterface<FailurePoint> {};

TEST_P(PassphraseChangeFailureTest, FailureRestoresTheOldKeyEverywhere) {
  setUpUnlockedLibrary();
  // The action throws at the chosen step, so the change fails there with that message.
  h_.start(hookAt(GetParam(), [] { throw std::runtime_error("No space left on device"); }));
  ASSERT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
  const std::string oldHex = crypto::ActiveMasterKey::get()->hex();

  std::exception_ptr error = h_.changePassphrase("new passphrase");

  ASSERT_TRUE(error);
  EXPECT_EQ(messageOf(error), "No space left on device");
  EXPECT_EQ(h_.phase(), EncryptionPhase::unlocked);
  // The key in force afterwards is the old one; the session stays unlocked and no database
  // rotation backup remains.
  EXPECT_EQ(crypto::ActiveMasterKey::get()->hex(), oldHex);
  expectLibraryIntact();
  EXPECT_FALSE(fs::exists(h_.file("peltrix.db.rot.bak")));

  // A restart confirms the old passphrase is what is on disk.
  h_.start();
  EXPECT_EQ(h_.unlock("new passphrase"), UnlockStatus::wrongCredentials);
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
  expectLibraryIntact();
}

// Each instance is named after its failure point, so a failing step can be read from the test
// name.
INSTANTIATE_TEST_SUITE_P(EveryStep, PassphraseChangeFailureTest,
                         ::testing::ValuesIn(changeFailurePoints()),
                         [](const ::testing::TestParamInfo<FailurePoint>& info) {
                           return info.param.name();
                         });

// The process stops dead at each point of a change (in a forked child, with
// no unwinding and no in-process rollback). The next start must open the
// library, database and settings alike, with the passphrase that is in force.
class PassphraseChangeCrashTest : public EncryptionSessionTest,
                                  public ::testing::WithParamInterface<FailurePoint> {};

TEST_P(PassphraseChangeCrashTest, NextStartOpensEverythingWithTheOldPassphrase) {
  // The fast death-test style forks this process, so the child starts from the library set up by
  // the parent just before.
  GTEST_FLAG_SET(death_test_style, "fast");
  setUpUnlockedLibrary();
  // The parent's session, connection and key are all let go before forking, so the child unlocks
  // from scratch and the parent can start over afterwards.
  h_.stop();
  h_.provider().invalidate();
  crypto::ActiveMasterKey::clear();

  // The child calls _exit(0) at the chosen step, which skips destructors and any rollback. Exit
  // code 3 means the unlock failed and 4 means the change ran to the end without reaching the
  // step.
  EXPECT_EXIT(
      {
        h_.start(hookAt(GetParam(), [] { ::_exit(0); }));
        if (h_.unlock(kPassphrase) != UnlockStatus::success) ::_exit(3);
        h_.changePassphrase("new passphrase");
        ::_exit(4);  // the change ran past the stop point
      },
      ::testing::ExitedWithCode(0), "");

  // Whatever point the child stopped at, the next start asks to unlock, leaves no database backup,
  // and only the old passphrase opens it.
  h_.start();
  ASSERT_EQ(h_.phase(), EncryptionPhase::needsUnlock);
  EXPECT_FALSE(fs::exists(h_.file("peltrix.db.rot.bak")));
  EXPECT_EQ(h_.unlock("new passphrase"), UnlockStatus::wrongCredentials);
  ASSERT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
  expectLibraryIntact();
}

INSTANTIATE_TEST_SUITE_P(EveryStep, PassphraseChangeCrashTest,
                         ::testing::ValuesIn(changeFailurePoints()),
                         [](const ::testing::TestParamInfo<FailurePoint>& info) {
                           return info.param.name();
                         });

TEST_F(EncryptionSessionTest, StopAfterBackupsAreGoneKeepsTheNewPassphrase) {
  GTEST_FLAG_SET(death_test_style, "fast");
  setUpUnlockedLibrary();
  h_.stop();
  h_.provider().invalidate();
  crypto::ActiveMasterKey::clear();

  EXPECT_EXIT(
      {
        EncryptionSession::Options options;
        bool finalizing = false;
        options.migrationHook = [&finalizing](storage::MigrationStep s) {
          // Only records that backup removal was reached; the child exits 0 only if that happened
          // and the change also reported no error.
          if (s == storage::MigrationStep::finalizeRemoveBackups) finalizing = true;
        };
        h_.start(options);
        if (h_.unlock(kPassphrase) != UnlockStatus::success) ::_exit(3);
        std::exception_ptr error = h_.changePassphrase("new passphrase");
        ::_exit(!error && finalizing ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");

  // Once the change has finished, the new passphrase is in force and the old one is rejected.
  h_.start();
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::wrongCredentials);
  ASSERT_EQ(h_.unlock("new passphrase"), UnlockStatus::success);
  expectLibraryIntact();
}

TEST_F(EncryptionSessionTest, ReadOnlyDirectoryDuringChangeLosesNothing) {
  // The test depends on the directory being unwritable, which does not stop the root user.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  setUpUnlockedLibrary();
  // Read and search only: files in the directory can be read but none can be created, renamed or
  // removed.
  fs::permissions(h_.dataDir(), fs::perms::owner_read | fs::perms::owner_exec);
  std::exception_ptr error = h_.changePassphrase("new passphrase");
  // Write permission is restored before any assertion, so a failing check still leaves the
  // directory writable for cleanup.
  fs::permissions(h_.dataDir(), fs::perms::owner_all);
  ASSERT_TRUE(error);
  EXPECT_EQ(h_.phase(), EncryptionPhase::unlocked);
  expectLibraryIntact();
  h_.start();
  EXPECT_EQ(h_.unlock(kPassphrase), UnlockStatus::success);
}

// --- The end of the session ---------------------------------------------------

// Notes every use of the session's dependencies after the test has declared
// them gone, as the application context frees them right after the session
// at exit.
struct Ended {
  // gone is set by the test once the session is destroyed; every call after that is counted in
  // usesAfter.
  std::atomic<bool> gone{false};
  std::atomic<int> usesAfter{0};
  void use() {
    if (gone) ++usesAfter;
  }
};

// Passes every read, write and remove through to the fake keyring after noting the use.
class WatchedKeyring : public FakeSecureStorage {
 public:
  explicit WatchedKeyring(Ended& ended) : ended_(ended) {}
  std::optional<std::string> read(const std::string& key) override {
    ended_.use();
    return FakeSecureStorage::read(key);
  }
  void write(const std::string& key, const std::string& value) override {
    ended_.use();
    FakeSecureStorage::write(key, value);
  }
  void remove(const std::string& key) override {
    ended_.use();
    FakeSecureStorage::remove(key);
  }

 private:
  Ended& ended_;
};

// Notes every post to the main-thread queue before queuing it.
class WatchedExecutor : public state::QueueExecutor {
 public:
  explicit WatchedExecutor(Ended& ended) : ended_(ended) {}
  void post(std::function<void()> task) override {
    ended_.use();
    QueueExecutor::post(std::move(task));
  }

 private:
  Ended& ended_;
};

// Notes every string preference read before answering from memory.
class WatchedPreferences : public platform::MemoryPreferencesStore {
 public:
  explicit WatchedPreferences(Ended& ended) : ended_(ended) {}
  std::optional<std::string> getString(const std::string& key) const override {
    ended_.use();
    return MemoryPreferencesStore::getString(key);
  }

 private:
  Ended& ended_;
};

// The session ends (the program exits) while one of its workers is held
// right after deriving a key; the test then frees everything the session was
// given and lets the worker go on. The worker must not use any of it — no
// keyring call, no post to the main thread, no preference read — and must
// leave no key, header or keyring entry behind. (Run under valgrind or ASan,
// any use of the freed objects also shows as an invalid access.)
TEST(EncryptionSessionEndTest, WorkersOutlivingTheSessionTouchNothingItWasGiven) {
  enum class Operation { unlock, create, change };
  // One key and header built from kPassphrase are shared by all rounds: unlock and change need a
  // set-up directory, while create needs an empty one.
  const crypto::KeyAndHeader existing =
      crypto::KeyManager::buildKeyAndHeader(crypto::Credentials(kPassphrase));
  for (Operation operation : {Operation::unlock, Operation::create, Operation::change}) {
    SCOPED_TRACE(static_cast<int>(operation));
    crypto::ActiveMasterKey::clear();
    testing::TempDir temp;
    const fs::path dir = temp.path() / "data";
    fs::create_directories(dir);
    if (operation != Operation::create)
      writeBytes(dir / "crypto_header.json", existing.header.toJson());
    // For create there is no header, so the empty string is only a placeholder and is never
    // compared.
    const std::string headerBefore =
        operation == Operation::create ? std::string() : readBytes(dir / "crypto_header.json");

    Ended ended;
    // Each dependency is owned separately by the test, so it can be freed after the session is
    // gone, in the order used below.
    auto preferences = std::make_unique<WatchedPreferences>(ended);
    preferences->setString(storage::kDataDirPreference, dir.string());
    auto keyring = std::make_unique<WatchedKeyring>(ended);
    auto main = std::make_unique<WatchedExecutor>(ended);
    auto provider = std::make_unique<storage::DatabaseProvider>(*preferences);
    auto dataSettings = std::make_unique<storage::DataSettingsNotifier>(*preferences);
    auto hold = std::make_shared<testsupport::WorkerHold>();
    // The weak pointer expires once the last copy of the hold is gone. After the test drops its
    // own copy, its expiry is taken as the sign that the worker has finished.
    std::weak_ptr<testsupport::WorkerHold> heldWorker = hold;
    {
      EncryptionSession::Options options;
      options.credentialHook = testsupport::WorkerHold::at(hold, CredentialStep::keyDerived);
      // A short shutdown wait, so destroying the session while its worker is held does not stall
      // the test.
      options.shutdownWait = std::chrono::milliseconds(20);
      auto session = std::make_unique<EncryptionSession>(
          EncryptionSession::Dependencies{*main, *preferences, *keyring, *provider, *dataSettings},
          options);
      // Runs the watched main queue until startup leaves loading, with a 60 s limit.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (session->current().phase == EncryptionPhase::loading &&
             std::chrono::steady_clock::now() < deadline) {
        main->drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_NE(session->current().phase, EncryptionPhase::loading);

      auto reported = std::make_shared<std::atomic<bool>>(false);
      auto credentials = SessionHarness::credentials("another passphrase", std::nullopt);
      switch (operation) {
        case Operation::unlock:
          // Unlock uses the right passphrase; create and change use another one.
          credentials = SessionHarness::credentials(kPassphrase, std::nullopt);
          session->unlock(std::move(credentials), true,
                          [reported](UnlockStatus, std::exception_ptr) { *reported = true; });
          break;
        case Operation::create:
          session->createPassphrase(std::move(credentials), true,
                                    [reported](std::exception_ptr) { *reported = true; });
          break;
        case Operation::change:
          // A change needs an active key, so the header's key is set directly instead of
          // unlocking.
          crypto::ActiveMasterKey::set(existing.key);
          session->changePassphrase(std::move(credentials),
                                    [reported](std::exception_ptr) { *reported = true; });
          break;
      }
      ASSERT_TRUE(hold->waitUntilReached());

      // The session is destroyed while its worker is still held, and its completion callback must
      // not have been called.
      session.reset();
      EXPECT_FALSE(*reported);
    }
    // The flag is raised before anything is freed, so every later use of a dependency is counted.
    ended.gone = true;
    dataSettings.reset();
    provider.reset();
    main.reset();
    keyring.reset();
    preferences.reset();
    // The worker is released only after every dependency is freed, so anything it still touched
    // would be counted, or show as an invalid access.
    hold->release();
    hold.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!heldWorker.expired() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(heldWorker.expired()) << "the worker never finished";

    // No dependency was used after the session ended; the change left the existing key active, and
    // no other round left a key active.
    EXPECT_EQ(ended.usesAfter, 0);
    if (operation == Operation::change) {
      EXPECT_EQ(crypto::ActiveMasterKey::get(), existing.key) << "the change did not start";
    } else {
      EXPECT_FALSE(crypto::ActiveMasterKey::isUnlocked());
    }
    if (operation == Operation::create) {
      // Create wrote no header; unlock and change left the existing header byte for byte.
      EXPECT_FALSE(fs::exists(dir / "crypto_header.json"));
    } else {
      EXPECT_EQ(readBytes(dir / "crypto_header.json"), headerBefore);
    }
  }
  // The active key is process-wide, so it is cleared to keep it from leaking into later tests.
  crypto::ActiveMasterKey::clear();
}

}  // namespace
}  // namespace peltrix::security
