// Operations on the database file as a whole that the security subsystem needs:
// the first encryption of a plain database, re-keying after a passphrase
// change, undoing an interrupted change, and the checks and deletions around
// them. Every replacement writes a complete copy beside the file, verifies it,
// moves the old file aside and moves the copy in; the moved-aside files are
// what the next start uses to undo an interrupted change.
//
// All calls block on file and database work and open their own short-lived
// SQLite connections, so they may run on a worker thread. They must not run
// while the application's own connection has the database open.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/storage/sqlite.h"

namespace peltrix::storage {

// The points at which an operation changes files, in the order it reaches
// them. A hook is told about each one just before it happens; a hook that
// throws makes the operation fail there, which is how tests stand in for a
// full disk, a denied permission or a process that stops at that point.
enum class MigrationStep {
  encryptExport,          // writing the encrypted copy of the plain database
  encryptVerify,          // opening the copy with the new key
  encryptMovePlainAside,  // renaming the plain database to its backup name
  encryptRemoveSidecars,  // deleting the plain database's -wal and -shm
  encryptMoveIn,          // renaming the copy to the database name
  rekeyExport,            // writing the copy under the new key
  rekeyVerify,
  rekeyRemoveStaleBackups,
  rekeyBackUpFiles,  // copying header and settings beside the originals
  rekeyMoveDatabaseAside,
  rekeyRemoveSidecars,
  rekeyMoveIn,
  rollbackRemoveDatabase,
  rollbackRestoreDatabase,
  rollbackRestoreHeader,
  rollbackRestoreSettings,
  finalizeRemoveBackups,
};

std::string_view migrationStepName(MigrationStep step);

class EncryptionMigration {
 public:
  using StepHook = std::function<void(MigrationStep)>;

  static constexpr const char* kDatabaseFileName = "peltrix.db";
  static constexpr const char* kHeaderFileName = "crypto_header.json";
  static constexpr const char* kSettingsFileName = "settings.enc";
  static constexpr const char* kLegacySettingsFileName = "settings.json";
  static constexpr const char* kPlainBackupSuffix = ".plain.bak";
  static constexpr const char* kEncryptTempSuffix = ".enc.tmp";
  static constexpr const char* kRekeyTempSuffix = ".rekey.tmp";
  static constexpr const char* kRotationBackupSuffix = ".rot.bak";

  explicit EncryptionMigration(std::filesystem::path dataDirectory, StepHook hook = {});

  const std::filesystem::path& dataDirectory() const { return dir_; }

  // How long each connection opened here waits for a database that another
  // connection holds locked (30 s unless told otherwise).
  void setBusyTimeout(std::chrono::milliseconds timeout) { busyTimeout_ = timeout; }

  // First encryption, right after the first passphrase was created: if
  // "peltrix.db" is a plain SQLite database, replaces it by an encrypted copy
  // under the active master key; then moves the legacy plain settings into the
  // encrypted file. Returns the path of the plain backup it left, or none when
  // there was no plain database. The settings move last so that a failed
  // encryption leaves the directory exactly as it was.
  std::optional<std::filesystem::path> runIfNeeded() const;

  // The database part of runIfNeeded under a given key (64 lower-case
  // hexadecimal digits), for a caller that makes the key active only later:
  // the settings are left alone.
  std::optional<std::filesystem::path> encryptPlainDatabase(std::string_view keyHex) const;

  // Re-keys the database from the old key to the new one (both as 64 lower-case
  // hexadecimal digits). Leaves the database, header and settings as they were
  // under the old key as rotation backups and returns the database backup's
  // path. The change is final only after `finalizeRotation`.
  std::filesystem::path reencryptDatabase(std::string_view newKeyHex,
                                          std::string_view oldKeyHex) const;

  // Deletes the rotation backups: the passphrase change is complete.
  void finalizeRotation() const;

  // If a passphrase change was not completed, puts the database, header and
  // settings back as they were under the old key.
  void rollbackRotationIfPending() const;

  // A first encryption that stopped between moving the plain database aside
  // and moving the encrypted copy in leaves no "peltrix.db". The copy had
  // already been verified at that point, so it is moved in (the plain backup
  // stays). Does nothing in every other situation.
  void completeInterruptedEncryption() const;

  // True when there is nothing to decrypt or the active master key opens the
  // database; false (and logged) otherwise. A database that stays locked by
  // another connection for longer than the busy timeout proves nothing about
  // the key: that failure (SQLITE_BUSY or SQLITE_LOCKED) is thrown, never
  // answered with false.
  bool canOpenWithActiveKey() const;
  // The same check with a given key (64 lower-case hexadecimal digits), for
  // callers that must not depend on the process-wide slot.
  bool canOpenWithKey(std::string_view keyHex) const;

  bool plaintextDatabaseExists() const;
  bool encryptedDatabaseExists() const;

  // Deletes the database with its sidecars and both settings files; the header
  // and the backups stay.
  void deleteDatabaseFiles() const;

  bool hasBackup() const;
  void deleteBackup() const;

  std::filesystem::path databasePath() const;
  std::filesystem::path headerPath() const;
  std::filesystem::path plainBackupPath() const;
  std::filesystem::path databaseRotationBackupPath() const;
  std::filesystem::path headerRotationBackupPath() const;
  std::filesystem::path settingsRotationBackupPath() const;
  std::filesystem::path legacySettingsRotationBackupPath() const;

  // A file is a plain SQLite database when its first 16 bytes are the SQLite
  // header text and its terminating zero byte. Missing or shorter files are not.
  static bool isPlainDatabaseFile(const std::filesystem::path& path);

 private:
  void step(MigrationStep s) const;
  void migrateLegacySettings() const;
  std::filesystem::path inDir(std::string_view name) const;

  std::filesystem::path dir_;
  StepHook hook_;
  std::chrono::milliseconds busyTimeout_ = kBusyTimeout;
};

}  // namespace peltrix::storage
