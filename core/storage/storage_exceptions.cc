/*
 * Defines the constructors and fixed messages of the storage error types declared in the header.
 * SQLite failures keep their extended result code; the refusal errors use a fixed message, and the
 * version and directory errors build theirs from their arguments.
 */
#include "core/storage/storage_exceptions.h"

#include <sqlite3.h>

namespace peltrix::storage {

// The full extended code is stored, and code() takes its low byte as the primary code: an extended
// code of 517 gives 5, SQLITE_BUSY.
DatabaseException::DatabaseException(int extendedCode, const std::string& message)
    : StorageException(message), extendedCode_(extendedCode) {}

// SQLITE_MISUSE is a primary code, so code() and extendedCode() both return it, and callers that
// test DatabaseException codes handle a closed connection too.
ConnectionClosedException::ConnectionClosedException()
    : DatabaseException(SQLITE_MISUSE, "The database connection has been closed") {}

const char* const SqlCipherUnavailableException::kMessage =
    "PRAGMA cipher_version is empty: this build is linked against a plain "
    "sqlite3 without encryption support. Refusing to open the database to "
    "avoid reading or writing unencrypted data.";

SqlCipherUnavailableException::SqlCipherUnavailableException() : StorageException(kMessage) {}

const char* const DatabaseLockedException::kMessage =
    "Database opened while locked: no master key in the session";

DatabaseLockedException::DatabaseLockedException() : StorageException(kMessage) {}

const char* const WritesSuspendedException::kMessage =
    "The passphrase is being changed and the library is being re-encrypted; nothing can be "
    "saved until that has finished.";

WritesSuspendedException::WritesSuspendedException() : StorageException(kMessage) {}

// Both versions go into the message, but only the found version is kept for callers.
UnsupportedSchemaVersionException::UnsupportedSchemaVersionException(int foundVersion,
                                                                     int supportedVersion)
    : StorageException(
          "The database was written by a newer version of the program "
          "(schema version " +
          std::to_string(foundVersion) + "; this version reads up to " +
          std::to_string(supportedVersion) +
          "). It was left unchanged; update the program to open it."),
      foundVersion_(foundVersion) {}

// The path is kept apart from the message so callers can read it without parsing text.
DataDirectoryException::DataDirectoryException(const std::filesystem::path& path,
                                               const std::string& reason)
    : StorageException("Cannot use the data directory " + path.string() + ": " + reason),
      path_(path) {}

}  // namespace peltrix::storage
