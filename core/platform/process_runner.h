// Running external programs. A program is always run from an argument vector,
// never through a shell line, so no argument is ever read as shell syntax.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace peltrix::platform {

struct ProcessResult {
  // The exit status; 128 + the signal number when a signal ended the program.
  int exitCode = -1;
  std::string standardOutput;
  std::string standardError;
};

// The program could not be started at all (not found, not executable, no
// resources); its message says which program and why.
class ProcessStartException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Runs argv[0] (looked up on PATH when it has no "/") with the other
  // elements as its arguments, standard input from /dev/null, and waits for it
  // to end. Blocks: call it on a worker. Throws ProcessStartException when the
  // program cannot be started; std::invalid_argument for an empty vector.
  virtual ProcessResult run(const std::vector<std::string>& argv) = 0;

  // Starts argv detached from this process (its own session, reaped by the
  // system, not waited for), its output and errors appended to `logFile`,
  // which is created owner-only when missing and must not be a symbolic link.
  // Throws ProcessStartException when the log cannot be opened or the program
  // cannot be started.
  virtual void startDetached(const std::vector<std::string>& argv,
                             const std::filesystem::path& logFile) = 0;

  // Whether a program of that name is on PATH: "which" with the name exits
  // with 0. False when it does not, or when "which" cannot be run.
  bool exists(const std::string& name);
};

// The real runner, on GLib's process spawning.
class SpawnProcessRunner : public ProcessRunner {
 public:
  ProcessResult run(const std::vector<std::string>& argv) override;
  void startDetached(const std::vector<std::string>& argv,
                     const std::filesystem::path& logFile) override;
};

}  // namespace peltrix::platform
