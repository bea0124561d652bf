// The application's connection: data directory, keying, locking, invalidation
// and the refusals on bad files, with real SQLCipher files.
#include "core/storage/database_provider.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <optional>
#include <vector>

#include "core/platform/paths.h"
#include "core/platform/preferences.h"
#include "core/storage/app_settings.h"
#include "core/storage/storage_exceptions.h"
#include "core/storage/write_gate.h"
#include "storage_test_support.h"

namespace peltrix::storage {
namespace {

using test::kKeyA;
using test::kKeyB;
using test::masterKeyFromHex;

// Points the application-support directory into the test's own folder and
// restores the environment and the active key afterwards.
class DatabaseProviderTest : public ::testing::Test {
 protected:
  // XDG_DATA_HOME is redirected before anything resolves appSupportDirectory, so the default
  // database lands inside dir_.
  void SetUp() override {
    const char* old = getenv("XDG_DATA_HOME");
    // The old value is kept so TearDown can restore it, or unset the variable if it was absent.
    if (old != nullptr) oldXdg_ = old;
    setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
    crypto::ActiveMasterKey::set(masterKeyFromHex(kKeyA));
  }
  void TearDown() override {
    crypto::ActiveMasterKey::clear();
    if (oldXdg_) {
      setenv("XDG_DATA_HOME", oldXdg_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }

  std::filesystem::path defaultDatabase() const {
    return platform::appSupportDirectory() / kDatabaseFileName;
  }

  testing::TempDir dir_;
  platform::MemoryPreferencesStore preferences_;
  std::optional<std::string> oldXdg_;
};

TEST_F(DatabaseProviderTest, FileIsEncryptedAndOpensOnlyWithItsKey) {
  DatabaseProvider provider(preferences_);
  provider.get()->upsertMap(MapsCompanion::fromRow(test::mapRow("m", "Secret")));
  // invalidate closes the connection, so the bytes read next are the file as it stands on disk.
  provider.invalidate();

  std::string bytes = test::readBytes(defaultDatabase());
  ASSERT_GE(bytes.size(), 16u);
  // A plain SQLite file starts with the 16 bytes "SQLite format 3" followed by a NUL; an encrypted
  // file must not.
  EXPECT_NE(bytes.substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(bytes.find("Secret"), std::string::npos);

  crypto::ActiveMasterKey::set(masterKeyFromHex(kKeyB));
  try {
    provider.get()->allMaps();
    FAIL() << "the wrong key opened the database";
  } catch (const DatabaseException& e) {
    // With the wrong key the open fails with SQLITE_NOTADB, the same code given for a file that is
    // not a database.
    EXPECT_EQ(e.code(), SQLITE_NOTADB);
  }
  provider.invalidate();
  // The failed open must not have rewritten the file.
  EXPECT_EQ(test::readBytes(defaultDatabase()), bytes);

  crypto::ActiveMasterKey::set(masterKeyFromHex(kKeyA));
  auto maps = provider.get()->allMaps();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].title, "Secret");
}

TEST_F(DatabaseProviderTest, ConnectionHasBusyTimeoutAndForeignKeys) {
  DatabaseProvider provider(preferences_);
  Connection& c = provider.get()->connection();
  // The busy timeout is in milliseconds, so 30000 means 30 seconds.
  EXPECT_EQ(test::queryInt(c, "PRAGMA busy_timeout"), 30000);
  EXPECT_EQ(test::queryInt(c, "PRAGMA foreign_keys"), 1);
  // cipher_version returns a non-empty row only when SQLCipher is linked.
  EXPECT_FALSE(test::queryStrings(c, "PRAGMA cipher_version").at(0).empty());
}

TEST_F(DatabaseProviderTest, LockedSessionFailsBeforeTouchingAnything) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because captureless lambdas convert to it.
    void (*lock)();
  };
  const Case cases[] = {
      {"no key", [] { crypto::ActiveMasterKey::clear(); }},
      {"destroyed key",
       [] {
         crypto::ActiveMasterKey::set(masterKeyFromHex(kKeyA));
         // A key that is set but destroyed must count as locked too.
         crypto::ActiveMasterKey::get()->destroy();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.lock();
    DatabaseProvider provider(preferences_);
    // get succeeds even while locked; the refusal comes at first use.
    auto db = provider.get();
    try {
      db->allMaps();
      FAIL() << "a locked session reached the database";
    } catch (const DatabaseLockedException& e) {
      EXPECT_STREQ(e.what(), "Database opened while locked: no master key in the session");
    }
    // The refusal happens before any connection or file is created.
    EXPECT_FALSE(db->isOpen());
    EXPECT_FALSE(std::filesystem::exists(defaultDatabase()));
  }
}

TEST_F(DatabaseProviderTest, UnlockingLaterOpensTheSameObject) {
  crypto::ActiveMasterKey::clear();
  DatabaseProvider provider(preferences_);
  auto db = provider.get();
  EXPECT_THROW(db->allMaps(), DatabaseLockedException);

  crypto::ActiveMasterKey::set(masterKeyFromHex(kKeyA));
  // The same object opens on its next use once a key is set, creating the file.
  EXPECT_TRUE(db->allMaps().empty());
  EXPECT_TRUE(std::filesystem::exists(defaultDatabase()));
}

TEST_F(DatabaseProviderTest, DataDirectoryChoices) {
  struct Case {
    const char* name;
    std::optional<std::string> preference;
    std::filesystem::path expected;  // empty: the default
  };
  const Case cases[] = {
      {"absent", std::nullopt, {}},
      {"empty", std::string(), {}},
      {"existing", (dir_ / "chosen").string(), dir_ / "chosen"},
      {"missing with parents", (dir_ / "a" / "b" / "c").string(), dir_ / "a" / "b" / "c"},
  };
  std::filesystem::create_directories(dir_ / "chosen");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.preference) {
      preferences_.setString(kDataDirPreference, *c.preference);
    } else {
      preferences_.remove(kDataDirPreference);
    }
    std::filesystem::path expected =
        c.expected.empty() ? platform::appSupportDirectory() : c.expected;

    EXPECT_EQ(resolveDataDirectory(preferences_), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));

    DatabaseProvider provider(preferences_);
    provider.get()->upsertMap(MapsCompanion::fromRow(test::mapRow(c.name)));
    provider.invalidate();
    // Each choice receives its own database file.
    EXPECT_TRUE(std::filesystem::exists(expected / "peltrix.db"));
  }
}

TEST_F(DatabaseProviderTest, UncreatableDataDirectoryFails) {
  testing::writeTextFile(dir_ / "plain-file", "x");
  // A directory cannot be created below a regular file.
  preferences_.setString(kDataDirPreference, (dir_ / "plain-file" / "sub").string());

  EXPECT_THROW(resolveDataDirectory(preferences_), DataDirectoryException);
  DatabaseProvider provider(preferences_);
  // The provider raises the same exception lazily, at first use.
  EXPECT_THROW(provider.get()->allMaps(), DataDirectoryException);

  // A path that names a file is no directory either.
  preferences_.setString(kDataDirPreference, (dir_ / "plain-file").string());
  EXPECT_THROW(resolveDataDirectory(preferences_), DataDirectoryException);
}

TEST_F(DatabaseProviderTest, FileThatIsNotADatabaseIsReportedAndKept) {
  std::filesystem::create_directories(platform::appSupportDirectory());
  std::string garbage(8192, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) {
    // A deterministic byte pattern makes a file that is neither empty nor a valid database.
    garbage[i] = static_cast<char>((i * 7919) % 251);
  }
  testing::writeTextFile(defaultDatabase(), garbage);

  DatabaseProvider provider(preferences_);
  try {
    provider.get()->allMaps();
    FAIL() << "garbage opened as a database";
  } catch (const DatabaseException& e) {
    EXPECT_EQ(e.code(), SQLITE_NOTADB);
  }
  provider.invalidate();
  // The file is kept byte for byte and is not replaced by a new database.
  EXPECT_EQ(test::readBytes(defaultDatabase()), garbage);
}

TEST_F(DatabaseProviderTest, InvalidateClosesAndNextGetUsesCurrentSettings) {
  DatabaseProvider provider(preferences_);
  auto first = provider.get();
  first->upsertMap(MapsCompanion::fromRow(test::mapRow("in-default")));
  // get returns the same shared object until invalidate.
  EXPECT_EQ(provider.get(), first);

  preferences_.setString(kDataDirPreference, (dir_ / "moved").string());
  crypto::ActiveMasterKey::set(masterKeyFromHex(kKeyB));
  // Both the directory and the key change before invalidate, and the next get must use both.
  provider.invalidate();

  // The old handle stays a valid object but throws ConnectionClosedException on use.
  EXPECT_THROW(first->allMaps(), ConnectionClosedException);
  auto second = provider.get();
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->allMaps().empty());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "moved" / "peltrix.db"));

  // The new file is under the key that was active when it was opened.
  provider.invalidate();
  // Only key B, the one active when the file was created, opens it.
  EXPECT_THROW(test::openDatabase(dir_ / "moved" / "peltrix.db", kKeyA), DatabaseException);
  EXPECT_NO_THROW(test::openDatabase(dir_ / "moved" / "peltrix.db", kKeyB));
}

TEST_F(DatabaseProviderTest, DiscardingTheProviderClosesTheDatabase) {
  std::shared_ptr<AppDatabase> db;
  {
    DatabaseProvider provider(preferences_);
    db = provider.get();
    db->allMaps();
    EXPECT_TRUE(db->isOpen());
  }
  // The provider's destruction closes a database that is still shared elsewhere.
  EXPECT_TRUE(db->isClosed());
  EXPECT_THROW(db->allMaps(), ConnectionClosedException);
}

// Listeners learn of every invalidation after the old object is closed, so
// what they held is known to be dead; they are not told when the provider
// itself goes, and a reset subscription hears nothing more.
TEST_F(DatabaseProviderTest, InvalidationIsToldAfterTheOldDatabaseIsClosed) {
  struct Heard {
    bool oldClosed = false;
    bool stillHeld = false;
  };
  std::vector<Heard> heard;
  std::shared_ptr<AppDatabase> held;
  std::optional<state::Subscription> subscription;
  {
    DatabaseProvider provider(preferences_);
    subscription = provider.onInvalidated([&] {
      // Records, at the moment of notification, whether the held database is already closed and
      // whether the provider still has one.
      heard.push_back({held && held->isClosed(), provider.hasDatabase()});
    });
    // generation starts at 0 and rises by one with each invalidate.
    EXPECT_EQ(provider.generation(), 0u);

    held = provider.get();
    held->allMaps();
    provider.invalidate();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].oldClosed);
    EXPECT_FALSE(heard[0].stillHeld);
    EXPECT_EQ(provider.generation(), 1u);

    // Nothing open (as when a locked session unlocks): told all the same.
    held.reset();
    provider.invalidate();
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(provider.generation(), 2u);

    held = provider.get();
    held->allMaps();
  }
  // Destroying the provider closes its database without telling anyone.
  EXPECT_TRUE(held->isClosed());
  EXPECT_EQ(heard.size(), 2u);

  DatabaseProvider another(preferences_);
  int told = 0;
  state::Subscription counted = another.onInvalidated([&] { ++told; });
  another.invalidate();
  counted.reset();
  another.invalidate();
  EXPECT_EQ(told, 1);
  // The generation counts invalidations whether or not anyone listens: two calls give 2.
  EXPECT_EQ(another.generation(), 2u);
}

TEST(SqlCipherTest, LinkedLibraryEncrypts) {
  // The second call must give the same answer as the first.
  EXPECT_TRUE(isSqlCipherAvailable());
  EXPECT_TRUE(isSqlCipherAvailable());
}

TEST_F(DatabaseProviderTest, ClosedWriteGateKeepsTheDatabaseAndSettingsUntouched) {
  DatabaseProvider provider(preferences_);
  provider.get()->upsertMap(MapsCompanion::fromRow(test::mapRow("m", "Before")));
  // The settings file shares the provider's write gate and resolves its directory from the same
  // preferences.
  AppSettingsFile settings([this] { return resolveDataDirectory(preferences_); },
                           provider.writeGate());
  ASSERT_TRUE(settings.write({{"theme_mode", "dark"}}));
  const std::string settingsBefore = test::readBytes(settings.encryptedPath());
  provider.invalidate();

  // closeGate returns a Closure, and the gate stays closed while any Closure is alive.
  std::optional<WriteGate::Closure> outer = closeGate(provider.writeGate());
  {
    // Closures nest: the gate opens only when the last one ends.
    WriteGate::Closure inner = closeGate(provider.writeGate());
  }
  std::shared_ptr<AppDatabase> database = provider.get();
  // The write is refused with WritesSuspendedException before any connection is opened.
  EXPECT_THROW(database->upsertMap(MapsCompanion::fromRow(test::mapRow("n", "During"))),
               WritesSuspendedException);
  EXPECT_FALSE(database->isOpen()) << "no connection was opened";
  EXPECT_THROW(settings.write({{"theme_mode", "light"}}), WritesSuspendedException);
  // The refused settings write left the encrypted file unchanged.
  EXPECT_EQ(test::readBytes(settings.encryptedPath()), settingsBefore);

  // Resetting the outer Closure ends the last one, which reopens the gate.
  outer.reset();
  EXPECT_EQ(database->allMaps().size(), 1u) << "the same object opens once the gate is open";
  EXPECT_TRUE(settings.write({{"theme_mode", "light"}}));
  // value returns the stored entry, or "" when the key is missing.
  EXPECT_EQ(settings.read().value("theme_mode", ""), "light");
}

}  // namespace
}  // namespace peltrix::storage
