// peltrix-cli's library commands, run as the built program against real
// libraries in temporary directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/crypto/key_manager.h"
#include "core/crypto/master_key.h"
#include "core/storage/database.h"
#include "core/storage/encryption_migration.h"
#include "core/storage/sqlite.h"
#include "core/storage/tables.h"
#include "support/fake_secure_storage.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

extern char** environ;

namespace peltrix {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The exit code stays -1 when the program could not be started or did not exit normally, for
// example when it was killed by a signal.
struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so the file holds exactly `content` afterwards.
void writeAll(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

// Runs the built program with `input` on standard input (a file, so it is
// not a terminal) and extra environment entries.
CliRun runCli(const std::vector<std::string>& args, const std::string& input,
              const std::vector<std::string>& extraEnv = {}) {
  // The child's standard input, output and error are plain files in this temporary directory. They
  // are read back only after the child has exited.
  TempDir io;
  writeAll(io / "in", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 0 is opened read-only on the input file, so the program sees a regular file rather
  // than a terminal. Descriptors 1 and 2 are created or truncated with owner-only permissions.
  posix_spawn_file_actions_addopen(&actions, 0, (io / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, (io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // argv[0] is the built program's path from PELTRIX_CLI_PATH. The pointers pushed into argv point
  // into argStore's strings, so argStore must stay unchanged and alive until posix_spawn has run.
  std::vector<std::string> argStore = {PELTRIX_CLI_PATH};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  // Copies the inherited environment but drops any entry whose name (the part before '=') is also
  // in extraEnv. For example, an inherited XDG_DATA_HOME is replaced by the one the test gives
  // instead of appearing twice.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) {
      return entry.substr(0, entry.find('=')) == x.substr(0, x.find('='));
    });
    if (!replaced) envStore.push_back(entry);
  }
  envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  CliRun run;
  // posix_spawn reports failure through its return value. In that case ADD_FAILURE marks the test
  // failed without aborting it, and the run comes back with exit code -1 and empty output.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return run;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a normal exit gives a real status. A death by signal maps to -1, which no test expects.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readAll(io / "out");
  run.err = readAll(io / "err");
  return run;
}

// std::getline drops the '\n' but keeps any '\r'. Text ending in a newline gives no trailing empty
// element, so "a\nb\n" yields two lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Leading and trailing spaces are part of the passphrase. WrongCredentialsExitWithTwo shows that
// trimmed or padded variants are rejected, so the program must use the input line as given.
constexpr const char* kPassphrase = " two words ";

// A library as the application leaves it: header, encrypted database, maps.
class CliLibraryTest : public ::testing::Test {
 protected:
  // Each test starts from an empty library directory. createLibrary writes into it, and the
  // refusal tests remove or replace parts of it.
  void SetUp() override { fs::create_directories(dir_); }
  // Clears the process-wide active master key that createLibrary's unlock or a test may leave set,
  // so no key carries into the next test.
  void TearDown() override { crypto::ActiveMasterKey::clear(); }

  // Builds a library in dir_ with the key manager, using kPassphrase and, when given, the key
  // file's bytes as extra key material. It then stores two generated maps (12 nodes with seed 1,
  // 30 nodes with seed 2) whose titles contain a tab. It marks the second map opened so it lists
  // first, and clears the active key so the program has to unlock on its own.
  void createLibrary(std::optional<std::string> keyFile = std::nullopt) {
    std::vector<std::uint8_t> keyBytes;
    std::optional<std::span<const std::uint8_t>> keySpan;
    if (keyFile) {
      keyBytes.assign(keyFile->begin(), keyFile->end());
      keySpan = std::span<const std::uint8_t>(keyBytes);
      // The key file is written to temp_, outside the library directory, so a test must pass it
      // with --key-file.
      writeAll(temp_ / "library.key", *keyFile);
    }
    // The lambda captures dir_ by value at this moment, so a test that reassigns dir_ must do so
    // before calling createLibrary, as DefaultDirectoryIsTheApplicationsOwn does.
    crypto::KeyManager keys([dir = dir_] { return dir; }, keyring_);
    std::shared_ptr<crypto::MasterKey> key =
        keys.initialize(crypto::Credentials(kPassphrase, keySpan));
    storage::AppDatabase database(
        storage::AppDatabase::openEncrypted(dir_ / "peltrix.db", key->hex()));
    for (auto [nodes, seed] : {std::pair{12u, 1u}, std::pair{30u, 2u}}) {
      models::MindMap map = testing::generateMap(nodes, seed);
      map.title = "Map\twith tab " + std::to_string(seed);
      database.saveMindMap(map);
      // maps_ keeps each map's id and node count in creation order. The list test indexes it as
      // maps_[0] = 12 nodes and maps_[1] = 30 nodes.
      maps_.push_back({map.id, nodes});
    }
    database.markMapOpened(maps_[1].first);
    database.close();
    crypto::ActiveMasterKey::clear();
  }

  // Puts --data-dir before the command. CheckReportsVersionsAndLeavesTheFileUntouched covers the
  // other placement.
  std::vector<std::string> dirArgs(const std::string& command) const {
    return {"--data-dir", dir_.string(), command};
  }

  TempDir temp_;
  // Declared after temp_ so that temp_ is initialised first. The directory name holds a space and
  // an apostrophe and is passed as a single argv entry.
  fs::path dir_ = temp_.path() / "it's my library";
  testing::FakeSecureStorage keyring_;
  // Pairs of map id and node count, filled by createLibrary.
  std::vector<std::pair<std::string, unsigned>> maps_;
};

TEST_F(CliLibraryTest, ListShowsEveryMapWithItsNodeCount) {
  createLibrary();
  // Each output line is id, title, format and node count, separated by tabs. The title's tab comes
  // out as a space, so "Map\twith tab 2" is listed as "Map with tab 2".
  CliRun run = runCli(dirArgs("list"), std::string(kPassphrase) + "\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Most recently opened first; the tab in the title does not split the line.
  EXPECT_EQ(lines(run.out),
            (std::vector<std::string>{maps_[1].first + "\tMap with tab 2\tnative\t30",
                                      maps_[0].first + "\tMap with tab 1\tnative\t12"}));
}

TEST_F(CliLibraryTest, CheckReportsVersionsAndLeavesTheFileUntouched) {
  createLibrary();
  // A byte snapshot taken before the run, to prove that check writes nothing to the database.
  const std::string before = readAll(dir_ / "peltrix.db");
  // The options may also follow the command; a CRLF line ending is not part
  // of the passphrase.
  CliRun run = runCli({"check", "--data-dir=" + dir_.string()}, std::string(kPassphrase) + "\r\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> out = lines(run.out);
  EXPECT_NE(std::find(out.begin(), out.end(),
                      "Schema version: " + std::to_string(storage::Schema::kVersion) +
                          " (this build: " + std::to_string(storage::Schema::kVersion) + ")"),
            out.end())
      << run.out;
  EXPECT_NE(run.out.find("Cipher version: 4."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Integrity: ok"), std::string::npos) << run.out;
  EXPECT_EQ(readAll(dir_ / "peltrix.db"), before);
  // A journal file left behind would mean check opened a write transaction.
  EXPECT_FALSE(fs::exists(dir_ / "peltrix.db-journal"));
}

TEST_F(CliLibraryTest, WrongCredentialsExitWithTwo) {
  createLibrary();
  // Three passphrases that are close but wrong: with the spaces trimmed, with an extra trailing
  // space, and an empty line. Each must give exit status 2 with nothing on standard output. An
  // empty line differs from empty input, which EmptyStandardInputIsNotAPassphrase expects to end
  // with status 1.
  for (const std::string& input :
       {std::string("two words\n"), std::string(" two words  \n"), std::string("\n")}) {
    for (const char* command : {"list", "check"}) {
      CliRun run = runCli(dirArgs(command), input);
      EXPECT_EQ(run.exitCode, 2) << command << " '" << input << "'";
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "peltrix-cli: Wrong passphrase or key file\n");
    }
  }
}

TEST_F(CliLibraryTest, KeyFileLibraryNeedsTheSameKeyFileContents) {
  createLibrary(std::string("secret key file bytes"));
  const std::string input = std::string(kPassphrase) + "\n";

  // Without --key-file the unlock fails with status 2, and the message names the option the user
  // is missing.
  CliRun missing = runCli(dirArgs("list"), input);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("--key-file"), std::string::npos) << missing.err;

  writeAll(temp_ / "other.key", "other bytes");
  std::vector<std::string> wrongArgs = {"--key-file", (temp_ / "other.key").string()};
  wrongArgs.insert(wrongArgs.end(), {"--data-dir", dir_.string(), "list"});
  EXPECT_EQ(runCli(wrongArgs, input).exitCode, 2);

  // Same contents under another name.
  writeAll(temp_ / "copy.key", "secret key file bytes");
  std::vector<std::string> rightArgs = {"--key-file", (temp_ / "copy.key").string()};
  rightArgs.insert(rightArgs.end(), {"--data-dir", dir_.string(), "list"});
  CliRun right = runCli(rightArgs, input);
  EXPECT_EQ(right.exitCode, 0) << right.err;
  EXPECT_EQ(lines(right.out).size(), 2u);

  std::vector<std::string> absentArgs = {"--key-file", (temp_ / "absent.key").string()};
  absentArgs.insert(absentArgs.end(), {"--data-dir", dir_.string(), "list"});
  CliRun absent = runCli(absentArgs, input);
  // A key file that cannot be read ends with status 1, not 2, because it is an input error and not
  // a credential mismatch.
  EXPECT_EQ(absent.exitCode, 1);
  EXPECT_NE(absent.err.find("Cannot read key file"), std::string::npos) << absent.err;
}

TEST_F(CliLibraryTest, DefaultDirectoryIsTheApplicationsOwn) {
  const fs::path xdg = temp_.path() / "xdg";
  // Without --data-dir the program must find the library at XDG_DATA_HOME/app.peltrix.Peltrix. The
  // directory SetUp made under the old dir_ goes unused.
  dir_ = xdg / "app.peltrix.Peltrix";
  fs::create_directories(dir_);
  createLibrary();
  CliRun run = runCli({"list"}, std::string(kPassphrase) + "\n", {"XDG_DATA_HOME=" + xdg.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(lines(run.out).size(), 2u);
}

TEST_F(CliLibraryTest, DirectoriesThatHoldNoUsableLibraryAreRefused) {
  const std::string input = std::string(kPassphrase) + "\n";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> prepare;
    std::string expectedMessagePart;
  };
  // Each case breaks a fresh library (or leaves the directory empty) in one way. It names a
  // fragment of the message the program must print while refusing with status 1.
  const std::vector<Case> cases = {
      {"missing directory", [](const fs::path& d) { fs::remove_all(d); }, "not found"},
      {"empty directory", [](const fs::path&) {}, "No library"},
      {"plain database beside header",
       [](const fs::path& d) {
         fs::remove(d / "peltrix.db");
         storage::Connection c = storage::Connection::open(d / "peltrix.db");
         c.exec("CREATE TABLE t (x)");
       },
       "not encrypted"},
      {"encrypted database without header",
       [](const fs::path& d) { fs::remove(d / "crypto_header.json"); }, "no credentials header"},
      {"interrupted passphrase change",
       [](const fs::path& d) { fs::copy_file(d / "peltrix.db", d / "peltrix.db.rot.bak"); },
       "interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Only the empty-directory case skips createLibrary. The missing-directory case builds a
    // library and then removes the whole directory.
    if (c.name != "empty directory") createLibrary();
    c.prepare(dir_);
    // Records every file's bytes after preparation, so the loop below can check that the refusal
    // wrote nothing. The missing-directory case records nothing.
    std::vector<std::pair<fs::path, std::string>> before;
    if (fs::exists(dir_)) {
      for (const auto& entry : fs::directory_iterator(dir_)) {
        before.push_back({entry.path(), readAll(entry.path())});
      }
    }

    CliRun run = runCli(dirArgs("list"), input);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.starts_with("peltrix-cli: ")) << run.err;
    EXPECT_NE(run.err.find(c.expectedMessagePart), std::string::npos) << run.err;
    for (const auto& [path, content] : before) EXPECT_EQ(readAll(path), content) << path;
  }
}

TEST_F(CliLibraryTest, DatabaseUnderAnotherKeyIsReportedNotAsWrongPassphrase) {
  createLibrary();
  // Swaps in a database keyed with a raw key of 64 'b' characters while the credentials header
  // stays. The passphrase therefore unlocks the header, but the derived key does not open the
  // database.
  fs::remove(dir_ / "peltrix.db");
  {
    storage::Connection c = storage::Connection::open(dir_ / "peltrix.db");
    storage::applyRawKey(c, std::string(64, 'b'));
    c.exec("CREATE TABLE t (x)");
  }
  CliRun run = runCli(dirArgs("check"), std::string(kPassphrase) + "\n");
  // This mismatch is reported with status 1 and its own message, so users are not told their
  // passphrase is wrong.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Passphrase accepted, but the database could not be opened"),
            std::string::npos)
      << run.err;
}

TEST(CliUsageTest, UsageErrorsAndMissingPassphrase) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string errPart;
  };
  // Exit status 64 marks command-line misuse. Each case fails before standard input is read, so no
  // input is given.
  const std::vector<Case> cases = {
      {{}, 64, "Usage: peltrix-cli"},
      {{"frobnicate"}, 64, "unknown command: frobnicate"},
      {{"list", "--data-dir"}, 64, "--data-dir needs a value"},
      {{"list", "--verbose"}, 64, "Unknown argument: --verbose"},
  };
  for (const Case& c : cases) {
    CliRun run = runCli(c.args, "");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
  }
  // --help succeeds and prints the usage to standard output.
  CliRun help = runCli({"--help"}, "");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("list"), std::string::npos);
}

TEST_F(CliLibraryTest, EmptyStandardInputIsNotAPassphrase) {
  createLibrary();
  // Input with no line at all gives status 1 and its own message, whereas the empty line "\n"
  // counts as a wrong passphrase with status 2.
  CliRun run = runCli(dirArgs("list"), "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "peltrix-cli: No passphrase on standard input\n");
}

}  // namespace
}  // namespace peltrix
