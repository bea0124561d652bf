/*
 * Tests the process-wide application log. initLogging(supportDir) creates supportDir/logs, prunes
 * old kiln-*.log files, and opens a file named after the start second, which begins with a startup
 * banner and a platform line. log, logUiError and flush then append lines to that file. Because
 * the logging state is shared by the whole process, every fixture test calls resetLoggingForTests
 * in TearDown. Other tests check file modes under several umasks, lines surviving a SIGKILL via a
 * child run of this same binary, and PackageInfo::fullVersion formatting.
 */
#include "core/logging/app_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "core/app_version.h"
#include "core/util/date_time.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace peltrix::logging {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// Sorting makes the result independent of the order in which the directory is listed.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> linesOf(const fs::path& file) {
  auto lines = util::split(testing::readTextFile(file), '\n');
  // A file that ends in a newline leaves an empty last piece after the split; dropping it makes
  // the count equal the number of lines written.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

class AppLogTest : public ::testing::Test {
 protected:
  // Turns logging off again, so the next test's initLogging starts from nothing rather than from
  // this test's open file.
  void TearDown() override { resetLoggingForTests(); }
  TempDir dir;
};

TEST_F(AppLogTest, KeepsNineteenNewestOldFilesAndNeverTouchesOthers) {
  const fs::path logs = dir.path() / "logs";
  std::vector<std::string> old;
  // The zero-padded days 01 to 25 make the names sort by date, so old[0] is the oldest and old[24]
  // the newest.
  for (int i = 0; i < 25; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "kiln-2020-01-%02dT10-00-00.log", i + 1);
    old.push_back(name);
    testing::writeTextFile(logs / name, "old\n");
  }
  testing::writeTextFile(logs / "notes.txt", "mine");
  // Neither file matches the lower-case kiln- prefix, so pruning must leave both in place; the
  // upper-case one shows that the match is case sensitive.
  testing::writeTextFile(logs / "Kiln-upper.log", "case matters");

  const auto path = initLogging(dir.path());
  ASSERT_TRUE(path.has_value());

  // 19 newest old files + the new one + the two foreign files.
  EXPECT_EQ(namesIn(logs).size(), 22u);
  // Of 25 old files, 25 - 19 = 6 are the oldest (days 01 to 06) and must be gone; days 07 to 25
  // remain.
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
  // The ISO-8601 time loses its fractional seconds and its colons become hyphens: "09:05:07.123"
  // gives "09-05-07".
  EXPECT_EQ(logFileNameFor("2026-03-01T09:05:07.123"), "kiln-2026-03-01T09-05-07.log");
  const auto name = logFileNameFor(util::DateTime::now().toIso8601());
  // This pre-creates the file for the current second. A start within the same second must append
  // to it rather than truncate it, so "earlier start" stays the first line.
  testing::writeTextFile(dir.path() / "logs" / name, "earlier start\n");
  const auto path = initLogging(dir.path());
  ASSERT_TRUE(path.has_value());
  // If the second changed between computing the name and calling initLogging, the new log went to
  // another file and nothing can be checked.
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
  // The count is 2 header lines, 1 line for the message without a trace, 3 for "paint failed" with
  // its two trace lines, and 1 for "blank trace", whose whitespace-only trace adds nothing.
  ASSERT_EQ(lines.size(), 2u + 1 + 3 + 1);
  EXPECT_EQ(lines[2], "[LoomError] layout overflow");
  EXPECT_EQ(lines[3], "[LoomError] paint failed");
  EXPECT_EQ(lines[4], "#0 frame");
  EXPECT_EQ(lines[6], "[LoomError] blank trace");
}

TEST_F(AppLogTest, FailureLeavesLoggingOffAndSilent) {
  // A regular file where the logs directory belongs makes creating that directory fail.
  testing::writeTextFile(dir.path() / "logs", "a file where the directory should be");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(initLogging(dir.path()).has_value());
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The failure is reported once on stderr with this prefix; afterwards log and flush must be
  // silent no-ops.
  EXPECT_TRUE(util::startsWith(err, "peltrix: log init failed: ")) << err;
  log("dropped");  // must not throw or write anywhere
  flush();
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  // Masking with 07777 also keeps the setuid, setgid and sticky bits, so any extra bit fails the
  // 0700 and 0600 checks; a failed stat returns 0, which matches neither.
  return info.st_mode & 07777;
}

// The log tells what the user did and what failed; nobody else on the machine reads it,
// whatever umask the program was started with.
TEST_F(AppLogTest, DirectoryAndFilesArePrivateUnderAnyUmask) {
  // These masks go from none to 0277, which would even remove the owner's write bit, so the
  // expected modes hold only if logging sets them explicitly.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    TempDir base;
    // A fresh application-support directory, and one left by an older build with a
    // world-readable log directory and log file.
    const fs::path fresh = base.path() / "fresh" / "app";
    const fs::path older = base.path() / "older";
    testing::writeTextFile(older / "logs" / "kiln-2020-01-01T10-00-00.log", "old\n");
    // The older directory and file are opened up to 0755 and 0644, so the checks below show that
    // initLogging tightens existing entries as well as new ones.
    fs::permissions(older / "logs", fs::perms(0755));
    fs::permissions(older / "logs" / "kiln-2020-01-01T10-00-00.log", fs::perms(0644));

    for (const fs::path& support : {fresh, older}) {
      // The umask is process wide, so it is restored right after initLogging; the test's own file
      // helpers then run under the previous mask.
      const mode_t previous = ::umask(mask);
      const auto path = initLogging(support);
      ::umask(previous);
      ASSERT_TRUE(path.has_value()) << support;
      log("a line");
      EXPECT_EQ(modeOf(support / "logs"), 0700u) << support;
      EXPECT_EQ(modeOf(*path), 0600u) << *path;
      EXPECT_EQ(linesOf(*path).back(), "a line");
      resetLoggingForTests();
    }
    // Directories the log had to create are private too.
    EXPECT_EQ(modeOf(fresh), 0700u);
    // The old file was kept by pruning, yet it is expected to drop to 0600 as well.
    EXPECT_EQ(modeOf(older / "logs" / "kiln-2020-01-01T10-00-00.log"), 0600u);
  }
}

// The child half of the test below: it logs, says so on its standard output, and waits
// to be killed. It runs only when that test starts it.
TEST(AppLogChild, DISABLED_LogsThenWaitsToBeKilled) {
  // Without the variable, a normal run that includes disabled tests skips this test instead of
  // hanging in the pause loop.
  const char* dir = std::getenv("PELTRIX_LOG_CHILD_DIR");
  if (dir == nullptr) GTEST_SKIP() << "run by LinesSurviveAKilledProcess only";
  ASSERT_TRUE(initLogging(dir).has_value());
  for (int i = 1; i <= 3; ++i) log("line " + std::to_string(i) + " before the kill");
  // std::endl flushes stdout, so the parent sees "child-ready" only after all three log calls have
  // returned.
  std::cout << "child-ready" << std::endl;
  for (;;) ::pause();
}

// A process that is killed or crashes gets no chance to write what it buffered: every
// line must be in the file by the time log() returns.
TEST_F(AppLogTest, LinesSurviveAKilledProcess) {
  // On Linux, /proc/self/exe reruns this same test binary; the flags enable disabled tests and
  // select only the child test, and the environment gives it the temporary directory.
  testing::ChildProcess child({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                               "--gtest_filter=AppLogChild.DISABLED_LogsThenWaitsToBeKilled"},
                              {{"PELTRIX_LOG_CHILD_DIR", dir.path().string()}}, dir.path());
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        // The wait also ends if the child has exited, so a child that failed early is reported by
        // the next assertion with its output, not after the timeout.
        return child.standardOutput().find("child-ready") != std::string::npos || child.ended();
      },
      std::chrono::seconds(30)))
      << child.standardOutput();
  ASSERT_FALSE(child.ended()) << child.standardOutput() << child.standardError();
  child.signal(SIGKILL);
  const auto status = child.waitForEnd(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value());
  // The child must have died from SIGKILL, so no destructor or exit handler could have written
  // anything after log returned.
  ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir.path() / "logs")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  const auto lines = linesOf(files[0]);
  // The 5 lines are the two header lines plus the three logged lines; lines[2] is the first logged
  // line and lines[4] the last.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "line 1 before the kill");
  EXPECT_EQ(lines[4], "line 3 before the kill");
}

TEST(FullVersion, CutsPreReleaseAndAppendsBuild) {
  // The cases expect the pre-release part after the first '-' to be dropped, and the build to be
  // trimmed and appended after '+' unless it is blank. They also expect " (test)" to be added when
  // the pre-release part contains "test".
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
  // The running build's own package info must give some version text.
  EXPECT_FALSE(packageInfo().fullVersion().empty());
}

}  // namespace
}  // namespace peltrix::logging
