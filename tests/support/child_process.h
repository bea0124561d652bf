// A program that a test starts as a real child process: its standard output and error
// go to files the test can read while it runs; the test signals it and waits for its
// end. A child still running when the object goes is killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace peltrix::testing {

class ChildProcess {
 public:
  // Starts `argv` (argv[0] is the program's path) with the test's environment changed by
  // `environment` (a name mapped to nullopt is removed). Output goes under `outputDir`.
  ChildProcess(std::vector<std::string> argv,
               const std::map<std::string, std::optional<std::string>>& environment,
               const std::filesystem::path& outputDir);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int number) const;
  // Whether it has ended (reaping it if so).
  bool ended();
  // Waits until it ends, at most `limit` (a guard against a hang, not a measure);
  // returns its wait status, or nullopt if it was still running.
  std::optional<int> waitForEnd(std::chrono::milliseconds limit);
  // The wait status once ended.
  std::optional<int> status() const { return status_; }
  std::string standardOutput() const;
  std::string standardError() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

// Polls `condition` every few milliseconds until it holds or `limit` passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace peltrix::testing
