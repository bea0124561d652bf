// Failures of the operations that move or rewrite the database files as a
// whole: relocating the data directory, and encrypting or re-keying the
// database file. Each kind carries what its screen needs to word the failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/storage/storage_exceptions.h"

namespace peltrix::storage {

enum class MigrationErrorCode {
  diskFull,
  permissionDenied,
  sourceDatabaseLocked,
  databaseCorruption,
  unknown,
};

// A failed move of the data directory. `message()` is the bare text; `what()`
// is the text form "DatabaseMigrationException: " + message.
class DatabaseMigrationException : public StorageException {
 public:
  // The generic kind, for failures without a more specific code.
  static DatabaseMigrationException create(const std::string& message);

  MigrationErrorCode code() const { return code_; }
  const std::string& message() const { return message_; }

 protected:
  DatabaseMigrationException(MigrationErrorCode code, const std::string& message);

 private:
  MigrationErrorCode code_;
  std::string message_;
};

class DiskFullException : public DatabaseMigrationException {
 public:
  DiskFullException(const std::string& message, std::uintmax_t requiredBytes,
                    std::uintmax_t availableBytes);

  std::uintmax_t requiredBytes() const { return requiredBytes_; }
  std::uintmax_t availableBytes() const { return availableBytes_; }

 private:
  std::uintmax_t requiredBytes_;
  std::uintmax_t availableBytes_;
};

class PermissionDeniedException : public DatabaseMigrationException {
 public:
  PermissionDeniedException(const std::string& message, std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class SourceDatabaseLockedException : public DatabaseMigrationException {
 public:
  explicit SourceDatabaseLockedException(const std::string& message);
};

class DatabaseCorruptionDetected : public DatabaseMigrationException {
 public:
  DatabaseCorruptionDetected(const std::string& message, std::uintmax_t expectedSize,
                             std::uintmax_t actualSize);

  std::uintmax_t expectedSize() const { return expectedSize_; }
  std::uintmax_t actualSize() const { return actualSize_; }

 private:
  std::uintmax_t expectedSize_;
  std::uintmax_t actualSize_;
};

// Encrypting or re-keying the database file failed. Raised before any file was
// renamed when the copy could not be made or verified, so the database is then
// untouched.
class EncryptionMigrationException : public StorageException {
 public:
  using StorageException::StorageException;
};

// Encryption or re-keying was asked for while no master key is active.
class EncryptionMigrationLockedException : public EncryptionMigrationException {
 public:
  EncryptionMigrationLockedException();
  static const char* const kMessage;
};

}  // namespace peltrix::storage
