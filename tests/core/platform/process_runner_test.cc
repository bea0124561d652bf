/*
 * Tests SpawnProcessRunner with small scripts placed on a FakePath. run must pass each argument
 * unchanged, report the exit code and both outputs, give the program no input, and throw
 * ProcessStartException when a program cannot start. exists depends on the which command.
 * startDetached returns at once and runs the program in its own session. It appends the program's
 * output to a 0600 log and refuses a log that is a symbolic link. Only which and sh are linked
 * from the real system, so the runner finds just those and the scripts each test adds.
 */
#include "core/platform/process_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/fake_path.h"
#include "support/temp_dir.h"

namespace peltrix::platform {
namespace {

using testing::FakePath;

class ProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.linkReal("which");
    fake_.linkReal("sh");
    fake_.activate();
  }

  FakePath fake_;
  SpawnProcessRunner runner_;
};

TEST_F(ProcessRunnerTest, PassesEachArgumentAsItIsWithoutAShell) {
  fake_.script("print-args", R"(for a in "$@"; do printf '[%s]\n' "$a"; done)");
  const std::string marker = (fake_.work() / "marker").string();
  // A shell would act on each of these: the substitution and separator forms would create marker,
  // * would expand, quotes would be stripped, and the empty argument would vanish.
  const std::vector<std::string> hostile = {"two words",
                                            "$(: > " + marker + ")",
                                            "; : > " + marker,
                                            "`: > " + marker + "`",
                                            "*",
                                            "'quoted' \"double\"",
                                            "",
                                            "line\nbreak"};
  std::vector<std::string> argv = {"print-args"};
  argv.insert(argv.end(), hostile.begin(), hostile.end());

  const ProcessResult result = runner_.run(argv);

  std::string expected;
  // print-args brackets each argument on its own line, so "two words" gives "[two words]\n" and
  // the empty argument gives "[]\n".
  for (const std::string& argument : hostile) expected += "[" + argument + "]\n";
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, expected);
  // marker can exist only if some argument was run as a command.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ProcessRunnerTest, ReportsTheExitCodeAndBothOutputs) {
  const struct {
    const char* body;
    int exitCode;
    const char* out;
    const char* err;
  } cases[] = {
      {"echo fine", 0, "fine\n", ""},
      {"echo partial; echo broken >&2; exit 3", 3, "partial\n", "broken\n"},
      {"exit 127", 127, "", ""},
      {"printf 'no line feed' >&2; exit 255", 255, "", "no line feed"},
      // A signal reads as the shells report it: 128 + its number.
      {"kill -TERM $$", 128 + 15, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case overwrites the same script name, so run picks up the current body.
    fake_.script("case", c.body);
    const ProcessResult result = runner_.run({"case"});
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.standardOutput, c.out);
    // Outputs are compared exactly; "no line feed" must arrive without a newline added.
    EXPECT_EQ(result.standardError, c.err);
  }
}

TEST_F(ProcessRunnerTest, ReadsLargeOutputOnBothStreamsWithoutStalling) {
  // More than any pipe buffer on each stream, written alternately: a runner
  // that drains one stream after the other would wait forever.
  fake_.script("chatty", R"(i=0
while [ $i -lt 3000 ]; do
  echo "out line $i with some padding to make it longer than a short line"
  echo "err line $i with some padding to make it longer than a short line" >&2
  i=$((i + 1))
done)");
  const ProcessResult result = runner_.run({"chatty"});
  EXPECT_EQ(result.exitCode, 0);
  // The two streams differ only in "out" versus "err", so equal sizes show that neither stream was
  // cut short.
  EXPECT_EQ(result.standardOutput.size(), result.standardError.size());
  // Each line is about 65 bytes including its newline, and there are 3000 of them, so more than
  // 180000 bytes must arrive.
  EXPECT_GT(result.standardOutput.size(), 3000u * 60);
  EXPECT_NE(result.standardOutput.find("out line 2999 "), std::string::npos);
  EXPECT_NE(result.standardError.find("err line 2999 "), std::string::npos);
}

TEST_F(ProcessRunnerTest, GivesTheProgramNoInput) {
  fake_.script("reader", R"(if read line; then echo "read: $line"; else echo "end of input"; fi)");
  // The script reaches its else branch only when read meets end of input immediately.
  EXPECT_EQ(runner_.run({"reader"}).standardOutput, "end of input\n");
}

TEST_F(ProcessRunnerTest, AProgramThatCannotStartThrows) {
  // The three failures are a name that is not on the path, a file written as plain text rather
  // than through fake_.script, and an empty argument list, which is an invalid_argument and not a
  // start failure.
  EXPECT_THROW(runner_.run({"no-such-program"}), ProcessStartException);
  testing::writeTextFile(fake_.dir() / "not-executable", "#!/bin/sh\necho hi\n");
  EXPECT_THROW(runner_.run({(fake_.dir() / "not-executable").string()}), ProcessStartException);
  EXPECT_THROW(runner_.run({}), std::invalid_argument);
}

TEST_F(ProcessRunnerTest, ExistsAsksWhich) {
  fake_.script("ollama", "exit 0");
  EXPECT_TRUE(runner_.exists("ollama"));
  EXPECT_TRUE(runner_.exists("sh"));
  EXPECT_FALSE(runner_.exists("pkexec"));
  // Without "which" nothing can be confirmed.
  fake_.remove("which");
  // ollama is still on the path, so this false answer comes only from which being gone.
  EXPECT_FALSE(runner_.exists("ollama"));
}

// Polls every 20 ms until the file exists and contains text, and returns the last content read. On
// timeout the content, possibly empty, goes to the caller, whose expectations then fail with it
// printed.
std::string waitForFileContaining(const std::filesystem::path& file, const std::string& text) {
  // A bound for a broken build, not a measurement.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string content;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(file)) {
      content = testing::readTextFile(file);
      if (content.find(text) != std::string::npos) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return content;
}

TEST_F(ProcessRunnerTest, StartDetachedReturnsAtOnceAndLogsPrivately) {
  const std::filesystem::path go = fake_.work() / "go";
  const std::filesystem::path log = fake_.work() / "serve.log";
  // The program waits for the test to let it finish: a runner that waited for
  // it would only come back after the program gave up.
  fake_.script("server", R"(read -r _ _ _ _ _ session _ < /proc/$$/stat
echo "started $1 pid=$$ session=$session"
echo "to errors" >&2
i=0
while [ ! -e ")" + go.string() +
                             R"(" ]; do
  i=$((i + 1))
  if [ $i -gt 400 ]; then echo "gave up"; exit 1; fi
  /bin/sleep 0.05
done
echo finished)");

  // startDetached must return while the script is still looping; only then does the test create go
  // and let the script print "finished".
  runner_.startDetached({"server", "serve"}, log);
  testing::writeTextFile(go, "");
  const std::string content = waitForFileContaining(log, "finished");

  // "gave up" appears only after 400 polls of 0.05 s, about 20 seconds, which means go was never
  // seen.
  EXPECT_EQ(content.find("gave up"), std::string::npos) << content;
  EXPECT_NE(content.find("started serve"), std::string::npos) << content;
  // "to errors" went to standard error, so the log receives both streams.
  EXPECT_NE(content.find("to errors"), std::string::npos) << content;
  // Its own session: the session id is its own process id.
  const size_t pid = content.find("pid=");
  const size_t session = content.find("session=");
  ASSERT_NE(pid, std::string::npos);
  ASSERT_NE(session, std::string::npos);
  // Takes the digits after "pid=" up to the space and after "session=" up to the line end. The
  // script read the session from the sixth field of /proc/$$/stat by skipping the first five
  // fields.
  EXPECT_EQ(content.substr(pid + 4, content.find(' ', pid) - pid - 4),
            content.substr(session + 8, content.find('\n', session) - session - 8));
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  // The log is created with owner-only permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ProcessRunnerTest, StartDetachedAppendsToAnExistingLog) {
  const std::filesystem::path log = fake_.work() / "serve.log";
  testing::writeTextFile(log, "earlier run\n");
  fake_.script("server", "echo second run");
  runner_.startDetached({"server"}, log);
  const std::string content = waitForFileContaining(log, "second run");
  // The earlier line comes first and the new one follows, so the log was appended to and not
  // truncated.
  EXPECT_EQ(content, "earlier run\nsecond run\n");
}

TEST_F(ProcessRunnerTest, StartDetachedRefusesALinkedLogAndAMissingProgram) {
  const std::filesystem::path victim = fake_.work() / "victim";
  testing::writeTextFile(victim, "keep me");
  const std::filesystem::path log = fake_.work() / "serve.log";
  // serve.log is a symbolic link to victim, so writing through it would change another file.
  std::filesystem::create_symlink(victim, log);
  fake_.script("server", "echo written");

  EXPECT_THROW(runner_.startDetached({"server"}, log), ProcessStartException);
  EXPECT_EQ(testing::readTextFile(victim), "keep me");

  // A program that does not exist fails in startDetached itself, not only inside the log.
  EXPECT_THROW(runner_.startDetached({"no-such-program"}, fake_.work() / "other.log"),
               ProcessStartException);
}

}  // namespace
}  // namespace peltrix::platform
