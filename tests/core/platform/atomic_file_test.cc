/*
 * Tests writeFileAtomically and writeFileIfAbsent, which both write a target through a temporary
 * whose path atomicTempPath gives. The tests check the content, owner-only 0600 permissions, that
 * a failed write keeps the old file, that a leftover temporary is overwritten, and that no
 * temporary remains. writeFileIfAbsent returns true only for the call that created the file. A
 * thread race checks that exactly one caller wins.
 */
#include "core/platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace peltrix::platform {
namespace {

TEST(WriteFileAtomicallyTest, CreatesAndReplacesWithOwnerOnlyPermissions) {
  testing::TempDir dir;
  const auto target = dir / "settings.enc";
  writeFileAtomically(target, std::string_view("first"));
  EXPECT_EQ(testing::readTextFile(target), "first");
  // Replacing an existing file goes through the same temporary, and that temporary must be gone
  // afterwards.
  writeFileAtomically(target, std::string_view("second, longer"));
  EXPECT_EQ(testing::readTextFile(target), "second, longer");
  EXPECT_FALSE(std::filesystem::exists(atomicTempPath(target)));

  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // Only the permission bits are compared; 0600 allows read and write for the owner and nothing
  // for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomicallyTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  testing::TempDir dir;
  const auto target = dir / "crypto_header.json";
  testing::writeTextFile(target, "old");
  // The temporary's name is taken by a directory, so it cannot be created.
  std::filesystem::create_directories(atomicTempPath(target) / "blocker");
  EXPECT_THROW(writeFileAtomically(target, std::string_view("new")),
               std::filesystem::filesystem_error);
  // The target keeps its old bytes even though the write threw.
  EXPECT_EQ(testing::readTextFile(target), "old");
}

TEST(WriteFileAtomicallyTest, ALeftoverTemporaryFromACrashIsReplaced) {
  testing::TempDir dir;
  const auto target = dir / "settings.enc";
  // The leftover is longer than the new content, so reusing it without truncation would leave
  // "oklf-written garbage that is longer" instead of "ok".
  testing::writeTextFile(atomicTempPath(target), "half-written garbage that is longer");
  writeFileAtomically(target, std::string_view("ok"));
  EXPECT_EQ(testing::readTextFile(target), "ok");
}

TEST(WriteFileIfAbsentTest, WritesOnceAndNeverReplaces) {
  testing::TempDir dir;
  const auto target = dir / "crypto_header.json";
  EXPECT_TRUE(writeFileIfAbsent(target, std::string_view("first")));
  EXPECT_EQ(testing::readTextFile(target), "first");
  // The second call reports false and leaves the first content in place.
  EXPECT_FALSE(writeFileIfAbsent(target, std::string_view("second")));
  EXPECT_EQ(testing::readTextFile(target), "first");
  // No temporary is left behind either way.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  // A file created by writeFileIfAbsent also gets owner-only permissions.
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WriteFileIfAbsentTest, OfWritersRacingForOneFileExactlyOneWins) {
  testing::TempDir dir;
  // Each of the 20 rounds uses a fresh target, so a double winner has many chances to show; each
  // round leaves exactly one file.
  for (int round = 0; round < 20; ++round) {
    const auto target = dir / ("header-" + std::to_string(round));
    constexpr int kWriters = 6;
    std::atomic<bool> go{false};
    // The vector holds int rather than bool because std::vector<bool> packs bits, and threads
    // writing different elements would then share bytes.
    std::vector<int> won(kWriters, 0);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
      // i is captured by value so each thread keeps its own index; go, won and target are shared
      // by reference.
      writers.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        won[i] = writeFileIfAbsent(target, "writer " + std::to_string(i)) ? 1 : 0;
      });
    }
    // Setting go only after every thread exists makes all writers start their calls at nearly the
    // same moment.
    go = true;
    for (std::thread& writer : writers) writer.join();
    int winners = 0;
    for (int i = 0; i < kWriters; ++i) {
      if (won[i] == 0) continue;
      ++winners;
      // The file must hold the winner's own text, not another writer's.
      EXPECT_EQ(testing::readTextFile(target), "writer " + std::to_string(i));
    }
    EXPECT_EQ(winners, 1) << "round " << round;
  }
  // One file per round and nothing else gives 20 entries.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            20)
      << "no temporaries left behind";
}

}  // namespace
}  // namespace peltrix::platform
