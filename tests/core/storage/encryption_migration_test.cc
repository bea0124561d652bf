// Encryption, re-keying and rollback of the database file, against real
// SQLCipher files in temporary directories.
#include "core/storage/encryption_migration.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto/master_key.h"
#include "core/logging/app_log.h"
#include "core/storage/migration_exceptions.h"
#include "core/storage/sqlite.h"
#include "core/util/secure_bytes.h"
#include "support/temp_dir.h"

namespace peltrix::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr int kUserVersion = 7;

// Thirty-two random bytes give 64 hex characters; each call yields a fresh key, so a second call
// serves as a wrong key.
std::string randomKeyHex() {
  util::SecureBytes bytes = util::secureRandomBytes(32);
  return util::toHex(bytes.data(), bytes.size());
}

// Decodes the hex back into raw bytes and installs them as the active master key that
// EncryptionMigration consults; the fixture's TearDown clears it again.
std::shared_ptr<crypto::MasterKey> activateKey(const std::string& hex) {
  std::vector<uint8_t> raw = util::fromHex(hex);
  auto key = std::make_shared<crypto::MasterKey>(util::SecureBytes(raw.data(), raw.size()));
  crypto::ActiveMasterKey::set(key);
  return key;
}

// A small database with a known content; keyed when a key is given.
void makeDatabase(const fs::path& file, const std::optional<std::string>& keyHex,
                  const std::vector<std::string>& notes) {
  // The key is applied right after opening and before any table exists, so every page is written
  // under it; without a key the result is an ordinary SQLite file with the 16-byte header.
  Connection c = Connection::open(file);
  if (keyHex) applyRawKey(c, *keyHex);
  c.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
  // The index gives the file a second b-tree next to the table's, so a copy has more than one
  // structure to carry over.
  c.exec("CREATE INDEX notes_body ON notes (body)");
  for (const std::string& note : notes) {
    // Rows go in the order of the notes vector, so their ascending ids let readDatabase return
    // them in that same order.
    Statement s = c.prepare("INSERT INTO notes (body) VALUES (?)");
    s.bindText(1, note);
    s.run();
  }
  // Set last, after the rows, so a nonzero version shows the whole script ran.
  c.exec("PRAGMA user_version = " + std::to_string(kUserVersion));
  c.close();
}

// What readDatabase saw: the note bodies in id order and the schema version.
struct Content {
  std::vector<std::string> notes;
  int64_t userVersion = 0;
};

// Throws when the key does not open the file.
Content readDatabase(const fs::path& file, const std::optional<std::string>& keyHex) {
  // The key is applied before the first query; with a wrong key the first prepare fails with a
  // DatabaseException, which opensWith relies on.
  Connection c = Connection::open(file, Connection::OpenMode::kReadWrite);
  if (keyHex) applyRawKey(c, *keyHex);
  Content content;
  Statement s = c.prepare("SELECT body FROM notes ORDER BY id");
  while (s.step()) content.notes.push_back(s.columnText(0));
  // Read on its own statement; a file where it was never set reports 0.
  Statement v = c.prepare("PRAGMA user_version");
  v.step();
  content.userVersion = v.columnInt64(0);
  return content;
}

// Only DatabaseException means "does not open"; any other exception still propagates out of the
// test.
bool opensWith(const fs::path& file, const std::string& keyHex) {
  try {
    readDatabase(file, keyHex);
    return true;
  } catch (const DatabaseException&) {
    return false;
  }
}

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so an empty string leaves a zero-length file.
void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Top-level file names only, as a set, so tests can compare the whole directory listing and catch
// stray temporary, backup or sidecar files regardless of order.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// A type of its own so EXPECT_THROW tells the injected failure apart from any error the migration
// raises itself.
struct InjectedFailure : std::runtime_error {
  InjectedFailure() : std::runtime_error("No space left on device (injected)") {}
};

// Returns a hook that EncryptionMigration calls with each step it reaches; it throws only at the
// target, so every step before it has already run when the failure hits.
EncryptionMigration::StepHook failAt(MigrationStep target) {
  return [target](MigrationStep s) {
    if (s == target) throw InjectedFailure();
  };
}

// The non-ASCII note checks that text survives the copy byte for byte.
const std::vector<std::string> kNotes = {"first", "second — with ünïcode", "third"};

class EncryptionMigrationTest : public ::testing::Test {
 protected:
  // Clears the active key so the next test starts without one, which CanOpenWithActiveKey counts
  // on.
  void TearDown() override { crypto::ActiveMasterKey::clear(); }

  // Declared before dir_ and db_, and members are initialised in declaration order, so dir_ can
  // use temp_.path().
  TempDir temp_;
  // A quote in the directory name must survive the ATTACH statement.
  fs::path dir_ = temp_.path() / "it's data";
  fs::path db_ = dir_ / "peltrix.db";

  void SetUp() override { fs::create_directories(dir_); }
};

// A file counts as plain only if it starts with all 16 header bytes, the closing zero byte
// included; anything after them does not matter.
TEST(PlainDatabaseTest, OnlyTheFullSqliteHeaderCounts) {
  TempDir temp;
  // The length argument keeps the embedded '\0', which a bare literal would cut off.
  const std::string magic("SQLite format 3\0", 16);
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    bool plain;
  };
  // Fifteen bytes fail, a space in place of the zero byte fails, exactly sixteen pass, and a page
  // of repeated bytes fails as encrypted pages would.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, false},
      {"empty", std::string(), false},
      {"header cut short", magic.substr(0, 15), false},
      {"header without its zero byte", std::string("SQLite format 3 rest of file"), false},
      {"exactly the header", magic, true},
      {"header and pages", magic + std::string(4080, 'x'), true},
      {"random bytes", std::string(4096, '\x5a'), false},
  };
  for (const Case& c : cases) {
    fs::path file = temp / c.name;
    // The missing case writes nothing, so the check also runs against a path that does not exist.
    if (c.content) writeBytes(file, *c.content);
    EXPECT_EQ(EncryptionMigration::isPlainDatabaseFile(file), c.plain) << c.name;
  }
}

// An empty file has no plain header yet still exists, so the migration treats it as the encrypted
// database and not as one to encrypt.
TEST_F(EncryptionMigrationTest, ZeroLengthDatabaseCountsAsEncrypted) {
  writeBytes(db_, "");
  EncryptionMigration migration(dir_);
  EXPECT_TRUE(migration.encryptedDatabaseExists());
  EXPECT_FALSE(migration.plaintextDatabaseExists());
}

// Without an active key, runIfNeeded throws the locked exception and the plain file stays in
// place.
TEST_F(EncryptionMigrationTest, FirstEncryptionRequiresAnActiveKey) {
  makeDatabase(db_, std::nullopt, kNotes);
  EncryptionMigration migration(dir_);
  try {
    migration.runIfNeeded();
    FAIL() << "expected a failure";
  } catch (const EncryptionMigrationLockedException& e) {
    EXPECT_STREQ(e.what(), "Encryption migration requires an unlocked master key");
  }
  EXPECT_TRUE(migration.plaintextDatabaseExists());
}

// With no database, runIfNeeded returns no backup path and writes nothing, not even an empty
// encrypted file.
TEST_F(EncryptionMigrationTest, FirstEncryptionWithoutDatabaseCreatesNothing) {
  activateKey(randomKeyHex());
  EncryptionMigration migration(dir_);
  EXPECT_EQ(migration.runIfNeeded(), std::nullopt);
  EXPECT_TRUE(filesIn(dir_).empty());
}

TEST_F(EncryptionMigrationTest, FirstEncryptionReplacesPlainDatabaseAndKeepsPlainBackup) {
  makeDatabase(db_, std::nullopt, kNotes);
  // Sidecars of the plain database must not end up beside the encrypted one.
  writeBytes(dir_ / "peltrix.db-shm", "stale");
  const std::string key = randomKeyHex();
  activateKey(key);
  EncryptionMigration migration(dir_);

  std::optional<fs::path> backup = migration.runIfNeeded();

  ASSERT_TRUE(backup.has_value());
  // The plain original survives under the .plain.bak name, which runIfNeeded returns.
  EXPECT_EQ(*backup, dir_ / "peltrix.db.plain.bak");
  EXPECT_FALSE(migration.plaintextDatabaseExists());
  EXPECT_TRUE(migration.encryptedDatabaseExists());
  EXPECT_TRUE(EncryptionMigration::isPlainDatabaseFile(*backup));
  EXPECT_TRUE(migration.hasBackup());
  // The exact listing proves the stale -shm sidecar is gone and no temporary copy was left behind.
  EXPECT_EQ(filesIn(dir_), (std::set<std::string>{"peltrix.db", "peltrix.db.plain.bak"}));

  Content encrypted = readDatabase(db_, key);
  EXPECT_EQ(encrypted.notes, kNotes);
  // A copy without the schema version would read as a new, empty database.
  EXPECT_EQ(encrypted.userVersion, kUserVersion);
  // A fresh key must fail, so the file really is encrypted and not merely readable.
  EXPECT_FALSE(opensWith(db_, randomKeyHex()));
  EXPECT_EQ(readDatabase(*backup, std::nullopt).notes, kNotes);

  migration.deleteBackup();
  EXPECT_FALSE(migration.hasBackup());
}

// A file that already lacks the plain header is neither copied nor rewritten: its bytes match
// those from before the call.
TEST_F(EncryptionMigrationTest, FirstEncryptionLeavesEncryptedDatabaseAlone) {
  const std::string key = randomKeyHex();
  makeDatabase(db_, key, kNotes);
  const std::string before = readBytes(db_);
  activateKey(key);
  EXPECT_EQ(EncryptionMigration(dir_).runIfNeeded(), std::nullopt);
  EXPECT_EQ(readBytes(db_), before);
}

// Both steps come before any rename, so a failure there leaves the plain file byte-identical and
// the partial copy removed.
TEST_F(EncryptionMigrationTest, FailedCopyLeavesPlainDatabaseUntouched) {
  for (MigrationStep step : {MigrationStep::encryptExport, MigrationStep::encryptVerify}) {
    SCOPED_TRACE(std::string(migrationStepName(step)));
    // Each iteration starts from an empty directory so leftovers of the previous step cannot
    // satisfy the checks.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    makeDatabase(db_, std::nullopt, kNotes);
    const std::string before = readBytes(db_);
    activateKey(randomKeyHex());

    EXPECT_THROW(EncryptionMigration(dir_, failAt(step)).runIfNeeded(), InjectedFailure);

    EXPECT_EQ(readBytes(db_), before);
    EXPECT_EQ(filesIn(dir_), std::set<std::string>{"peltrix.db"});
  }
}

// Both steps come after the plain database was moved aside, so the next start has to finish the
// job from the files on disk.
TEST_F(EncryptionMigrationTest, EncryptionStoppedBetweenRenamesIsCompletedAtNextStart) {
  for (MigrationStep step : {MigrationStep::encryptRemoveSidecars, MigrationStep::encryptMoveIn}) {
    SCOPED_TRACE(std::string(migrationStepName(step)));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    makeDatabase(db_, std::nullopt, kNotes);
    writeBytes(dir_ / "crypto_header.json", "{}");
    const std::string key = randomKeyHex();
    activateKey(key);

    EXPECT_THROW(EncryptionMigration(dir_, failAt(step)).runIfNeeded(), InjectedFailure);
    // Confirms the failure hit while no file bore the database name, which is the state
    // completeInterruptedEncryption repairs.
    ASSERT_FALSE(fs::exists(db_));

    // A new instance, as at the next start, moves the encrypted copy into place, keeps the plain
    // backup and leaves no .enc.tmp.
    EncryptionMigration(dir_).completeInterruptedEncryption();

    EXPECT_EQ(readDatabase(db_, key).notes, kNotes);
    EXPECT_TRUE(EncryptionMigration::isPlainDatabaseFile(dir_ / "peltrix.db.plain.bak"));
    EXPECT_FALSE(fs::exists(dir_ / "peltrix.db.enc.tmp"));
  }
}

// While the database file exists, completeInterruptedEncryption leaves it alone even with a
// temporary copy and a backup beside it.
TEST_F(EncryptionMigrationTest, InterruptedEncryptionIsLeftAloneWhenDatabaseExists) {
  makeDatabase(db_, std::nullopt, kNotes);
  writeBytes(dir_ / "crypto_header.json", "{}");
  writeBytes(dir_ / "peltrix.db.enc.tmp", "partial");
  writeBytes(dir_ / "peltrix.db.plain.bak", "older backup");
  const std::string before = readBytes(db_);
  EncryptionMigration(dir_).completeInterruptedEncryption();
  EXPECT_EQ(readBytes(db_), before);
}

// --- Re-keying ---------------------------------------------------------------

class RekeyTest : public EncryptionMigrationTest {
 protected:
  // The key members are set when the fixture is constructed, before SetUp runs, so the database is
  // created under oldKey_.
  void SetUp() override {
    EncryptionMigrationTest::SetUp();
    makeDatabase(db_, oldKey_, kNotes);
    writeBytes(dir_ / "crypto_header.json", "old header");
    writeBytes(dir_ / "settings.enc", "settings under the old key");
  }

  // What the session writes after re-keying, before the change is final.
  void writeNewHeaderAndSettings() {
    writeBytes(dir_ / "crypto_header.json", "new header");
    writeBytes(dir_ / "settings.enc", "settings under the new key");
  }

  // Checks all three files: the database under the old key, the old header and the old settings.
  void expectOldState() {
    EXPECT_EQ(readDatabase(db_, oldKey_).notes, kNotes);
    EXPECT_EQ(readBytes(dir_ / "crypto_header.json"), "old header");
    EXPECT_EQ(readBytes(dir_ / "settings.enc"), "settings under the old key");
  }

  std::string oldKey_ = randomKeyHex();
  std::string newKey_ = randomKeyHex();
};

TEST_F(RekeyTest, RekeyedDatabaseOpensOnlyWithNewKeyAndBackupsHoldTheOldState) {
  EncryptionMigration migration(dir_);
  // The new key comes first, the old key second; the returned path is the database backup still
  // under the old key.
  fs::path backup = migration.reencryptDatabase(newKey_, oldKey_);

  EXPECT_EQ(backup, dir_ / "peltrix.db.rot.bak");
  Content rekeyed = readDatabase(db_, newKey_);
  EXPECT_EQ(rekeyed.notes, kNotes);
  EXPECT_EQ(rekeyed.userVersion, kUserVersion);
  EXPECT_FALSE(opensWith(db_, oldKey_));
  EXPECT_EQ(readDatabase(backup, oldKey_).notes, kNotes);
  EXPECT_EQ(readBytes(dir_ / "crypto_header.json.rot.bak"), "old header");
  EXPECT_EQ(readBytes(dir_ / "settings.enc.rot.bak"), "settings under the old key");
  // The re-keyed temporary copy has been moved into place, not left beside the database.
  EXPECT_FALSE(fs::exists(dir_ / "peltrix.db.rekey.tmp"));

  // finalizeRotation drops every .rot.bak file, leaving only the live three.
  migration.finalizeRotation();
  EXPECT_EQ(filesIn(dir_),
            (std::set<std::string>{"peltrix.db", "crypto_header.json", "settings.enc"}));
  // Nothing is pending any more.
  migration.rollbackRotationIfPending();
  EXPECT_TRUE(opensWith(db_, newKey_));
}

// The old key is checked before any rename: the bytes are unchanged and no backup or temporary
// file appears.
TEST_F(RekeyTest, WrongOldKeyFailsBeforeAnyFileIsRenamed) {
  const std::string before = readBytes(db_);
  EXPECT_THROW(EncryptionMigration(dir_).reencryptDatabase(newKey_, randomKeyHex()),
               DatabaseException);
  EXPECT_EQ(readBytes(db_), before);
  EXPECT_EQ(filesIn(dir_),
            (std::set<std::string>{"peltrix.db", "crypto_header.json", "settings.enc"}));
}

// An odd-length string, 64 non-hex characters, 64 characters ending in quotes, and SQL-like text
// must each be rejected, leaving the file readable with the old key.
TEST_F(RekeyTest, MalformedKeyTextNeverReachesTheStatement) {
  const std::string before = readBytes(db_);
  for (const std::string& bad :
       {std::string("abc"), std::string(64, 'g'), oldKey_.substr(0, 62) + "'\"",
        std::string("\"; DROP TABLE notes; --")}) {
    EXPECT_ANY_THROW(EncryptionMigration(dir_).reencryptDatabase(bad, oldKey_)) << bad;
  }
  EXPECT_EQ(readBytes(db_), before);
  EXPECT_EQ(readDatabase(db_, oldKey_).notes, kNotes);
}

// Each failure point of a re-keying: before the database is moved aside the
// old state is simply still there; after it, a rollback brings it back.
TEST_F(RekeyTest, FailureAtEveryStepIsUndoneByRollback) {
  const std::vector<MigrationStep> steps = {MigrationStep::rekeyExport,
                                            MigrationStep::rekeyVerify,
                                            MigrationStep::rekeyRemoveStaleBackups,
                                            MigrationStep::rekeyBackUpFiles,
                                            MigrationStep::rekeyMoveDatabaseAside,
                                            MigrationStep::rekeyRemoveSidecars,
                                            MigrationStep::rekeyMoveIn};
  for (MigrationStep step : steps) {
    SCOPED_TRACE(std::string(migrationStepName(step)));
    TearDown();
    fs::remove_all(dir_);
    SetUp();

    EXPECT_THROW(EncryptionMigration(dir_, failAt(step)).reencryptDatabase(newKey_, oldKey_),
                 InjectedFailure);
    // A fresh instance rolls back from the files on disk alone, as at the next start.
    EncryptionMigration(dir_).rollbackRotationIfPending();

    expectOldState();
    // After a rollback no database backup remains, so nothing counts as pending any more.
    EXPECT_FALSE(fs::exists(dir_ / "peltrix.db.rot.bak"));
  }
}

TEST_F(RekeyTest, RollbackAfterNewHeaderAndSettingsRestoresAllThree) {
  EncryptionMigration migration(dir_);
  migration.reencryptDatabase(newKey_, oldKey_);
  writeNewHeaderAndSettings();

  migration.rollbackRotationIfPending();

  expectOldState();
  EXPECT_EQ(filesIn(dir_),
            (std::set<std::string>{"peltrix.db", "crypto_header.json", "settings.enc"}));
}

// When no settings.enc existed before the change, rollback deletes the one written under the new
// key and leaves no backup of it.
TEST_F(RekeyTest, RollbackRemovesSettingsWrittenWhenThereWereNone) {
  fs::remove(dir_ / "settings.enc");
  EncryptionMigration migration(dir_);
  migration.reencryptDatabase(newKey_, oldKey_);
  writeNewHeaderAndSettings();

  migration.rollbackRotationIfPending();

  EXPECT_FALSE(fs::exists(dir_ / "settings.enc"));
  EXPECT_FALSE(fs::exists(dir_ / "settings.enc.rot.bak"));
  EXPECT_EQ(readDatabase(db_, oldKey_).notes, kNotes);
}

// The plain settings.json removed after re-keying is brought back by the rollback, and the
// encrypted settings written since are removed.
TEST_F(RekeyTest, RollbackBringsBackLegacyPlainSettings) {
  fs::remove(dir_ / "settings.enc");
  writeBytes(dir_ / "settings.json", R"({"theme_mode":"dark"})");
  EncryptionMigration migration(dir_);
  migration.reencryptDatabase(newKey_, oldKey_);
  // The first encrypted write deletes the plain file.
  fs::remove(dir_ / "settings.json");
  writeNewHeaderAndSettings();

  migration.rollbackRotationIfPending();

  EXPECT_EQ(readBytes(dir_ / "settings.json"), R"({"theme_mode":"dark"})");
  EXPECT_FALSE(fs::exists(dir_ / "settings.enc"));
}

// Without a header backup the rollback restores the database and leaves the current header as it
// is.
TEST_F(RekeyTest, RollbackWithoutHeaderBackupRestoresOnlyTheDatabase) {
  EncryptionMigration migration(dir_);
  migration.reencryptDatabase(newKey_, oldKey_);
  fs::remove(dir_ / "crypto_header.json.rot.bak");
  writeBytes(dir_ / "crypto_header.json", "new header");

  migration.rollbackRotationIfPending();

  EXPECT_EQ(readDatabase(db_, oldKey_).notes, kNotes);
  EXPECT_EQ(readBytes(dir_ / "crypto_header.json"), "new header");
}

// Without a database backup no rotation is pending, so stray header backups and temporary copies
// change nothing.
TEST_F(RekeyTest, LeftoversWithoutDatabaseBackupAreIgnored) {
  writeBytes(dir_ / "crypto_header.json.rot.bak", "stale header");
  writeBytes(dir_ / "peltrix.db.rekey.tmp", "partial copy");
  EncryptionMigration(dir_).rollbackRotationIfPending();
  expectOldState();
}

// A rollback that is itself interrupted is run again at the next start and
// must still end in the old state.
TEST_F(RekeyTest, InterruptedRollbackCanBeRepeated) {
  const std::vector<MigrationStep> steps = {
      MigrationStep::rollbackRestoreHeader, MigrationStep::rollbackRestoreSettings,
      MigrationStep::rollbackRemoveDatabase, MigrationStep::rollbackRestoreDatabase};
  for (MigrationStep step : steps) {
    SCOPED_TRACE(std::string(migrationStepName(step)));
    TearDown();
    fs::remove_all(dir_);
    SetUp();
    EncryptionMigration(dir_).reencryptDatabase(newKey_, oldKey_);
    writeNewHeaderAndSettings();

    EXPECT_THROW(EncryptionMigration(dir_, failAt(step)).rollbackRotationIfPending(),
                 InjectedFailure);
    EncryptionMigration(dir_).rollbackRotationIfPending();

    expectOldState();
  }
}

// A backup left by an earlier change is overwritten with the current old-key settings, not kept.
TEST_F(RekeyTest, SecondChangeReplacesStaleBackups) {
  writeBytes(dir_ / "settings.enc.rot.bak", "from an earlier change");
  EncryptionMigration migration(dir_);
  migration.reencryptDatabase(newKey_, oldKey_);
  EXPECT_EQ(readBytes(dir_ / "settings.enc.rot.bak"), "settings under the old key");
}

// --- Checks and deletions ------------------------------------------------------

TEST_F(EncryptionMigrationTest, CanOpenWithActiveKey) {
  const std::string key = randomKeyHex();
  EncryptionMigration migration(dir_);

  // With no file, or a plain file, there is nothing to decrypt, so the check passes without a key.
  EXPECT_TRUE(migration.canOpenWithActiveKey()) << "no database: nothing to decrypt";
  makeDatabase(db_, std::nullopt, kNotes);
  EXPECT_TRUE(migration.canOpenWithActiveKey()) << "plain database";
  fs::remove(db_);

  makeDatabase(db_, key, kNotes);
  // An encrypted file with no active key gives false rather than an exception; so does the wrong
  // key, and a cleared key.
  EXPECT_FALSE(migration.canOpenWithActiveKey()) << "no active key";
  activateKey(key);
  EXPECT_TRUE(migration.canOpenWithActiveKey());
  activateKey(randomKeyHex());
  EXPECT_FALSE(migration.canOpenWithActiveKey());
  crypto::ActiveMasterKey::clear();
  EXPECT_FALSE(migration.canOpenWithActiveKey()) << "wiped key";
}

// A second connection holds the database in an exclusive transaction, as
// another instance of the program in the middle of a write would.
class ExclusiveHolder {
 public:
  ExclusiveHolder(const fs::path& file, const std::string& keyHex)
      : connection_(Connection::open(file, Connection::OpenMode::kReadWrite)) {
    applyRawKey(connection_, keyHex);
    connection_.exec("BEGIN EXCLUSIVE");
  }
  void release() { connection_.exec("COMMIT"); }

 private:
  Connection connection_;
};

// Yields the DatabaseException's code, or SQLITE_OK when the call returns; the call's own result
// is discarded and other exceptions pass through.
int failureCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const DatabaseException& e) {
    return e.code();
  }
  return SQLITE_OK;
}

TEST_F(EncryptionMigrationTest, KeyCheckOnALockedDatabaseWaitsAndNeverAnswersWrongKey) {
  const std::string key = randomKeyHex();
  makeDatabase(db_, key, kNotes);
  EncryptionMigration migration(dir_);
  // 100 ms is shorter than the lock is held, so the wait must run out.
  migration.setBusyTimeout(std::chrono::milliseconds(100));
  {
    // Locked for longer than the wait: the check fails as busy, whatever the
    // key, instead of answering that the key does not fit.
    ExclusiveHolder holder(db_, key);
    EXPECT_EQ(failureCode([&] { migration.canOpenWithKey(key); }), SQLITE_BUSY);
    // A wrong key also reports busy: the lock is never turned into a false "key does not fit".
    EXPECT_EQ(failureCode([&] { migration.canOpenWithKey(randomKeyHex()); }), SQLITE_BUSY);
    activateKey(key);
    EXPECT_EQ(failureCode([&] { migration.canOpenWithActiveKey(); }), SQLITE_BUSY);
  }
  {
    // Released while the check waits: it waits and then opens.
    ExclusiveHolder holder(db_, key);
    // The 30 s wait outlasts the 300 ms before release, so the check has to wait and then succeed.
    migration.setBusyTimeout(std::chrono::seconds(30));
    // The thread captures the holder by reference, which is safe because it is joined before the
    // holder's scope ends.
    std::thread releaser([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      holder.release();
    });
    EXPECT_TRUE(migration.canOpenWithKey(key));
    releaser.join();
  }
  // With the lock gone, a wrong key again gives false.
  EXPECT_FALSE(migration.canOpenWithKey(randomKeyHex())) << "a wrong key is still told apart";
}

TEST_F(EncryptionMigrationTest, FailedOpenIsLogged) {
  TempDir support;
  // Logging writes into its own temporary directory and returns the log file's path.
  std::optional<fs::path> logFile = logging::initLogging(support.path());
  ASSERT_TRUE(logFile.has_value());
  makeDatabase(db_, randomKeyHex(), kNotes);
  activateKey(randomKeyHex());

  EXPECT_FALSE(EncryptionMigration(dir_).canOpenWithActiveKey());

  // Flushed before reading so the entry is in the file; logging is reset before the assertions so
  // later tests do not log into a removed directory.
  logging::flush();
  std::string log = readBytes(*logFile);
  logging::resetLoggingForTests();
  // The expected text contains SQLite's own message for a file that is not a database under the
  // given key.
  EXPECT_NE(log.find("encryption: active key cannot open database (file is not a database"),
            std::string::npos)
      << log;
}

// Database, sidecars and both settings files are removed; the header and both backups stay.
TEST_F(EncryptionMigrationTest, DeleteDatabaseFilesKeepsHeaderAndBackups) {
  for (const char* name :
       {"peltrix.db", "peltrix.db-wal", "peltrix.db-shm", "peltrix.db-journal", "settings.enc",
        "settings.json", "crypto_header.json", "peltrix.db.plain.bak", "peltrix.db.rot.bak"}) {
    writeBytes(dir_ / name, "x");
  }
  EncryptionMigration(dir_).deleteDatabaseFiles();
  EXPECT_EQ(filesIn(dir_), (std::set<std::string>{"crypto_header.json", "peltrix.db.plain.bak",
                                                  "peltrix.db.rot.bak"}));
}

}  // namespace
}  // namespace peltrix::storage
