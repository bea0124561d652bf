/*
 * Moves a data directory in stages. validate checks the source and destination. move copies each
 * present data file under its staging name with copyDurably, compares every copy with sameContent,
 * renames the copies into place with the database last, calls the committing hook, and only then
 * deletes the originals. Each step signals failure by throwing, and CopiesAtDestination deletes
 * every staged or renamed copy when an exception unwinds past it. migrateDatabase turns each
 * exception into a failed MigrationResult, and formatByteSize and migrationErrorMessage word that
 * failure for display.
 */
#include "core/storage/migration_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/platform/atomic_file.h"
#include "core/storage/private_files.h"

namespace peltrix::storage {

namespace fs = std::filesystem;

namespace {

const char* boolText(bool value) {
  return value ? "true" : "false";
}

// E is deduced from the static type of the caught reference, so the copy keeps the derived class
// and its fields. Called with a base-class reference, it would slice a DiskFullException down to
// its base.
template <typename E>
std::shared_ptr<const DatabaseMigrationException> shared(E error) {
  return std::make_shared<const E>(std::move(error));
}

// Every failure reports rollbackPerformed as true, while success, switched and newDbPath keep
// their defaults of false and empty.
MigrationResult failed(std::shared_ptr<const DatabaseMigrationException> error) {
  MigrationResult result;
  result.error = std::move(error);
  result.rollbackPerformed = true;
  return result;
}

// Every step reports its failure as the exception it throws; the service
// turns it into the result.
void validate(const fs::path& newPath, const fs::path& oldPath) {
  // The error_code forms keep these probes from throwing; with them, an error reads as "does not
  // exist".
  std::error_code ec;
  if (!fs::exists(oldPath, ec)) {
    throw PermissionDeniedException("Source directory does not exist: " + oldPath.string(),
                                    oldPath);
  }
  // Constructing the iterator throws if the directory cannot be opened for listing; the iterator
  // itself is discarded.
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
    // The destination is created here, so a directory that cannot be created and a probe that
    // cannot be written both end as the same PermissionDeniedException.
    createPrivateDirectories(newPath);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The millisecond suffix gives the probe a name that is unlikely to match a file already in
    // the destination.
    const fs::path probe = newPath / (".migration_test_" + std::to_string(millis));
    {
      std::ofstream out(probe, std::ios::binary | std::ios::trunc);
      out << "test";
      out.close();
      // close() sets the failbit if writing or flushing failed, so this one check covers the write
      // as well as the open.
      if (!out) throw std::runtime_error("cannot write");
    }
    fs::remove(probe);
  } catch (const std::exception&) {
    throw PermissionDeniedException("Cannot write to destination directory: " + newPath.string(),
                                    newPath);
  }
  // The database is probed only when a -wal or -shm sidecar exists, and a failing size query is
  // then taken to mean the database is locked.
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

// This is 64 KiB, used both for the copy buffer and for each comparison read.
constexpr std::size_t kCopyPiece = 64 * 1024;

[[noreturn]] void failWith(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Copies `from` to a new file `to` (owner-only), piece by piece, and flushes
// it to disk before returning.
void copyDurably(const fs::path& from, const fs::path& to, const std::string& name,
                 const MigrationHooks& hooks) {
  platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) failWith("cannot open", from, errno);
  // Without O_EXCL, a leftover file at the target is truncated and reused; O_NOFOLLOW makes the
  // open fail if the target is a symbolic link.
  platform::UniqueFd out(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) failWith("cannot create", to, errno);
  // open applies 0600 only to a newly created file and masks it with the umask, so the mode is set
  // again explicitly.
  if (::fchmod(out.get(), 0600) != 0) failWith("cannot set permissions", to, errno);
  std::vector<char> piece(kCopyPiece);
  std::uintmax_t copied = 0;
  while (true) {
    // An interrupted read is retried, and a read of 0 bytes means end of file.
    const ssize_t got = ::read(in.get(), piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failWith("cannot read", from, errno);
    if (got == 0) break;
    ssize_t written = 0;
    // write may accept fewer bytes than asked, so the rest of the piece is written until none
    // remains.
    while (written < got) {
      const ssize_t n =
          ::write(out.get(), piece.data() + written, static_cast<size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failWith("cannot write", to, errno);
      written += n;
    }
    copied += static_cast<std::uintmax_t>(got);
    // The hook is called once per piece with the running total: a 150 KiB file read in full pieces
    // reports 65536, 131072 and 153600. A throw from the hook ends the copy just like a write
    // error.
    if (hooks.copied) hooks.copied(name, copied);
  }
  // The copy is flushed to disk before it is verified and renamed, so a later rename cannot expose
  // data still held only in the page cache.
  if (::fsync(out.get()) != 0) failWith("cannot flush", to, errno);
  if (out.release() != 0) failWith("cannot close", to, errno);
}

// Byte for byte; the sizes have already been compared.
bool sameContent(const fs::path& a, const fs::path& b) {
  std::ifstream left(a, std::ios::binary);
  std::ifstream right(b, std::ios::binary);
  // The message names whichever file could not be opened, and names the first when both failed.
  if (!left || !right) throw std::runtime_error("cannot read " + (left ? b : a).string());
  std::vector<char> x(kCopyPiece);
  std::vector<char> y(kCopyPiece);
  while (true) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.bad() || right.bad()) throw std::runtime_error("cannot read " + a.string());
    const std::streamsize n = left.gcount();
    // Both buffers are compared over the count the first read got; unequal counts mean the files
    // have unequal lengths.
    if (n != right.gcount() || !std::equal(x.begin(), x.begin() + n, y.begin())) return false;
    // A short read marks the end of the files. A file that is an exact multiple of 64 KiB ends on
    // one further pass, which reads 0 bytes from each and compares nothing.
    if (n < static_cast<std::streamsize>(x.size())) return true;
  }
}

// The copies one move has made at the destination. Unless the move keeps
// them, every one is removed again: a failed move leaves nothing behind that a
// retry could mistake for a library.
class CopiesAtDestination {
 public:
  // This runs both after keep() on success and while unwinding from a throw in move. Removal
  // errors are ignored so the destructor cannot throw.
  ~CopiesAtDestination() {
    if (kept_) return;
    for (const fs::path& file : made_) {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  }
  void add(const fs::path& file) { made_.push_back(file); }
  void keep() { kept_ = true; }

 private:
  std::vector<fs::path> made_;
  bool kept_ = false;
};

// move throws on every failure, and migrateDatabase converts those exceptions into a result.
MigrationResult move(const fs::path& newPath, const fs::path& oldPath,
                     const MigrationHooks& hooks) {
  validate(newPath, oldPath);

  try {
    createPrivateDirectories(newPath);
  } catch (const std::exception& e) {
    throw DatabaseMigrationException::create(
        std::string("Failed to prepare destination directory: ") + e.what());
  }
  // A database already at the destination means switching to it. It is only checked for presence
  // and readability, nothing is copied, the source is left as it is, and switched is set.
  if (fs::exists(newPath / "peltrix.db")) {
    verifyNewLocation(newPath);
    MigrationResult result;
    result.success = true;
    result.switched = true;
    result.newDbPath = newPath / "peltrix.db";
    return result;
  }

  // This is declared before any copy exists, so its destructor covers every file added from here
  // on.
  CopiesAtDestination copies;
  // Copies an interrupted earlier move may have left under staging names.
  for (const std::string& name : DatabaseMigrationService::dataFileNames()) {
    std::error_code ignored;
    // Errors are ignored because the usual case is that no staging file exists.
    fs::remove(newPath / DatabaseMigrationService::stagingName(name), ignored);
  }
  std::vector<std::string> copied;
  for (const std::string& name : DatabaseMigrationService::dataFileNames()) {
    const fs::path source = oldPath / name;
    // Files absent from the source are skipped, so a directory without sidecars or settings moves
    // only the files it has.
    if (!fs::exists(source)) continue;
    const fs::path staged = newPath / DatabaseMigrationService::stagingName(name);
    // The staged file is registered before copying, so a file cut short by a failing copy is
    // removed as well.
    copies.add(staged);
    try {
      copyDurably(source, staged, name, hooks);
    } catch (const std::exception& e) {
      const std::string message = e.what();
      // A full disk is recognised by the text of the error, which is also how a throwing copied
      // hook can imitate it. The required size is the source file's size, or 0 if that cannot be
      // read; the available size is passed as 0.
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

  if (hooks.beforeVerify) hooks.beforeVerify(newPath);
  for (const std::string& name : copied) {
    const fs::path source = oldPath / name;
    const fs::path staged = newPath / DatabaseMigrationService::stagingName(name);
    std::uintmax_t expected = 0;
    std::uintmax_t actual = 0;
    bool same = false;
    // A size query or read that throws becomes a generic failure. sameContent runs only when the
    // sizes agree, and a size mismatch is reported as DatabaseCorruptionDetected with both sizes.
    try {
      expected = fs::file_size(source);
      actual = fs::file_size(staged);
      same = expected == actual && sameContent(source, staged);
    } catch (const std::exception& e) {
      throw DatabaseMigrationException::create(std::string("Integrity verification failed: ") +
                                               e.what());
    }
    if (expected != actual) {
      throw DatabaseCorruptionDetected("File size mismatch for " + name + " after copy", expected,
                                       actual);
    }
    if (!same) {
      throw DatabaseMigrationException::create("Integrity verification failed: " + name +
                                               " differs from its copy");
    }
  }

  // Every copy is complete and on disk: now they take their names, the
  // database last, so that "peltrix.db" at the destination always means a
  // whole library.
  std::vector<std::string> order = copied;
  // stable_partition keeps the other files in dataFileNames order and moves peltrix.db to the end.
  // With copies of db, shm and wal, the renames go shm, wal, db.
  std::stable_partition(order.begin(), order.end(),
                        [](const std::string& name) { return name != "peltrix.db"; });
  try {
    for (const std::string& name : order) {
      const fs::path target = newPath / name;
      // The target is added before its rename, so a file already renamed is also removed if a
      // later rename fails; a removal whose file was never made is ignored.
      copies.add(target);
      fs::rename(newPath / DatabaseMigrationService::stagingName(name), target);
    }
  } catch (const std::exception& e) {
    throw DatabaseMigrationException::create(std::string("Error copying files: ") + e.what());
  }
  // The directory is flushed so the new names are on disk before the hook records the location.
  platform::syncDirectory(newPath);
  verifyNewLocation(newPath);
  if (hooks.committing) {
    try {
      hooks.committing(newPath);
    } catch (const std::exception& e) {
      throw DatabaseMigrationException::create(
          std::string("Could not record the new data directory: ") + e.what());
    }
  }
  // From here on, the destructor leaves the copies in place, even if what follows fails.
  copies.keep();

  // Only now, with every copy verified and durable, may the originals go.
  for (const std::string& name : copied) {
    std::error_code ignored;
    // Removal errors are ignored: the move has already succeeded at the destination, and a
    // leftover original does not change the result.
    fs::remove(oldPath / name, ignored);
  }
  platform::syncDirectory(oldPath);

  MigrationResult result;
  result.success = true;
  result.newDbPath = newPath / "peltrix.db";
  return result;
}

// One decimal place, so for example 1536 bytes divided by 1024 prints as "1.5".
std::string oneDecimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

}  // namespace

// This prints the error's what(), so the text carries the "DatabaseMigrationException: " prefix.
std::string MigrationResult::toString() const {
  return std::string("MigrationResult(success: ") + boolText(success) +
         ", switched: " + boolText(switched) + ", error: " + (error ? error->what() : "null") +
         ", newDbPath: " + (newDbPath ? newDbPath->string() : "null") +
         ", rollbackPerformed: " + boolText(rollbackPerformed) + ")";
}

// The list is built once on first call. The database comes first, which is also the order in which
// files are copied and verified.
const std::vector<std::string>& DatabaseMigrationService::dataFileNames() {
  static const std::vector<std::string> names = {
      "peltrix.db",   "peltrix.db-shm", "peltrix.db-wal",      "crypto_header.json",
      "settings.enc", "settings.json",  "peltrix.db.plain.bak"};
  return names;
}

// Appends ".moving", so "peltrix.db" is staged as "peltrix.db.moving".
std::string DatabaseMigrationService::stagingName(const std::string& fileName) {
  return fileName + ".moving";
}

MigrationResult DatabaseMigrationService::migrateDatabase(const fs::path& newPath,
                                                          const fs::path& oldPath,
                                                          const MigrationHooks& hooks) {
  try {
    return move(newPath, oldPath, hooks);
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

// Each code picks its own wording. The dynamic_cast guards access to the subclass fields and falls
// back to fixed text when an exception carries the code without being that subclass. The unknown
// code uses the bare message, without the what() prefix.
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
  // This is reached only for a value outside the listed enumerators.
  return error->message();
}

}  // namespace peltrix::storage
