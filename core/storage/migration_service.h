// Moving the data directory: copies the library's files to another folder,
// verifies the copies and removes the originals, or switches to a folder that
// already holds a library. Also the texts the move dialog shows for a failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/migration_exceptions.h"

namespace peltrix::storage {

struct MigrationResult {
  bool success = false;
  // The destination already held a database; nothing was copied.
  bool switched = false;
  std::shared_ptr<const DatabaseMigrationException> error;
  // The database file at the destination, on success.
  std::optional<std::filesystem::path> newDbPath;
  bool rollbackPerformed = false;

  // "MigrationResult(success: …, switched: …, error: …, newDbPath: …,
  // rollbackPerformed: …)", with "null" for what is absent.
  std::string toString() const;
};

// Points where tests step into a move: to fail a copy part-way, or to damage
// a copy before it is verified.
struct MigrationHooks {
  // After each piece of a file has been written to the destination, with the
  // bytes written so far; a hook that throws makes the copy fail there (an
  // error whose text contains "No space left" stands in for a full disk).
  std::function<void(const std::string& fileName, std::uintmax_t copiedBytes)> copied;
  // With the destination directory, after every file has been copied and
  // flushed and before the copies are verified.
  std::function<void(const std::filesystem::path& destination)> beforeVerify;
  // With the destination directory, once every copy is verified and has its
  // own name there, and before any original is removed: the moment to record
  // the new location, so that no interruption can leave the recorded location
  // emptied. A hook that throws fails the move, which then removes its copies.
  std::function<void(const std::filesystem::path& destination)> committing;
};

class DatabaseMigrationService {
 public:
  // The files of a data directory, in the order they are moved. The plain
  // backup of the first encryption travels with them so that it stays where
  // the Security tab looks for it (and can delete it).
  static const std::vector<std::string>& dataFileNames();

  // Moves the library from `oldPath` to `newPath`. Never throws: every failure
  // is reported in the result. Files are copied under staging names
  // (stagingName) and flushed to disk, verified against the originals, then
  // given their own names ("peltrix.db" last) and the directory is flushed;
  // only then are the originals removed. A move that fails removes every copy
  // it made, so the destination never holds a partial "peltrix.db" that a
  // later attempt would take for an existing library and switch to.
  static MigrationResult migrateDatabase(const std::filesystem::path& newPath,
                                         const std::filesystem::path& oldPath,
                                         const MigrationHooks& hooks = {});

  // The name a file has at the destination until every copy is verified.
  static std::string stagingName(const std::string& fileName);
};

// "1023 B", "1.5 KB", "2.0 MB", "1.0 GB".
std::string formatByteSize(std::uintmax_t bytes);

// What the move dialog says about a failure (none: "Unknown error").
std::string migrationErrorMessage(const DatabaseMigrationException* error);

}  // namespace peltrix::storage
