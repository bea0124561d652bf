#include "core/logging/app_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/app_version.h"
#include "core/util/date_time.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "support/temp_dir.h"

namespace peltrix::logging {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> linesOf(const fs::path& file) {
  auto lines = util::split(testing::readTextFile(file), '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

class AppLogTest : public ::testing::Test {
 protected:
  void TearDown() override { resetLoggingForTests(); }
  TempDir dir;
};

TEST_F(AppLogTest, KeepsNineteenNewestOldFilesAndNeverTouchesOthers) {
  const fs::path logs = dir.path() / "logs";
  std::vector<std::string> old;
  for (int i = 0; i < 25; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "kiln-2020-01-%02dT10-00-00.log", i + 1);
    old.push_back(name);
    testing::writeTextFile(logs / name, "old\n");
  }
  testing::writeTextFile(logs / "notes.txt", "mine");
  testing::writeTextFile(logs / "Kiln-upper.log", "case matters");

  const auto path = initLogging(dir.path());
  ASSERT_TRUE(path.has_value());

  // 19 newest old files + the new one + the two foreign files.
  EXPECT_EQ(namesIn(logs).size(), 22u);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(fs::exists(logs / old[i])) << old[i];
  for (int i = 6; i < 25; ++i) EXPECT_TRUE(fs::exists(logs / old[i])) << old[i];
  EXPECT_TRUE(fs::exists(logs / "notes.txt"));
  EXPECT_TRUE(fs::exists(logs / "Kiln-upper.log"));
}

TEST_F(AppLogTest, NewFileHasTimestampNameAndHeaderLines) {
  const auto path = initLogging(dir.path());
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(util::Regex("^kiln-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d\\.log$")
                  .matches(path->filename().string()))
      << *path;
  log("version  : Peltrix 1.0.0");
  flush();
  const auto lines = linesOf(*path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(
      util::Regex("^=== Peltrix kiln startup \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d+ ===$")
          .matches(lines[0]))
      << lines[0];
  EXPECT_TRUE(util::startsWith(lines[1], "platform : linux ")) << lines[1];
  EXPECT_EQ(lines[2], "version  : Peltrix 1.0.0");
}

TEST_F(AppLogTest, SameSecondStartAppendsToTheSameFile) {
  EXPECT_EQ(logFileNameFor("2026-03-01T09:05:07.123"), "kiln-2026-03-01T09-05-07.log");
  const auto name = logFileNameFor(util::DateTime::now().toIso8601());
  testing::writeTextFile(dir.path() / "logs" / name, "earlier start\n");
  const auto path = initLogging(dir.path());
  ASSERT_TRUE(path.has_value());
  if (path->filename() != name) GTEST_SKIP() << "the clock crossed a second boundary";
  EXPECT_EQ(linesOf(*path).front(), "earlier start");
}

TEST_F(AppLogTest, UiErrorWithoutStackTraceIsOneLine) {
  const auto path = initLogging(dir.path());
  ASSERT_TRUE(path.has_value());
  logUiError("layout overflow");
  logUiError("paint failed", "#0 frame\n#1 frame");
  logUiError("blank trace", "  \n");
  flush();
  const auto lines = linesOf(*path);
  ASSERT_EQ(lines.size(), 2u + 1 + 3 + 1);
  EXPECT_EQ(lines[2], "[LoomError] layout overflow");
  EXPECT_EQ(lines[3], "[LoomError] paint failed");
  EXPECT_EQ(lines[4], "#0 frame");
  EXPECT_EQ(lines[6], "[LoomError] blank trace");
}

TEST_F(AppLogTest, FailureLeavesLoggingOffAndSilent) {
  testing::writeTextFile(dir.path() / "logs", "a file where the directory should be");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(initLogging(dir.path()).has_value());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(util::startsWith(err, "peltrix: log init failed: ")) << err;
  log("dropped");  // must not throw or write anywhere
  flush();
}

TEST(FullVersion, CutsPreReleaseAndAppendsBuild) {
  struct Case {
    const char* version;
    const char* build;
    const char* expected;
  } cases[] = {
      {"1.4.0", "12", "1.4.0+12"},      {"1.4.0-test.3", "12", "1.4.0+12 (test)"},
      {"1.4.0", "", "1.4.0"},           {"2.0.0-beta.1", " 7 ", "2.0.0+7"},
      {"2.0.0-beta.1", "   ", "2.0.0"}, {"3.0.0-rc-test.1", "", "3.0.0 (test)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((PackageInfo{c.version, c.build}.fullVersion()), c.expected) << c.version;
  }
  EXPECT_FALSE(packageInfo().fullVersion().empty());
}

}  // namespace
}  // namespace peltrix::logging
