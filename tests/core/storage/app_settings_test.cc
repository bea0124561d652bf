/*
 * Tests AppSettingsFile, which stores settings as an encrypted settings.enc under the active
 * master key and can still read an older plain settings.json. Reading prefers the encrypted file
 * and falls back to the legacy one. It returns an empty object when the session is locked, when
 * the key is wrong, or when a file is damaged, truncated, empty or not an object. Writing needs a
 * key, goes through the temporary settings.enc.tmp, and removes the legacy file.
 * migrateLegacyIfPresent encrypts a legacy object only when a key is active and no encrypted file
 * exists. The data directory is resolved again on every call.
 */
#include "core/storage/app_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "core/crypto/crypto_exceptions.h"
#include "core/crypto/master_key.h"
#include "core/crypto/secure_settings.h"
#include "support/temp_dir.h"

namespace peltrix::storage {
namespace {

namespace fs = std::filesystem;

// Key bytes count up from fill, so keyOf(0x30) and keyOf(0x31) give two different keys.
std::shared_ptr<crypto::MasterKey> keyOf(std::uint8_t fill) {
  util::SecureBytes bytes(crypto::MasterKey::kSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(fill + i);
  return std::make_shared<crypto::MasterKey>(std::move(bytes));
}

std::string readBinary(const fs::path& path) {
  return testing::readTextFile(path);
}

class AppSettingsFileTest : public ::testing::Test {
 protected:
  // The active key is global, set through static calls, so each test starts unlocked and clears it
  // for the next test.
  void SetUp() override { unlock(); }
  void TearDown() override { crypto::ActiveMasterKey::clear(); }

  void unlock() { crypto::ActiveMasterKey::set(keyOf(0x30)); }
  void lock() { crypto::ActiveMasterKey::clear(); }

  fs::path enc() const { return dir_ / "settings.enc"; }
  fs::path legacy() const { return dir_ / "settings.json"; }

  testing::TempDir dir_;
  // file_ is built after dir_ because members are initialized in declaration order.
  AppSettingsFile file_ = AppSettingsFile::inDirectory(dir_.path());
};

// some_future_key holds a nested object that nothing here interprets; it must survive reading and
// writing unchanged.
const SettingsMap kLegacyMap = {{"ai_model", "llama3"},
                                {"ai_api_key", "sk-legacy-secret"},
                                {"ai_use_map_context", false},
                                {"some_future_key", {{"kept", true}}}};

TEST_F(AppSettingsFileTest, LegacyFileIsReadThenReplacedByTheFirstWrite) {
  testing::writeTextFile(legacy(), kLegacyMap.dump(2));
  EXPECT_EQ(file_.read(), kLegacyMap);

  // The first write moves the settings into settings.enc and deletes the legacy file.
  EXPECT_TRUE(file_.write(file_.read()));
  EXPECT_TRUE(fs::exists(enc()));
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_EQ(file_.read(), kLegacyMap);
}

TEST_F(AppSettingsFileTest, WithBothFilesTheLegacyOneIsIgnored) {
  file_.write({{"theme_mode", "dark"}});
  testing::writeTextFile(legacy(), kLegacyMap.dump());
  EXPECT_EQ(file_.read(), (SettingsMap{{"theme_mode", "dark"}}));
}

TEST_F(AppSettingsFileTest, TheFileOnDiskIsEncryptedUnderTheActiveKey) {
  file_.write(kLegacyMap);
  const std::string onDisk = readBinary(enc());
  // Neither a secret value nor a key name may appear in plain text on disk.
  EXPECT_EQ(onDisk.find("sk-legacy-secret"), std::string::npos);
  EXPECT_EQ(onDisk.find("ai_model"), std::string::npos);
  const std::vector<std::uint8_t> bytes(onDisk.begin(), onDisk.end());
  EXPECT_EQ(crypto::SecureSettingsCodec::decrypt(bytes), kLegacyMap);
  EXPECT_FALSE(fs::exists(legacy()));
}

TEST_F(AppSettingsFileTest, UnreadableEncryptedFilesReadAsEmpty) {
  file_.write(kLegacyMap);
  const std::string good = readBinary(enc());

  // Locked, and under another key: both undecryptable, neither an error.
  lock();
  EXPECT_EQ(file_.read(), SettingsMap::object());
  crypto::ActiveMasterKey::set(keyOf(0x31));
  EXPECT_EQ(file_.read(), SettingsMap::object());
  unlock();
  EXPECT_EQ(file_.read(), kLegacyMap);

  std::string damaged = good;
  // One flipped bit, a 27-byte prefix and an empty file are each tried with a valid legacy file
  // beside them; the legacy file must not be used as a fallback.
  damaged[20] ^= 0x01;
  for (const std::string& content : {damaged, good.substr(0, 27), std::string()}) {
    testing::writeTextFile(enc(), content);
    testing::writeTextFile(legacy(), kLegacyMap.dump());
    EXPECT_EQ(file_.read(), SettingsMap::object());
  }

  // The next write replaces the damaged file.
  EXPECT_TRUE(file_.write({{"theme_mode", "light"}}));
  EXPECT_EQ(file_.read(), (SettingsMap{{"theme_mode", "light"}}));
}

TEST_F(AppSettingsFileTest, UnreadableLegacyFilesReadAsEmpty) {
  // Truncated JSON, an array, a string and an empty file are all rejected, because only an object
  // is accepted.
  for (const char* content : {"{\"ai_model\": ", "[1,2,3]", "\"text\"", ""}) {
    testing::writeTextFile(legacy(), content);
    EXPECT_EQ(file_.read(), SettingsMap::object()) << content;
  }
  // A directory that does not exist also reads as empty rather than throwing.
  EXPECT_EQ(AppSettingsFile::inDirectory(dir_ / "no such dir").read(), SettingsMap::object());
}

TEST_F(AppSettingsFileTest, WritingWhileLockedChangesNothing) {
  file_.write({{"theme_mode", "dark"}});
  testing::writeTextFile(legacy(), kLegacyMap.dump());
  const std::string encBefore = readBinary(enc());
  const std::string legacyBefore = readBinary(legacy());

  lock();
  // While locked, write and update return false instead of throwing.
  EXPECT_FALSE(file_.write({{"theme_mode", "light"}}));
  EXPECT_FALSE(file_.update([](SettingsMap& s) { s["theme_mode"] = "light"; }));
  EXPECT_EQ(readBinary(enc()), encBefore);
  EXPECT_EQ(readBinary(legacy()), legacyBefore);

  // Nor does it ever create a file in the clear.
  testing::TempDir empty;
  EXPECT_FALSE(AppSettingsFile::inDirectory(empty.path()).write(kLegacyMap));
  // A locked write to an empty directory leaves it empty.
  EXPECT_TRUE(fs::is_empty(empty.path()));
}

TEST_F(AppSettingsFileTest, UpdateKeepsKeysTheWriterDoesNotKnow) {
  file_.write(kLegacyMap);
  // update changes only what the callback sets; the other keys, including some_future_key, remain.
  EXPECT_TRUE(file_.update([](SettingsMap& s) { s["theme_mode"] = "dark"; }));
  SettingsMap expected = kLegacyMap;
  expected["theme_mode"] = "dark";
  EXPECT_EQ(file_.read(), expected);
}

TEST_F(AppSettingsFileTest, MigrationEncryptsTheLegacyFileOnlyWhenItShould) {
  testing::writeTextFile(legacy(), kLegacyMap.dump());
  const std::string legacyText = readBinary(legacy());

  lock();
  // Without a key, migration neither creates settings.enc nor touches the legacy file.
  file_.migrateLegacyIfPresent();
  EXPECT_FALSE(fs::exists(enc()));
  EXPECT_EQ(readBinary(legacy()), legacyText);

  // A legacy file that is not a settings object stays where it is.
  unlock();
  testing::writeTextFile(legacy(), "[\"not\", \"an object\"]");
  file_.migrateLegacyIfPresent();
  EXPECT_FALSE(fs::exists(enc()));
  EXPECT_TRUE(fs::exists(legacy()));

  // Restores the valid legacy object, which is now migrated and removed.
  testing::writeTextFile(legacy(), legacyText);
  file_.migrateLegacyIfPresent();
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_EQ(file_.read(), kLegacyMap);

  // With an encrypted file present, a legacy file is left alone.
  testing::writeTextFile(legacy(), legacyText);
  file_.migrateLegacyIfPresent();
  // Once settings.enc exists, migration leaves a new legacy file alone.
  EXPECT_TRUE(fs::exists(legacy()));
}

TEST_F(AppSettingsFileTest, AFailedMigrationLeavesTheFilesAsTheyWere) {
  testing::writeTextFile(legacy(), kLegacyMap.dump());
  const std::string legacyText = readBinary(legacy());
  // The write's temporary name is taken, so the encrypted file cannot be made.
  fs::create_directories(dir_ / "settings.enc.tmp" / "blocker");
  // A migration failure is swallowed: no exception escapes and the legacy file stays unchanged.
  EXPECT_NO_THROW(file_.migrateLegacyIfPresent());
  EXPECT_FALSE(fs::exists(enc()));
  EXPECT_EQ(readBinary(legacy()), legacyText);
}

TEST_F(AppSettingsFileTest, WriteErrorsPropagateAndKeepThePreviousFile) {
  file_.write({{"theme_mode", "dark"}});
  const std::string before = readBinary(enc());
  fs::create_directories(dir_ / "settings.enc.tmp" / "blocker");
  // Unlike migration, a direct write lets the filesystem error reach the caller.
  EXPECT_THROW(file_.write({{"theme_mode", "light"}}), fs::filesystem_error);
  EXPECT_EQ(readBinary(enc()), before);
  EXPECT_EQ(file_.read(), (SettingsMap{{"theme_mode", "dark"}}));
}

TEST_F(AppSettingsFileTest, FilesFollowTheDataDirectoryOnEveryCall) {
  testing::TempDir other;
  fs::path current = dir_.path();
  // The lambda is called on each read and write, so changing current switches which directory is
  // used.
  AppSettingsFile file([&] { return current; });
  file.write({{"ai_model", "a"}});
  current = other.path();
  EXPECT_EQ(file.read(), SettingsMap::object());
  file.write({{"ai_model", "b"}});
  EXPECT_EQ(file.read(), (SettingsMap{{"ai_model", "b"}}));
  current = dir_.path();
  EXPECT_EQ(file.read(), (SettingsMap{{"ai_model", "a"}}));

  // A directory that cannot be resolved: reading is still quiet, writing is not.
  AppSettingsFile unresolvable([]() -> fs::path { throw std::runtime_error("unmounted"); });
  EXPECT_EQ(unresolvable.read(), SettingsMap::object());
  // A resolver that throws gives an empty read, but write propagates the exception.
  EXPECT_THROW(unresolvable.write({}), std::runtime_error);
}

}  // namespace
}  // namespace peltrix::storage
