// Errors raised by the database layer: SQLite failures (with SQLite's own code
// so callers can tell a wrong key from a busy file), refusals to open, and
// data-directory failures.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace peltrix::storage {

// Root of every storage error.
class StorageException : public std::runtime_error {
 public:
  explicit StorageException(const std::string& message) : std::runtime_error(message) {}
};

// A statement or connection call that SQLite rejected. `code()` is the primary
// result code (SQLITE_NOTADB for a wrong key, SQLITE_BUSY for a file another
// process holds locked, SQLITE_CONSTRAINT, ...); `extendedCode()` the extended
// one. The message is SQLite's own text.
class DatabaseException : public StorageException {
 public:
  DatabaseException(int extendedCode, const std::string& message);

  int code() const { return extendedCode_ & 0xff; }
  int extendedCode() const { return extendedCode_; }

 private:
  int extendedCode_;
};

// A query on a database object whose connection has already been closed (the
// data directory moved or the session locked underneath it).
class ConnectionClosedException : public DatabaseException {
 public:
  ConnectionClosedException();
};

// The linked SQLite has no encryption support; nothing is read or written.
class SqlCipherUnavailableException : public StorageException {
 public:
  SqlCipherUnavailableException();
  static const char* const kMessage;
};

// The database was opened while the session holds no usable master key.
class DatabaseLockedException : public StorageException {
 public:
  DatabaseLockedException();
  static const char* const kMessage;
};

// A write (or the opening of the database connection) while the library's
// files are being replaced, during a passphrase change. Nothing was written;
// the same action works again once the change has finished.
class WritesSuspendedException : public StorageException {
 public:
  WritesSuspendedException();
  static const char* const kMessage;
};

// The file carries a schema version newer than this build understands. Opening
// it would mean guessing at tables we do not know, so it is refused unchanged.
class UnsupportedSchemaVersionException : public StorageException {
 public:
  UnsupportedSchemaVersionException(int foundVersion, int supportedVersion);

  int foundVersion() const { return foundVersion_; }

 private:
  int foundVersion_;
};

// The data directory could not be created or is not a directory.
class DataDirectoryException : public StorageException {
 public:
  DataDirectoryException(const std::filesystem::path& path, const std::string& reason);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace peltrix::storage
