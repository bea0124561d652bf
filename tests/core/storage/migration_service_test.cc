// Moving the data directory between real folders.
#include "core/storage/migration_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "storage_test_support.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace peltrix::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Truncating write, so an existing file is fully replaced.
void writeFile(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Top-level names only, as a set, so whole listings compare regardless of order.
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class MigrationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(from_); }
  TempDir temp_;
  fs::path from_ = temp_.path() / "from";
  // The destination is two levels deep and never created, so migrateDatabase has to create it.
  fs::path to_ = temp_.path() / "to" / "nested";
};

// Only the known library files move; unrelated.txt stays in the source, and the source copies are
// removed after the move.
TEST_F(MigrationServiceTest, MovesTheFilesThatExistAndRemovesThemFromTheSource) {
  writeFile(from_ / "peltrix.db", "database bytes");
  writeFile(from_ / "crypto_header.json", "{}");
  writeFile(from_ / "peltrix.db.plain.bak", "plain backup");
  writeFile(from_ / "unrelated.txt", "stays");

  MigrationResult result = DatabaseMigrationService::migrateDatabase(to_, from_);

  ASSERT_TRUE(result.success) << result.toString();
  EXPECT_FALSE(result.switched);
  EXPECT_FALSE(result.rollbackPerformed);
  EXPECT_EQ(result.newDbPath, to_ / "peltrix.db");
  EXPECT_EQ(filesIn(to_),
            (std::set<std::string>{"peltrix.db", "crypto_header.json", "peltrix.db.plain.bak"}));
  EXPECT_EQ(readFile(to_ / "peltrix.db"), "database bytes");
  EXPECT_EQ(filesIn(from_), std::set<std::string>{"unrelated.txt"});
  // The string form lists every result field in a fixed order, with a null error written as
  // "null".
  EXPECT_EQ(result.toString(),
            "MigrationResult(success: true, switched: false, error: null, newDbPath: " +
                (to_ / "peltrix.db").string() + ", rollbackPerformed: false)");
}

// A destination that already holds a database is adopted as is: switched is set, neither file is
// changed.
TEST_F(MigrationServiceTest, DestinationWithDatabaseIsSwitchedToWithoutCopying) {
  writeFile(from_ / "peltrix.db", "source");
  fs::create_directories(to_);
  writeFile(to_ / "peltrix.db", "existing");

  MigrationResult result = DatabaseMigrationService::migrateDatabase(to_, from_);

  ASSERT_TRUE(result.success);
  EXPECT_TRUE(result.switched);
  EXPECT_EQ(readFile(to_ / "peltrix.db"), "existing");
  EXPECT_EQ(readFile(from_ / "peltrix.db"), "source");
}

// Each failure reports success false and rollbackPerformed true, with a typed code and message,
// and leaves the source listing unchanged.
TEST_F(MigrationServiceTest, FailuresAreReportedWithTheSourceLeftComplete) {
  struct Case {
    std::string name;
    // The pair is (new, old), the same order migrateDatabase takes.
    std::function<std::pair<fs::path, fs::path>()> prepare;  // new, old
    MigrationErrorCode code;
    std::string message;
  };
  const fs::path missing = temp_.path() / "missing";
  // A regular file, so a directory beneath it can never be created.
  const fs::path blocker = temp_.path() / "a file";
  const std::vector<Case> cases = {
      {"missing source",
       [&] {
         return std::pair{to_, missing};
       },
       MigrationErrorCode::permissionDenied,
       "Source directory does not exist: " + missing.string()},
      {"no database",
       [&] {
         return std::pair{to_, from_};
       },
       MigrationErrorCode::unknown, "Source database not found at " + from_.string()},
      {"same path",
       [&] {
         writeFile(from_ / "peltrix.db", "db");
         return std::pair{from_, from_};
       },
       MigrationErrorCode::unknown, "Source and destination paths are identical"},
      {"destination not creatable",
       [&] {
         writeFile(from_ / "peltrix.db", "db");
         writeFile(blocker, "not a directory");
         return std::pair{blocker / "sub", from_};
       },
       MigrationErrorCode::permissionDenied,
       "Cannot write to destination directory: " + (blocker / "sub").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [newPath, oldPath] = c.prepare();
    // Taken after prepare, so files it wrote count as part of the source.
    std::set<std::string> before = fs::exists(oldPath) ? filesIn(oldPath) : std::set<std::string>{};

    MigrationResult result = DatabaseMigrationService::migrateDatabase(newPath, oldPath);

    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.switched);
    EXPECT_TRUE(result.rollbackPerformed);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), c.code);
    EXPECT_EQ(result.error->message(), c.message);
    // what() prefixes the message with the exception's class name.
    EXPECT_EQ(std::string(result.error->what()), "DatabaseMigrationException: " + c.message);
    if (fs::exists(oldPath)) {
      EXPECT_EQ(filesIn(oldPath), before);
    }
  }
}

// A move that fails after it has begun to write the destination: the source
// stays complete, the destination is left without any copy (so a retry never
// "switches" to a half-copied database), and a retry then moves the library.
class InterruptedMoveTest : public MigrationServiceTest {
 protected:
  void SetUp() override {
    MigrationServiceTest::SetUp();
    // A real encrypted library, large enough to be copied in several pieces.
    auto database = test::openDatabase(from_ / "peltrix.db");
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      models::MindMap map = testing::generateMap(400, seed);
      database->saveMindMap(map);
      mapIds_.push_back(map.id);
    }
    database->close();
    // Sorted so comparison does not depend on the order allMaps returns.
    std::sort(mapIds_.begin(), mapIds_.end());
    writeFile(from_ / "crypto_header.json", R"({"version": 1})");
    writeFile(from_ / "settings.enc", std::string(40, 's'));
    // 3 × 64 × 1024 = 196608 bytes; a larger file cannot be copied in one 64 KiB piece, so the
    // disk-full case stops part-way through it.
    ASSERT_GT(fs::file_size(from_ / "peltrix.db"), 3u * 64 * 1024);
    // Snapshot of every source file's bytes, compared after each failed and the retried move.
    for (const std::string& name : filesIn(from_)) original_[name] = readFile(from_ / name);
  }

  std::vector<std::string> mapIdsAt(const fs::path& dir) {
    auto database = test::openDatabase(dir / "peltrix.db");
    std::vector<std::string> ids;
    for (const DbMap& map : database->allMaps()) ids.push_back(map.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::vector<std::string> mapIds_;
  std::map<std::string, std::string> original_;
};

// The cases run one after another on the same directories; each has to leave the destination empty
// and the source intact for the next.
TEST_F(InterruptedMoveTest, FailedMoveLeavesNoCopyAndRetryMovesEverything) {
  struct Case {
    std::string name;
    MigrationHooks hooks;
    MigrationErrorCode code;
    std::string message;  // empty: not checked
  };
  // The copied hook gets a file name and its bytes copied so far; this throws once the named file
  // reaches `after` bytes, e.g. after 65536 bytes of peltrix.db.
  auto failCopy = [](const std::string& file, std::uintmax_t after, const std::string& what) {
    MigrationHooks hooks;
    hooks.copied = [file, after, what](const std::string& name, std::uintmax_t copied) {
      if (name == file && copied >= after) throw std::runtime_error(what);
    };
    return hooks;
  };
  // The beforeVerify hook gets the destination folder and alters the staged copy of the database
  // before it is checked.
  auto damage = [](const std::function<void(const fs::path&)>& change) {
    MigrationHooks hooks;
    hooks.beforeVerify = [change](const fs::path& destination) {
      change(destination / DatabaseMigrationService::stagingName("peltrix.db"));
    };
    return hooks;
  };
  // A "No space left on device" message maps to diskFull, a truncated copy to a size mismatch, and
  // a same-size copy with one changed byte to a content mismatch.
  const std::vector<Case> cases = {
      {"disk full in the middle of the database",
       failCopy("peltrix.db", 64 * 1024, "write: No space left on device"),
       MigrationErrorCode::diskFull, "Insufficient disk space at destination"},
      {"failure on a later file, after the database was copied whole",
       failCopy("crypto_header.json", 1, "Input/output error"), MigrationErrorCode::unknown,
       "Error copying files: Input/output error"},
      {"copy shorter than the original",
       damage([](const fs::path& copy) { fs::resize_file(copy, fs::file_size(copy) / 2); }),
       MigrationErrorCode::databaseCorruption, "File size mismatch for peltrix.db after copy"},
      {"copy of the right size with a changed byte", damage([](const fs::path& copy) {
         std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
         // Offset 70000 lies past the first 64 KiB and inside the file, and inverting the byte
         // guarantees it differs while the size stays the same.
         file.seekg(70000);
         const char old = static_cast<char>(file.get());
         file.seekp(70000);
         file.put(static_cast<char>(~old));
       }),
       MigrationErrorCode::unknown,
       "Integrity verification failed: peltrix.db differs from its copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MigrationResult result = DatabaseMigrationService::migrateDatabase(to_, from_, c.hooks);

    ASSERT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), c.code);
    EXPECT_EQ(result.error->message(), c.message);
    // fs::is_empty needs to_ to exist, so the created folder stays while every staged file in it
    // is removed.
    EXPECT_TRUE(fs::is_empty(to_))
        << "left at the destination: " << ::testing::PrintToString(filesIn(to_));
    for (const auto& [name, bytes] : original_) {
      EXPECT_EQ(readFile(from_ / name), bytes) << name;
    }
  }

  // Retry: nothing there to switch to, so the library is copied and moved.
  MigrationResult result = DatabaseMigrationService::migrateDatabase(to_, from_);
  // With nothing to switch to, the retry copies the whole library instead of adopting a
  // half-written one.
  ASSERT_TRUE(result.success) << result.toString();
  EXPECT_FALSE(result.switched);
  for (const auto& [name, bytes] : original_) {
    EXPECT_EQ(readFile(to_ / name), bytes) << name;
    EXPECT_FALSE(fs::exists(from_ / name)) << name;
  }
  EXPECT_EQ(filesIn(to_),
            (std::set<std::string>{"peltrix.db", "crypto_header.json", "settings.enc"}));
  EXPECT_EQ(mapIdsAt(to_), mapIds_);
}

// The beforeVerify hook records the listing; before verification every copy still carries its
// staging name.
TEST_F(InterruptedMoveTest, CopiesTakeTheirNamesOnlyOnceVerified) {
  MigrationHooks hooks;
  std::set<std::string> atDestinationWhenVerifying;
  hooks.beforeVerify = [&](const fs::path& destination) {
    atDestinationWhenVerifying = filesIn(destination);
  };
  MigrationResult result = DatabaseMigrationService::migrateDatabase(to_, from_, hooks);
  ASSERT_TRUE(result.success) << result.toString();
  // Until verified, the copies carry staging names: no "peltrix.db" yet.
  EXPECT_EQ(atDestinationWhenVerifying,
            (std::set<std::string>{DatabaseMigrationService::stagingName("peltrix.db"),
                                   DatabaseMigrationService::stagingName("crypto_header.json"),
                                   DatabaseMigrationService::stagingName("settings.enc")}));
  EXPECT_EQ(mapIdsAt(to_), mapIds_);
}

// Staged files from an earlier attempt, even one with no source file, are gone after a successful
// move.
TEST_F(InterruptedMoveTest, LeftoverStagedCopiesOfAnEarlierAttemptAreReplaced) {
  fs::create_directories(to_);
  writeFile(to_ / DatabaseMigrationService::stagingName("peltrix.db"), "half a database");
  writeFile(to_ / DatabaseMigrationService::stagingName("settings.json"), "stale");
  MigrationResult result = DatabaseMigrationService::migrateDatabase(to_, from_);
  ASSERT_TRUE(result.success) << result.toString();
  EXPECT_EQ(filesIn(to_),
            (std::set<std::string>{"peltrix.db", "crypto_header.json", "settings.enc"}));
  EXPECT_EQ(mapIdsAt(to_), mapIds_);
}

// Under 1024 stays in bytes; 1536/1024 = 1.5 KB; 5347738/1048576 ≈ 5.1 MB; 2^30 bytes = 1.0 GB.
TEST(MigrationMessagesTest, SizesAndDialogTexts) {
  EXPECT_EQ(formatByteSize(0), "0 B");
  EXPECT_EQ(formatByteSize(1023), "1023 B");
  EXPECT_EQ(formatByteSize(1536), "1.5 KB");
  EXPECT_EQ(formatByteSize(5 * 1048576 + 104858), "5.1 MB");
  EXPECT_EQ(formatByteSize(1073741824), "1.0 GB");

  // The two numbers are the required and available sizes, formatted in the dialog text as 1.5 KB
  // and 0 B.
  DiskFullException full("Insufficient disk space at destination", 1536, 0);
  EXPECT_EQ(migrationErrorMessage(&full),
            "Not enough disk space. Required: 1.5 KB, Available: 0 B");
  PermissionDeniedException denied("x", "/srv/data");
  EXPECT_EQ(migrationErrorMessage(&denied), "Permission denied: Cannot access /srv/data");
  SourceDatabaseLockedException locked("Database appears to be locked or in use");
  EXPECT_EQ(migrationErrorMessage(&locked),
            "Database is currently in use. Please close the app and try again.");
  // The two numbers are the source and copied sizes, shown as 2.0 KB and 1.0 KB.
  DatabaseCorruptionDetected corrupt("File size mismatch for peltrix.db after copy", 2048, 1024);
  EXPECT_EQ(migrationErrorMessage(&corrupt),
            "File size mismatch after copy. Source: 2.0 KB, Copied: 1.0 KB");
  DatabaseMigrationException generic = DatabaseMigrationException::create("Something odd");
  EXPECT_EQ(migrationErrorMessage(&generic), "Something odd");
  // With no exception at all, a fixed fallback text is returned.
  EXPECT_EQ(migrationErrorMessage(nullptr), "Unknown error");
}

}  // namespace
}  // namespace peltrix::storage
