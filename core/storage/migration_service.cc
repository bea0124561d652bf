#include "core/storage/migration_service.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace peltrix::storage {

namespace fs = std::filesystem;

namespace {

const char* boolText(bool value) {
  return value ? "true" : "false";
}

template <typename E>
std::shared_ptr<const DatabaseMigrationException> shared(E error) {
  return std::make_shared<const E>(std::move(error));
}

MigrationResult failed(std::shared_ptr<const DatabaseMigrationException> error) {
  MigrationResult result;
  result.error = std::move(error);
  result.rollbackPerformed = true;
  return result;
}

// Every step reports its failure as the exception it throws; the service
// turns it into the result.
void validate(const fs::path& newPath, const fs::path& oldPath) {
  std::error_code ec;
  if (!fs::exists(oldPath, ec)) {
    throw PermissionDeniedException("Source directory does not exist: " + oldPath.string(),
                                    oldPath);
  }
  try {
    fs::directory_iterator first(oldPath);
    (void)first;
  } catch (const std::exception&) {
    throw PermissionDeniedException("Cannot read source directory: " + oldPath.string(), oldPath);
  }
  if (!fs::exists(oldPath / "peltrix.db", ec)) {
    throw DatabaseMigrationException::create("Source database not found at " + oldPath.string());
  }
  if (newPath.string() == oldPath.string()) {
    throw DatabaseMigrationException::create("Source and destination paths are identical");
  }
  try {
    fs::create_directories(newPath);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const fs::path probe = newPath / (".migration_test_" + std::to_string(millis));
    {
      std::ofstream out(probe, std::ios::binary | std::ios::trunc);
      out << "test";
      out.close();
      if (!out) throw std::runtime_error("cannot write");
    }
    fs::remove(probe);
  } catch (const std::exception&) {
    throw PermissionDeniedException("Cannot write to destination directory: " + newPath.string(),
                                    newPath);
  }
  if (fs::exists(oldPath / "peltrix.db-wal", ec) || fs::exists(oldPath / "peltrix.db-shm", ec)) {
    (void)fs::file_size(oldPath / "peltrix.db", ec);
    if (ec) throw SourceDatabaseLockedException("Database appears to be locked or in use");
  }
}

void verifyNewLocation(const fs::path& newPath) {
  const fs::path database = newPath / "peltrix.db";
  if (!fs::exists(database)) {
    throw DatabaseMigrationException::create(
        "Database file not found at new location after migration");
  }
  try {
    (void)fs::file_size(database);
  } catch (const std::exception& e) {
    throw DatabaseMigrationException::create(
        std::string("Cannot access database at new location: ") + e.what());
  }
}

MigrationResult move(const fs::path& newPath, const fs::path& oldPath) {
  validate(newPath, oldPath);

  try {
    fs::create_directories(newPath);
  } catch (const std::exception& e) {
    throw DatabaseMigrationException::create(
        std::string("Failed to prepare destination directory: ") + e.what());
  }
  if (fs::exists(newPath / "peltrix.db")) {
    verifyNewLocation(newPath);
    MigrationResult result;
    result.success = true;
    result.switched = true;
    result.newDbPath = newPath / "peltrix.db";
    return result;
  }

  std::vector<std::string> copied;
  for (const std::string& name : DatabaseMigrationService::dataFileNames()) {
    const fs::path source = oldPath / name;
    if (!fs::exists(source)) continue;
    try {
      fs::copy_file(source, newPath / name, fs::copy_options::overwrite_existing);
    } catch (const std::exception& e) {
      const std::string message = e.what();
      if (message.find("No space left") != std::string::npos) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(source, ec);
        throw DiskFullException("Insufficient disk space at destination", ec ? 0 : size, 0);
      }
      throw DatabaseMigrationException::create("Error copying files: " + message);
    }
    copied.push_back(name);
  }
  if (copied.empty()) {
    throw DatabaseMigrationException::create("No files were copied; source database not found");
  }

  for (const std::string& name : copied) {
    std::uintmax_t expected = 0;
    std::uintmax_t actual = 0;
    try {
      expected = fs::file_size(oldPath / name);
      actual = fs::file_size(newPath / name);
    } catch (const std::exception& e) {
      throw DatabaseMigrationException::create(std::string("Integrity verification failed: ") +
                                               e.what());
    }
    if (expected != actual) {
      throw DatabaseCorruptionDetected("File size mismatch for " + name + " after copy", expected,
                                       actual);
    }
  }

  // Only now, with every copy verified, may the originals go.
  for (const std::string& name : copied) {
    std::error_code ignored;
    fs::remove(oldPath / name, ignored);
  }

  verifyNewLocation(newPath);
  MigrationResult result;
  result.success = true;
  result.newDbPath = newPath / "peltrix.db";
  return result;
}

std::string oneDecimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

}  // namespace

std::string MigrationResult::toString() const {
  return std::string("MigrationResult(success: ") + boolText(success) +
         ", switched: " + boolText(switched) + ", error: " + (error ? error->what() : "null") +
         ", newDbPath: " + (newDbPath ? newDbPath->string() : "null") +
         ", rollbackPerformed: " + boolText(rollbackPerformed) + ")";
}

const std::vector<std::string>& DatabaseMigrationService::dataFileNames() {
  static const std::vector<std::string> names = {
      "peltrix.db",   "peltrix.db-shm", "peltrix.db-wal",      "crypto_header.json",
      "settings.enc", "settings.json",  "peltrix.db.plain.bak"};
  return names;
}

MigrationResult DatabaseMigrationService::migrateDatabase(const fs::path& newPath,
                                                          const fs::path& oldPath) {
  try {
    return move(newPath, oldPath);
  } catch (const DiskFullException& e) {
    return failed(shared(e));
  } catch (const PermissionDeniedException& e) {
    return failed(shared(e));
  } catch (const SourceDatabaseLockedException& e) {
    return failed(shared(e));
  } catch (const DatabaseCorruptionDetected& e) {
    return failed(shared(e));
  } catch (const DatabaseMigrationException& e) {
    return failed(shared(e));
  } catch (const std::exception& e) {
    return failed(shared(DatabaseMigrationException::create(
        std::string("Unknown error during migration: ") + e.what())));
  } catch (...) {
    return failed(
        shared(DatabaseMigrationException::create("Unknown error during migration: unknown")));
  }
}

std::string formatByteSize(std::uintmax_t bytes) {
  constexpr double kKiB = 1024.0;
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1024ull * 1024) return oneDecimal(static_cast<double>(bytes) / kKiB) + " KB";
  if (bytes >= 1024ull * 1024 * 1024) {
    return oneDecimal(static_cast<double>(bytes) / 1073741824.0) + " GB";
  }
  return oneDecimal(static_cast<double>(bytes) / 1048576.0) + " MB";
}

std::string migrationErrorMessage(const DatabaseMigrationException* error) {
  if (error == nullptr) return "Unknown error";
  switch (error->code()) {
    case MigrationErrorCode::diskFull:
      if (const auto* full = dynamic_cast<const DiskFullException*>(error)) {
        return "Not enough disk space. Required: " + formatByteSize(full->requiredBytes()) +
               ", Available: " + formatByteSize(full->availableBytes());
      }
      return "Insufficient disk space at destination";
    case MigrationErrorCode::permissionDenied:
      if (const auto* denied = dynamic_cast<const PermissionDeniedException*>(error)) {
        return "Permission denied: Cannot access " + denied->path().string();
      }
      return "Permission denied: Cannot access ";
    case MigrationErrorCode::sourceDatabaseLocked:
      return "Database is currently in use. Please close the app and try again.";
    case MigrationErrorCode::databaseCorruption:
      if (const auto* corrupt = dynamic_cast<const DatabaseCorruptionDetected*>(error)) {
        return "File size mismatch after copy. Source: " + formatByteSize(corrupt->expectedSize()) +
               ", Copied: " + formatByteSize(corrupt->actualSize());
      }
      return error->message();
    case MigrationErrorCode::unknown:
      return error->message();
  }
  return error->message();
}

}  // namespace peltrix::storage
