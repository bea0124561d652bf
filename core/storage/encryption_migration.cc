#include "core/storage/encryption_migration.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "core/crypto/master_key.h"
#include "core/logging/app_log.h"
#include "core/storage/app_settings.h"
#include "core/storage/migration_exceptions.h"
#include "core/storage/private_files.h"
#include "core/storage/sqlite.h"
#include "core/util/secure_bytes.h"

namespace peltrix::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::array<char, 16> kSqliteMagic = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                               'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

fs::path withSuffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.string() + std::string(suffix));
}

// Throws for every failure except the file not being there.
void removeIfExists(const fs::path& path) {
  fs::remove(path);
}

void removeSidecars(const fs::path& database) {
  removeIfExists(withSuffix(database, "-wal"));
  removeIfExists(withSuffix(database, "-shm"));
}

// A database file with everything SQLite may keep beside it. A stale rollback
// journal next to a new file of the same name would be played back into it.
void removeDatabaseWithSidecars(const fs::path& database) {
  removeIfExists(database);
  removeIfExists(withSuffix(database, "-journal"));
  removeSidecars(database);
}

void fsyncPath(const fs::path& path, bool directory) {
  int fd = ::open(path.c_str(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
  if (fd < 0) {
    if (directory) return;  // best effort: not every file system lets a directory be opened
    throw fs::filesystem_error("cannot open for sync", path,
                               std::error_code(errno, std::generic_category()));
  }
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems refuse fsync on directories; the rename is then as
  // durable as that file system makes it.
  if (rc != 0 && !directory) {
    throw fs::filesystem_error("cannot sync", path, std::error_code(err, std::generic_category()));
  }
}

// Renames are the commit points of every replacement, so each one is made
// durable before the next step relies on it.
void renameDurably(const fs::path& from, const fs::path& to) {
  fs::rename(from, to);
  fsyncPath(to.parent_path(), true);
}

void copyDurably(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  makeFilePrivate(to);
  fsyncPath(to, false);
}

void writeEmptyDurably(const fs::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    throw fs::filesystem_error("cannot create", path, std::make_error_code(std::errc::io_error));
  }
  out.close();
  makeFilePrivate(path);
  fsyncPath(path, false);
}

// What the copy must agree on with the original. sqlcipher_export copies the
// schema and the rows but not the header fields, which are set by hand.
struct DatabaseFacts {
  std::int64_t userVersion = 0;
  std::int64_t applicationId = 0;
  std::int64_t schemaObjects = 0;

  bool operator==(const DatabaseFacts&) const = default;
};

std::int64_t singleInt(Connection& connection, const std::string& sql) {
  Statement statement = connection.prepare(sql);
  if (!statement.step()) {
    throw EncryptionMigrationException("No result from " + sql);
  }
  return statement.columnInt64(0);
}

DatabaseFacts readFacts(Connection& connection, const std::string& schema) {
  DatabaseFacts facts;
  // Reading sqlite_master is also what proves the key: a wrong key fails here.
  facts.schemaObjects = singleInt(connection, "SELECT count(*) FROM " + schema + ".sqlite_master");
  facts.userVersion = singleInt(connection, "PRAGMA " + schema + ".user_version");
  facts.applicationId = singleInt(connection, "PRAGMA " + schema + ".application_id");
  return facts;
}

// Copies the open database into `target` encrypted under `keyHex`. The source
// connection has already been keyed (or is plain).
DatabaseFacts exportCopy(Connection& source, const fs::path& target, std::string_view keyHex) {
  checkCipherVersion(source);
  // Committed pages still in a write-ahead log belong in the file that is moved
  // aside as the backup, not only in the copy.
  source.exec("PRAGMA main.wal_checkpoint(TRUNCATE)");
  DatabaseFacts facts = readFacts(source, "main");
  attachEncrypted(source, target, "enc", keyHex);
  try {
    source.exec("SELECT sqlcipher_export('enc')");
    source.exec("PRAGMA enc.user_version = " + std::to_string(facts.userVersion));
    source.exec("PRAGMA enc.application_id = " + std::to_string(facts.applicationId));
  } catch (...) {
    try {
      source.exec("DETACH DATABASE enc");
    } catch (...) {  // the original failure is the one worth reporting
    }
    throw;
  }
  source.exec("DETACH DATABASE enc");
  return facts;
}

void verifyCopy(const fs::path& copy, std::string_view keyHex, const DatabaseFacts& expected) {
  Connection connection = Connection::open(copy, Connection::OpenMode::kReadWrite);
  applyRawKey(connection, keyHex);
  DatabaseFacts found = readFacts(connection, "main");
  connection.close();
  if (found != expected) {
    throw EncryptionMigrationException(
        "The encrypted copy of the database does not match the original");
  }
}

// The export and its verification either leave a verified copy at `target` or
// remove whatever part of it was written.
void buildVerifiedCopy(const fs::path& database, const fs::path& target,
                       std::optional<std::string_view> sourceKeyHex, std::string_view keyHex,
                       const std::function<void(MigrationStep)>& step, MigrationStep exportStep,
                       MigrationStep verifyStep, std::chrono::milliseconds busyTimeout) {
  configureSqlCipher();
  removeDatabaseWithSidecars(target);
  try {
    step(exportStep);
    // ATTACH would create the copy 0644 less the umask.
    createPrivateFileIfMissing(target);
    DatabaseFacts facts;
    {
      if (!fs::exists(database)) {
        throw EncryptionMigrationException("No database to encrypt at " + database.string());
      }
      // ATTACH opens the copy with the flags of this connection, so it must be
      // allowed to create files.
      Connection source = Connection::open(database, Connection::OpenMode::kReadWriteCreate);
      if (sourceKeyHex) applyRawKey(source, *sourceKeyHex);
      setBusyTimeout(source, busyTimeout);
      facts = exportCopy(source, target, keyHex);
      source.close();
    }
    step(verifyStep);
    verifyCopy(target, keyHex, facts);
  } catch (...) {
    std::error_code ignored;
    fs::remove(target, ignored);
    fs::remove(withSuffix(target, "-journal"), ignored);
    throw;
  }
}

}  // namespace

void EncryptionMigration::migrateLegacySettings() const {
  AppSettingsFile::inDirectory(dir_).migrateLegacyIfPresent();
}

std::string_view migrationStepName(MigrationStep step) {
  switch (step) {
    case MigrationStep::encryptExport:
      return "encryptExport";
    case MigrationStep::encryptVerify:
      return "encryptVerify";
    case MigrationStep::encryptMovePlainAside:
      return "encryptMovePlainAside";
    case MigrationStep::encryptRemoveSidecars:
      return "encryptRemoveSidecars";
    case MigrationStep::encryptMoveIn:
      return "encryptMoveIn";
    case MigrationStep::rekeyExport:
      return "rekeyExport";
    case MigrationStep::rekeyVerify:
      return "rekeyVerify";
    case MigrationStep::rekeyRemoveStaleBackups:
      return "rekeyRemoveStaleBackups";
    case MigrationStep::rekeyBackUpFiles:
      return "rekeyBackUpFiles";
    case MigrationStep::rekeyMoveDatabaseAside:
      return "rekeyMoveDatabaseAside";
    case MigrationStep::rekeyRemoveSidecars:
      return "rekeyRemoveSidecars";
    case MigrationStep::rekeyMoveIn:
      return "rekeyMoveIn";
    case MigrationStep::rollbackRemoveDatabase:
      return "rollbackRemoveDatabase";
    case MigrationStep::rollbackRestoreDatabase:
      return "rollbackRestoreDatabase";
    case MigrationStep::rollbackRestoreHeader:
      return "rollbackRestoreHeader";
    case MigrationStep::rollbackRestoreSettings:
      return "rollbackRestoreSettings";
    case MigrationStep::finalizeRemoveBackups:
      return "finalizeRemoveBackups";
  }
  return "unknown";
}

EncryptionMigration::EncryptionMigration(fs::path dataDirectory, StepHook hook)
    : dir_(std::move(dataDirectory)), hook_(std::move(hook)) {}

void EncryptionMigration::step(MigrationStep s) const {
  if (hook_) hook_(s);
}

fs::path EncryptionMigration::inDir(std::string_view name) const {
  return dir_ / fs::path(name);
}

fs::path EncryptionMigration::databasePath() const {
  return inDir(kDatabaseFileName);
}
fs::path EncryptionMigration::headerPath() const {
  return inDir(kHeaderFileName);
}
fs::path EncryptionMigration::plainBackupPath() const {
  return withSuffix(databasePath(), kPlainBackupSuffix);
}
fs::path EncryptionMigration::databaseRotationBackupPath() const {
  return withSuffix(databasePath(), kRotationBackupSuffix);
}
fs::path EncryptionMigration::headerRotationBackupPath() const {
  return withSuffix(headerPath(), kRotationBackupSuffix);
}
fs::path EncryptionMigration::settingsRotationBackupPath() const {
  return withSuffix(inDir(kSettingsFileName), kRotationBackupSuffix);
}
fs::path EncryptionMigration::legacySettingsRotationBackupPath() const {
  return withSuffix(inDir(kLegacySettingsFileName), kRotationBackupSuffix);
}

bool EncryptionMigration::isPlainDatabaseFile(const fs::path& path) {
  if (!fs::exists(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Calling an unreadable file encrypted could lead to it being discarded as
    // an orphan; the caller has to see the failure instead.
    throw fs::filesystem_error("cannot read", path,
                               std::make_error_code(std::errc::permission_denied));
  }
  std::array<char, 16> head{};
  in.read(head.data(), head.size());
  return in.gcount() == static_cast<std::streamsize>(head.size()) && head == kSqliteMagic;
}

std::optional<fs::path> EncryptionMigration::runIfNeeded() const {
  std::shared_ptr<crypto::MasterKey> key = crypto::ActiveMasterKey::get();
  if (!key || key->isDestroyed()) throw EncryptionMigrationLockedException();
  std::string keyHex = key->hex();
  std::optional<fs::path> backup;
  try {
    backup = encryptPlainDatabase(keyHex);
  } catch (...) {
    util::secureWipe(keyHex);
    throw;
  }
  util::secureWipe(keyHex);
  migrateLegacySettings();
  return backup;
}

std::optional<fs::path> EncryptionMigration::encryptPlainDatabase(std::string_view keyHex) const {
  const fs::path database = databasePath();
  if (!isPlainDatabaseFile(database)) return std::nullopt;

  const fs::path temp = withSuffix(database, kEncryptTempSuffix);
  buildVerifiedCopy(
      database, temp, std::nullopt, keyHex, [this](MigrationStep s) { step(s); },
      MigrationStep::encryptExport, MigrationStep::encryptVerify, busyTimeout_);

  const fs::path backup = plainBackupPath();
  step(MigrationStep::encryptMovePlainAside);
  removeIfExists(backup);
  renameDurably(database, backup);
  // An older build made the plain file readable by everyone, and it is the
  // one copy of the library that is not encrypted.
  makeFilePrivate(backup);
  step(MigrationStep::encryptRemoveSidecars);
  removeSidecars(database);
  step(MigrationStep::encryptMoveIn);
  renameDurably(temp, database);
  return backup;
}

fs::path EncryptionMigration::reencryptDatabase(std::string_view newKeyHex,
                                                std::string_view oldKeyHex) const {
  const fs::path database = databasePath();
  const fs::path temp = withSuffix(database, kRekeyTempSuffix);
  buildVerifiedCopy(
      database, temp, oldKeyHex, newKeyHex, [this](MigrationStep s) { step(s); },
      MigrationStep::rekeyExport, MigrationStep::rekeyVerify, busyTimeout_);

  const fs::path databaseBackup = databaseRotationBackupPath();
  const fs::path headerBackup = headerRotationBackupPath();
  const fs::path settings = inDir(kSettingsFileName);
  const fs::path settingsBackup = settingsRotationBackupPath();
  const fs::path legacySettings = inDir(kLegacySettingsFileName);
  const fs::path legacyBackup = legacySettingsRotationBackupPath();

  step(MigrationStep::rekeyRemoveStaleBackups);
  removeIfExists(databaseBackup);
  removeIfExists(headerBackup);
  removeIfExists(settingsBackup);
  removeIfExists(legacyBackup);

  // The settings are rewritten under the new key before the change is final,
  // so they are backed up with the header: a rollback must bring back the
  // settings that the restored key decrypts. An empty backup records that
  // there was no settings file (a real one is never shorter than 28 bytes).
  step(MigrationStep::rekeyBackUpFiles);
  if (fs::exists(headerPath())) copyDurably(headerPath(), headerBackup);
  if (fs::exists(settings)) {
    copyDurably(settings, settingsBackup);
  } else {
    writeEmptyDurably(settingsBackup);
  }
  if (fs::exists(legacySettings)) copyDurably(legacySettings, legacyBackup);

  // From here on the database backup marks the change as pending.
  step(MigrationStep::rekeyMoveDatabaseAside);
  renameDurably(database, databaseBackup);
  step(MigrationStep::rekeyRemoveSidecars);
  removeSidecars(database);
  step(MigrationStep::rekeyMoveIn);
  renameDurably(temp, database);
  return databaseBackup;
}

void EncryptionMigration::finalizeRotation() const {
  step(MigrationStep::finalizeRemoveBackups);
  // The database backup goes first: once it is gone nothing will roll back,
  // so the other backups may then disappear in any order.
  removeIfExists(databaseRotationBackupPath());
  fsyncPath(dir_, true);
  removeIfExists(headerRotationBackupPath());
  removeIfExists(settingsRotationBackupPath());
  removeIfExists(legacySettingsRotationBackupPath());
}

void EncryptionMigration::rollbackRotationIfPending() const {
  const fs::path databaseBackup = databaseRotationBackupPath();
  if (!fs::exists(databaseBackup)) return;

  // Header and settings are restored before the database backup, whose
  // presence is what marks the change as pending: a rollback interrupted at
  // any point is simply run again at the next start. Every step can repeat.
  const fs::path headerBackup = headerRotationBackupPath();
  if (fs::exists(headerBackup)) {
    step(MigrationStep::rollbackRestoreHeader);
    renameDurably(headerBackup, headerPath());
  }

  const fs::path settings = inDir(kSettingsFileName);
  const fs::path settingsBackup = settingsRotationBackupPath();
  const fs::path legacyBackup = legacySettingsRotationBackupPath();
  if (fs::exists(settingsBackup) || fs::exists(legacyBackup)) {
    step(MigrationStep::rollbackRestoreSettings);
  }
  if (fs::exists(legacyBackup)) renameDurably(legacyBackup, inDir(kLegacySettingsFileName));
  if (fs::exists(settingsBackup)) {
    if (fs::file_size(settingsBackup) == 0) {
      removeIfExists(settings);
      removeIfExists(settingsBackup);
    } else {
      renameDurably(settingsBackup, settings);
    }
  }

  const fs::path database = databasePath();
  step(MigrationStep::rollbackRemoveDatabase);
  removeSidecars(database);
  step(MigrationStep::rollbackRestoreDatabase);
  // rename() replaces the re-keyed file in one step, so there is no moment
  // without a database.
  renameDurably(databaseBackup, database);
}

void EncryptionMigration::completeInterruptedEncryption() const {
  const fs::path database = databasePath();
  const fs::path temp = withSuffix(database, kEncryptTempSuffix);
  if (fs::exists(database) || !fs::exists(temp) || !fs::exists(plainBackupPath()) ||
      !fs::exists(headerPath())) {
    return;
  }
  // The copy is only ever left under this name after it passed verification
  // and the plain file was moved aside; what remains is the last rename.
  removeSidecars(database);
  renameDurably(temp, database);
}

bool EncryptionMigration::canOpenWithActiveKey() const {
  const fs::path database = databasePath();
  if (!fs::exists(database) || isPlainDatabaseFile(database)) return true;
  std::shared_ptr<crypto::MasterKey> key = crypto::ActiveMasterKey::get();
  if (!key || key->isDestroyed()) return false;
  std::string keyHex = key->hex();
  bool opens = canOpenWithKey(keyHex);
  util::secureWipe(keyHex);
  return opens;
}

bool EncryptionMigration::canOpenWithKey(std::string_view keyHex) const {
  const fs::path database = databasePath();
  if (!fs::exists(database) || isPlainDatabaseFile(database)) return true;
  try {
    configureSqlCipher();
    Connection connection = Connection::open(database, Connection::OpenMode::kReadWrite);
    applyRawKey(connection, keyHex);
    storage::setBusyTimeout(connection, busyTimeout_);
    connection.exec("PRAGMA user_version");
    connection.close();
    return true;
  } catch (const std::exception& e) {
    if (isBusyError(e)) {
      logging::log(std::string("encryption: database busy, key not checked (") + e.what() + ")");
      throw;
    }
    logging::log(std::string("encryption: active key cannot open database (") + e.what() + ")");
    return false;
  }
}

bool EncryptionMigration::plaintextDatabaseExists() const {
  return isPlainDatabaseFile(databasePath());
}

bool EncryptionMigration::encryptedDatabaseExists() const {
  const fs::path database = databasePath();
  return fs::exists(database) && !isPlainDatabaseFile(database);
}

void EncryptionMigration::deleteDatabaseFiles() const {
  removeDatabaseWithSidecars(databasePath());
  removeIfExists(inDir(kSettingsFileName));
  removeIfExists(inDir(kLegacySettingsFileName));
}

bool EncryptionMigration::hasBackup() const {
  return fs::exists(plainBackupPath());
}

void EncryptionMigration::deleteBackup() const {
  removeIfExists(plainBackupPath());
}

}  // namespace peltrix::storage
