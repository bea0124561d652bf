// Moving the data directory between real folders.
#include "core/storage/migration_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/temp_dir.h"

namespace peltrix::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void writeFile(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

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
  fs::path to_ = temp_.path() / "to" / "nested";
};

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
  EXPECT_EQ(result.toString(),
            "MigrationResult(success: true, switched: false, error: null, newDbPath: " +
                (to_ / "peltrix.db").string() + ", rollbackPerformed: false)");
}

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

TEST_F(MigrationServiceTest, FailuresAreReportedWithTheSourceLeftComplete) {
  struct Case {
    std::string name;
    std::function<std::pair<fs::path, fs::path>()> prepare;  // new, old
    MigrationErrorCode code;
    std::string message;
  };
  const fs::path missing = temp_.path() / "missing";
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
    std::set<std::string> before = fs::exists(oldPath) ? filesIn(oldPath) : std::set<std::string>{};

    MigrationResult result = DatabaseMigrationService::migrateDatabase(newPath, oldPath);

    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.switched);
    EXPECT_TRUE(result.rollbackPerformed);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), c.code);
    EXPECT_EQ(result.error->message(), c.message);
    EXPECT_EQ(std::string(result.error->what()), "DatabaseMigrationException: " + c.message);
    if (fs::exists(oldPath)) {
      EXPECT_EQ(filesIn(oldPath), before);
    }
  }
}

TEST(MigrationMessagesTest, SizesAndDialogTexts) {
  EXPECT_EQ(formatByteSize(0), "0 B");
  EXPECT_EQ(formatByteSize(1023), "1023 B");
  EXPECT_EQ(formatByteSize(1536), "1.5 KB");
  EXPECT_EQ(formatByteSize(5 * 1048576 + 104858), "5.1 MB");
  EXPECT_EQ(formatByteSize(1073741824), "1.0 GB");

  DiskFullException full("Insufficient disk space at destination", 1536, 0);
  EXPECT_EQ(migrationErrorMessage(&full),
            "Not enough disk space. Required: 1.5 KB, Available: 0 B");
  PermissionDeniedException denied("x", "/srv/data");
  EXPECT_EQ(migrationErrorMessage(&denied), "Permission denied: Cannot access /srv/data");
  SourceDatabaseLockedException locked("Database appears to be locked or in use");
  EXPECT_EQ(migrationErrorMessage(&locked),
            "Database is currently in use. Please close the app and try again.");
  DatabaseCorruptionDetected corrupt("File size mismatch for peltrix.db after copy", 2048, 1024);
  EXPECT_EQ(migrationErrorMessage(&corrupt),
            "File size mismatch after copy. Source: 2.0 KB, Copied: 1.0 KB");
  DatabaseMigrationException generic = DatabaseMigrationException::create("Something odd");
  EXPECT_EQ(migrationErrorMessage(&generic), "Something odd");
  EXPECT_EQ(migrationErrorMessage(nullptr), "Unknown error");
}

}  // namespace
}  // namespace peltrix::storage
