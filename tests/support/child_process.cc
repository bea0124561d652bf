/*
 * Starts a program with posix_spawn, reading standard input from /dev/null and writing standard
 * output and error to two files under the output directory. Once a non-blocking waitpid in ended()
 * reaps the child, its wait status is kept in status_; after that, signal() and the destructor
 * leave the pid alone. waitForEnd() polls ended() through waitUntil(), and the destructor kills
 * and reaps a child that was never reaped.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace peltrix::testing {
namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::filesystem::path& outputDir)
    : out_(outputDir / "child-stdout.txt"), err_(outputDir / "child-stderr.txt") {
  // Copies every inherited entry whose name is not in `environment`, then appends the ones with a
  // value, so {HOME: "/h", LANG: nullopt} replaces HOME and drops LANG.
  std::vector<std::string> env;
  for (char** item = environ; *item != nullptr; ++item) {
    const std::string entry = *item;
    const std::string name = entry.substr(0, entry.find('='));
    if (environment.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : environment) {
    if (value) env.push_back(name + "=" + *value);
  }
  // These char* arrays point into `env` and `argv`, which must stay unchanged until posix_spawn
  // returns.
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child starts with every signal at its default, whatever the test runner set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // args[0] is taken as a path with no PATH search; on failure pid_ stays -1 and started() is
  // false.
  if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data()) == 0) pid_ = pid;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  // Acts only on a started child that has not been reaped, since a reaped pid may already belong
  // to another process.
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void ChildProcess::signal(int number) const {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

bool ChildProcess::ended() {
  if (status_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  // waitpid returns 0 while the child runs; the raw wait status is stored only once it returns
  // this pid.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return status_.has_value();
}

std::optional<int> ChildProcess::waitForEnd(std::chrono::milliseconds limit) {
  waitUntil([this] { return ended(); }, limit);
  return status_;
}

std::string ChildProcess::standardOutput() const {
  return slurp(out_);
}

std::string ChildProcess::standardError() const {
  return slurp(err_);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace peltrix::testing
