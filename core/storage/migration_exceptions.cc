/*
 * Defines the migration exceptions. Each subclass constructor passes its own fixed
 * MigrationErrorCode to the protected base constructor, so the code matches the class that was
 * built. The base constructor also builds the what() text. Outside a subclass, the base class is
 * reached only through create().
 */
#include "core/storage/migration_exceptions.h"

#include <utility>

namespace peltrix::storage {

DatabaseMigrationException::DatabaseMigrationException(MigrationErrorCode code,
                                                       const std::string& message)
    : StorageException("DatabaseMigrationException: " + message), code_(code), message_(message) {}

DatabaseMigrationException DatabaseMigrationException::create(const std::string& message) {
  // This is the only public way to get the base class itself, and it always carries the unknown
  // code.
  return DatabaseMigrationException(MigrationErrorCode::unknown, message);
}

DiskFullException::DiskFullException(const std::string& message, std::uintmax_t requiredBytes,
                                     std::uintmax_t availableBytes)
    : DatabaseMigrationException(MigrationErrorCode::diskFull, message),
      requiredBytes_(requiredBytes),
      availableBytes_(availableBytes) {}

PermissionDeniedException::PermissionDeniedException(const std::string& message,
                                                     std::filesystem::path path)
    : DatabaseMigrationException(MigrationErrorCode::permissionDenied, message),
      path_(std::move(path)) {}

SourceDatabaseLockedException::SourceDatabaseLockedException(const std::string& message)
    : DatabaseMigrationException(MigrationErrorCode::sourceDatabaseLocked, message) {}

DatabaseCorruptionDetected::DatabaseCorruptionDetected(const std::string& message,
                                                       std::uintmax_t expectedSize,
                                                       std::uintmax_t actualSize)
    : DatabaseMigrationException(MigrationErrorCode::databaseCorruption, message),
      expectedSize_(expectedSize),
      actualSize_(actualSize) {}

// The constructor passes this fixed text, so every instance reports the same what().
const char* const EncryptionMigrationLockedException::kMessage =
    "Encryption migration requires an unlocked master key";

EncryptionMigrationLockedException::EncryptionMigrationLockedException()
    : EncryptionMigrationException(kMessage) {}

}  // namespace peltrix::storage
