// Moving the data directory and storing its new location, on real folders:
// the setting changes only when every file has arrived and been verified, and
// the source stays complete after any failure.
#include "features/settings/data_relocation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <stdexcept>

#include "core/platform/preferences.h"
#include "core/storage/database_provider.h"
#include "support/temp_dir.h"
#include "tests/features/settings/scratch_mount.h"

namespace peltrix::settings {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void writeFile(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class DataRelocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(from_);
    writeFile(from_ / "peltrix.db", std::string(20000, 'd'));
    writeFile(from_ / "crypto_header.json", "{\"v\":1}");
    writeFile(from_ / "settings.enc", "sealed");
    settings_.save(from_.string());
  }

  void expectSourceUntouched() {
    EXPECT_EQ(filesIn(from_),
              (std::set<std::string>{"peltrix.db", "crypto_header.json", "settings.enc"}));
    EXPECT_EQ(settings_.value(), from_.string());
    EXPECT_EQ(preferences_.getString(storage::kDataDirPreference), from_.string());
  }

  TempDir temp_;
  fs::path from_ = temp_.path() / "library";
  platform::MemoryPreferencesStore preferences_;
  storage::DataSettingsNotifier settings_{preferences_};
};

TEST_F(DataRelocationTest, AMoveStoresTheNewLocationAfterTheFilesArrive) {
  const fs::path to = temp_.path() / "elsewhere" / "peltrix";
  std::string storedDuringCopy;
  storage::MigrationHooks hooks;
  hooks.beforeVerify = [&](const fs::path&) { storedDuringCopy = settings_.value(); };

  // An empty old path stands for the stored setting.
  const storage::MigrationResult result = migrateAndUpdatePath(settings_, to.string(), "", hooks);

  ASSERT_TRUE(result.success) << result.toString();
  EXPECT_FALSE(result.switched);
  EXPECT_EQ(storedDuringCopy, from_.string());
  EXPECT_EQ(settings_.value(), to.string());
  EXPECT_EQ(preferences_.getString(storage::kDataDirPreference), to.string());
  EXPECT_EQ(filesIn(to),
            (std::set<std::string>{"peltrix.db", "crypto_header.json", "settings.enc"}));
  EXPECT_TRUE(filesIn(from_).empty());
}

TEST_F(DataRelocationTest, AFolderThatHoldsALibrarySwitchesWithoutCopying) {
  const fs::path to = temp_.path() / "other";
  fs::create_directories(to);
  writeFile(to / "peltrix.db", "the other library");

  const storage::MigrationResult result =
      migrateAndUpdatePath(settings_, to.string(), from_.string());

  ASSERT_TRUE(result.success) << result.toString();
  EXPECT_TRUE(result.switched);
  EXPECT_EQ(settings_.value(), to.string());
  EXPECT_EQ(filesIn(to), std::set<std::string>{"peltrix.db"});
  EXPECT_EQ(filesIn(from_).size(), 3u);
}

TEST_F(DataRelocationTest, WithoutAnyCurrentDirectoryNothingMoves) {
  settings_.reset();
  const storage::MigrationResult result =
      migrateAndUpdatePath(settings_, (temp_.path() / "to").string(), "");
  EXPECT_FALSE(result.success);
  EXPECT_FALSE(result.rollbackPerformed);
  EXPECT_FALSE(result.switched);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->message(), "No current data directory set");
  EXPECT_EQ(settings_.value(), "");
  EXPECT_FALSE(fs::exists(temp_.path() / "to"));
}

TEST_F(DataRelocationTest, ADestinationInsideTheDataDirectoryIsRefusedBeforeAnyCopy) {
  for (const fs::path& inside :
       {from_ / "backup", from_ / "a" / ".." / "b", fs::path(from_.string() + "/"),
        temp_.path() / "." / "library" / "sub"}) {
    const storage::MigrationResult result =
        migrateAndUpdatePath(settings_, inside.string(), from_.string());
    EXPECT_FALSE(result.success) << inside;
    ASSERT_TRUE(result.error) << inside;
    EXPECT_EQ(result.error->message(),
              "Choose a folder outside the current data directory: " + inside.string());
    EXPECT_EQ(storage::migrationErrorMessage(result.error.get()), result.error->message());
    expectSourceUntouched();
  }
  // A sibling whose name starts like the data directory is outside it.
  EXPECT_FALSE(isInsideDirectory(temp_.path() / "library2", from_));
  EXPECT_TRUE(isInsideDirectory(from_ / "x" / "y", from_));
}

TEST_F(DataRelocationTest, AReadOnlyDestinationFailsWithPermissionDenied) {
  const fs::path to = temp_.path() / "locked";
  fs::create_directories(to);
  ::chmod(to.c_str(), 0555);
  std::unique_ptr<testing::ScratchMount> readOnly;
  if (testing::canWriteInto(to)) {
    // The superuser ignores the mode bits: make the folder a read-only mount.
    readOnly = std::make_unique<testing::ScratchMount>(to, 64, true);
    if (!readOnly->mounted())
      GTEST_SKIP() << "cannot make a read-only folder: " << readOnly->reason();
  }

  const storage::MigrationResult result =
      migrateAndUpdatePath(settings_, to.string(), from_.string());

  ASSERT_FALSE(result.success);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code(), storage::MigrationErrorCode::permissionDenied);
  EXPECT_EQ(storage::migrationErrorMessage(result.error.get()),
            "Permission denied: Cannot access " + to.string());
  expectSourceUntouched();
  readOnly.reset();
  ::chmod(to.c_str(), 0755);
}

TEST_F(DataRelocationTest, AFullDiskLeavesTheSourceAndTheSettingAsTheyWere) {
  const fs::path to = temp_.path() / "small";
  // A real file system with room for the probe and the header but not the
  // database; without the privilege to mount one, the copy is failed where a
  // full disk would fail it.
  testing::ScratchMount tiny(to, 8, false);
  storage::MigrationHooks hooks;
  if (!tiny.mounted()) {
    hooks.copied = [](const std::string& name, std::uintmax_t) {
      if (name == "peltrix.db") throw std::runtime_error("write failed: No space left on device");
    };
  }

  const storage::MigrationResult result =
      migrateAndUpdatePath(settings_, to.string(), from_.string(), hooks);

  ASSERT_FALSE(result.success) << result.toString();
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code(), storage::MigrationErrorCode::diskFull);
  EXPECT_EQ(storage::migrationErrorMessage(result.error.get()),
            "Not enough disk space. Required: 19.5 KB, Available: 0 B");
  expectSourceUntouched();
  // No partial library is left for a later attempt to switch to.
  EXPECT_FALSE(fs::exists(to / "peltrix.db"));
}

// The dialog runs the file work on a worker and publishes the new location
// from the main thread afterwards. A program ended in between (closed, killed,
// crashed) must still find the library at its next start: the worker's part
// has recorded the location before it removed the originals.
TEST_F(DataRelocationTest, TheWorkersPartRecordsTheNewLocationBeforeTheOriginalsGo) {
  const fs::path to = temp_.path() / "elsewhere";
  std::set<std::string> sourceWhenRecording;
  storage::MigrationHooks hooks;
  hooks.committing = [&](const fs::path&) { sourceWhenRecording = filesIn(from_); };

  const storage::MigrationResult result =
      relocateDataDirectory(settings_, to.string(), from_.string(), hooks);

  ASSERT_TRUE(result.success) << result.toString();
  EXPECT_EQ(sourceWhenRecording,
            (std::set<std::string>{"peltrix.db", "crypto_header.json", "settings.enc"}));
  EXPECT_TRUE(filesIn(from_).empty());
  // Stored for the next start, not yet published to this run's listeners.
  EXPECT_EQ(preferences_.getString(storage::kDataDirPreference), to.string());
  EXPECT_EQ(settings_.value(), from_.string());
  storeRelocation(settings_, to.string(), result);
  EXPECT_EQ(settings_.value(), to.string());
}

// A preferences store that cannot take the new location.
class RefusingPreferencesStore : public platform::MemoryPreferencesStore {
 public:
  std::string refused;
  void setString(const std::string& key, const std::string& value) override {
    if (value == refused) throw std::runtime_error("preferences.json: No space left on device");
    MemoryPreferencesStore::setString(key, value);
  }
};

TEST_F(DataRelocationTest, ALocationThatCannotBeRecordedKeepsTheOriginalsAndRemovesTheCopies) {
  const fs::path to = temp_.path() / "elsewhere";
  RefusingPreferencesStore preferences;
  storage::DataSettingsNotifier settings(preferences);
  settings.save(from_.string());
  preferences.refused = to.string();

  const storage::MigrationResult result =
      migrateAndUpdatePath(settings, to.string(), from_.string());

  ASSERT_FALSE(result.success);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->message(),
            "Could not record the new data directory: preferences.json: No space left on device");
  EXPECT_EQ(filesIn(from_),
            (std::set<std::string>{"peltrix.db", "crypto_header.json", "settings.enc"}));
  EXPECT_TRUE(filesIn(to).empty());
  EXPECT_EQ(settings.value(), from_.string());
  EXPECT_EQ(preferences.getString(storage::kDataDirPreference), from_.string());
}

}  // namespace
}  // namespace peltrix::settings
