// Owner-only permissions of the data directory and the library's files, seen
// with stat() on real files under a umask that would leave them readable by
// every account.
#include "core/storage/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "core/platform/atomic_file.h"
#include "core/storage/app_settings.h"
#include "core/storage/database_provider.h"
#include "core/storage/encryption_migration.h"
#include "core/storage/migration_service.h"
#include "storage_test_support.h"

namespace peltrix::storage {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 01000;  // not there
  return info.st_mode & 0777;
}

void writeFile(const fs::path& file, const std::string& content, unsigned mode) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(file.c_str(), mode);
}

// Every regular file directly in `dir` whose mode is not 0600, with its mode.
std::map<std::string, unsigned> notPrivate(const fs::path& dir) {
  std::map<std::string, unsigned> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const unsigned mode = modeOf(entry.path());
    if (mode != 0600) found[entry.path().filename().string()] = mode;
  }
  return found;
}

// The permissive umask most desktops run with, for the length of a test.
class PrivateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { oldUmask_ = ::umask(022); }
  void TearDown() override {
    ::umask(oldUmask_);
    crypto::ActiveMasterKey::clear();
  }

  testing::TempDir temp_;
  mode_t oldUmask_ = 0;
};

TEST_F(PrivateFilesTest, EveryFileTheLibraryMakesIsTheOwnersOnly) {
  const fs::path dir = temp_.path() / "new parent" / "data";
  ASSERT_EQ(resolveDataDirectoryFrom(dir.string()), dir);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir.parent_path()), 0700u);

  // A plain database as an older build left it, readable by everyone.
  {
    Connection plain = Connection::open(dir / "peltrix.db");
    plain.exec("CREATE TABLE notes (body TEXT)");
    plain.exec("INSERT INTO notes VALUES ('kept')");
  }
  ::chmod((dir / "peltrix.db").c_str(), 0644);
  platform::writeFileAtomically(dir / "crypto_header.json", std::string_view("{}"));
  crypto::ActiveMasterKey::set(test::masterKeyFromHex(test::kKeyA));
  EncryptionMigration migration(dir);
  ASSERT_TRUE(migration.runIfNeeded());
  ASSERT_TRUE(AppSettingsFile::inDirectory(dir).write({{"theme_mode", "dark"}}));
  EXPECT_TRUE(notPrivate(dir).empty())
      << "the encrypted copy, its plain backup, the header and the settings: "
      << ::testing::PrintToString(notPrivate(dir));

  // The journal of a write follows the database file's mode.
  {
    Connection connection = test::openRaw(dir / "peltrix.db");
    Transaction transaction(connection);
    connection.exec("INSERT INTO notes VALUES ('more')");
    ASSERT_TRUE(fs::exists(dir / "peltrix.db-journal"));
    EXPECT_EQ(modeOf(dir / "peltrix.db-journal"), 0600u);
    transaction.commit();
  }

  // Re-keying: the copy under the new key and every rotation backup.
  migration.reencryptDatabase(test::kKeyB, test::kKeyA);
  for (const char* name :
       {"peltrix.db", "peltrix.db.rot.bak", "crypto_header.json.rot.bak", "settings.enc.rot.bak"}) {
    EXPECT_EQ(modeOf(dir / name), 0600u) << name;
  }
}

TEST_F(PrivateFilesTest, AnOpenedDirectoryIsNarrowedToTheLibrary) {
  const fs::path dir = temp_.path() / "data";
  fs::create_directories(dir / "logs");
  ::chmod(dir.c_str(), 0755);
  ::chmod((dir / "logs").c_str(), 0755);
  const std::map<std::string, unsigned> library = {
      {"peltrix.db", 0644},           {"peltrix.db-wal", 0644},     {"peltrix.db-shm", 0664},
      {"crypto_header.json", 0640},   {"settings.enc", 0604},       {"settings.json", 0644},
      {"peltrix.db.plain.bak", 0644}, {"peltrix.db.enc.tmp", 0666}, {"settings.enc.tmp", 0644}};
  for (const auto& [name, mode] : library) writeFile(dir / name, "x", mode);
  writeFile(dir / "notes.txt", "the user's own", 0644);
  writeFile(dir / "logs" / "peltrix.db", "not in the directory itself", 0644);
  // A library name that is a link to a file elsewhere: the link is not followed.
  writeFile(temp_.path() / "elsewhere", "someone else's", 0644);
  fs::create_symlink(temp_.path() / "elsewhere", dir / "peltrix.db.link");

  tightenDataDirectory(dir);

  EXPECT_EQ(modeOf(dir), 0700u);
  for (const auto& [name, mode] : library) EXPECT_EQ(modeOf(dir / name), 0600u) << name;
  EXPECT_EQ(modeOf(dir / "notes.txt"), 0644u);
  EXPECT_EQ(modeOf(dir / "logs"), 0755u);
  EXPECT_EQ(modeOf(dir / "logs" / "peltrix.db"), 0644u);
  EXPECT_EQ(modeOf(temp_.path() / "elsewhere"), 0644u);
}

TEST_F(PrivateFilesTest, AMovedLibraryIsTheOwnersOnlyAtItsNewPlace) {
  const fs::path from = temp_.path() / "from";
  const fs::path to = temp_.path() / "to" / "nested";
  fs::create_directories(from);
  for (const char* name : {"peltrix.db", "crypto_header.json", "settings.enc"}) {
    writeFile(from / name, std::string("content of ") + name, 0644);
  }

  MigrationResult result = DatabaseMigrationService::migrateDatabase(to, from);

  ASSERT_TRUE(result.success) << result.toString();
  EXPECT_EQ(modeOf(to), 0700u);
  EXPECT_EQ(modeOf(to.parent_path()), 0700u);
  EXPECT_TRUE(notPrivate(to).empty()) << ::testing::PrintToString(notPrivate(to));
}

}  // namespace
}  // namespace peltrix::storage
