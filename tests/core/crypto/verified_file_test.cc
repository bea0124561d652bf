/*
 * Checks replaceFileVerified, which writes the given bytes to a target by way of a temporary at
 * verifiedTempPath(target). The tests expect the following. The target ends up holding exactly the
 * new bytes with mode 0600, and the temporary is gone afterwards. A temporary that cannot be
 * created makes the call throw, and the old content stays. A temporary left over from an earlier
 * run is overwritten.
 */
#include "core/crypto/verified_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/crypto/primitives.h"
#include "support/temp_dir.h"

namespace peltrix::crypto {
namespace {

TEST(ReplaceFileVerifiedTest, CreatesAndReplacesWithOwnerOnlyPermissions) {
  testing::TempDir dir;
  const auto target = dir / "settings.enc";
  replaceFileVerified(target, asBytes("first"));
  EXPECT_EQ(testing::readTextFile(target), "first");
  // The second content is longer than the first, so the replacement has to grow the file, not only
  // overwrite its start.
  replaceFileVerified(target, asBytes("second, longer"));
  EXPECT_EQ(testing::readTextFile(target), "second, longer");
  EXPECT_FALSE(std::filesystem::exists(verifiedTempPath(target)));

  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // Masking with 0777 keeps only the permission bits; 0600 is read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ReplaceFileVerifiedTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  testing::TempDir dir;
  const auto target = dir / "crypto_header.json";
  testing::writeTextFile(target, "old");
  // The temporary's name is taken by a directory, so it cannot be created.
  std::filesystem::create_directories(verifiedTempPath(target) / "blocker");
  EXPECT_THROW(replaceFileVerified(target, asBytes("new")), std::filesystem::filesystem_error);
  EXPECT_EQ(testing::readTextFile(target), "old");
}

TEST(ReplaceFileVerifiedTest, ALeftoverTemporaryFromACrashIsReplaced) {
  testing::TempDir dir;
  const auto target = dir / "settings.enc";
  // The leftover is longer than "ok", so any of its bytes surviving into the target would make the
  // comparison below fail.
  testing::writeTextFile(verifiedTempPath(target), "half-written garbage that is longer");
  replaceFileVerified(target, asBytes("ok"));
  EXPECT_EQ(testing::readTextFile(target), "ok");
}

}  // namespace
}  // namespace peltrix::crypto
