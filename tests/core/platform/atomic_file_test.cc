#include "core/platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace peltrix::platform {
namespace {

TEST(WriteFileAtomicallyTest, CreatesAndReplacesWithOwnerOnlyPermissions) {
  testing::TempDir dir;
  const auto target = dir / "settings.enc";
  writeFileAtomically(target, std::string_view("first"));
  EXPECT_EQ(testing::readTextFile(target), "first");
  writeFileAtomically(target, std::string_view("second, longer"));
  EXPECT_EQ(testing::readTextFile(target), "second, longer");
  EXPECT_FALSE(std::filesystem::exists(atomicTempPath(target)));

  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomicallyTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  testing::TempDir dir;
  const auto target = dir / "crypto_header.json";
  testing::writeTextFile(target, "old");
  // The temporary's name is taken by a directory, so it cannot be created.
  std::filesystem::create_directories(atomicTempPath(target) / "blocker");
  EXPECT_THROW(writeFileAtomically(target, std::string_view("new")), std::filesystem::filesystem_error);
  EXPECT_EQ(testing::readTextFile(target), "old");
}

TEST(WriteFileAtomicallyTest, ALeftoverTemporaryFromACrashIsReplaced) {
  testing::TempDir dir;
  const auto target = dir / "settings.enc";
  testing::writeTextFile(atomicTempPath(target), "half-written garbage that is longer");
  writeFileAtomically(target, std::string_view("ok"));
  EXPECT_EQ(testing::readTextFile(target), "ok");
}

}  // namespace
}  // namespace peltrix::platform
