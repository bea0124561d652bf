// Moving the data directory: copies the library's files to another folder,
// verifies the copies and removes the originals, or switches to a folder that
// already holds a library. Also the texts the move dialog shows for a failure.
#pragma once

#include <cstdint>
#include <filesystem>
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

class DatabaseMigrationService {
 public:
  // The files of a data directory, in the order they are moved. The plain
  // backup of the first encryption travels with them so that it stays where
  // the Security tab looks for it (and can delete it).
  static const std::vector<std::string>& dataFileNames();

  // Moves the library from `oldPath` to `newPath`. Never throws: every failure
  // is reported in the result, and the source stays complete until every copy
  // has been verified.
  static MigrationResult migrateDatabase(const std::filesystem::path& newPath,
                                         const std::filesystem::path& oldPath);
};

// "1023 B", "1.5 KB", "2.0 MB", "1.0 GB".
std::string formatByteSize(std::uintmax_t bytes);

// What the move dialog says about a failure (none: "Unknown error").
std::string migrationErrorMessage(const DatabaseMigrationException* error);

}  // namespace peltrix::storage
