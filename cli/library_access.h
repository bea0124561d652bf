// Unlocking an existing library from the command line: where it is, the
// passphrase from standard input (not echoed on a terminal), the optional key
// file, and a read-only connection keyed the way the application keys it.
// Failures carry the exit status the tool ends with.
#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/sqlite.h"

namespace peltrix::cli {

// Exit statuses of the library commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitWrongCredentials = 2;
inline constexpr int kExitUsage = 64;

// A failure that ends the command: its message goes to standard error.
class CliError : public std::runtime_error {
 public:
  CliError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

struct LibraryOptions {
  // The directory given with --data-dir; otherwise the one the application
  // uses (its stored preference, else the default location).
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> keyFile;
};

// Reads --data-dir DIR and --key-file PATH (also as --opt=VALUE) from `args`;
// anything else is a usage error.
LibraryOptions parseLibraryOptions(const std::vector<std::string>& args);

// One line from `in` without its line ending. On a terminal the typed text is
// not echoed (and the terminal is restored even on Ctrl-C).
std::string readPassphrase(std::istream& in, std::ostream& prompt, bool fromTerminal);

struct UnlockedLibrary {
  std::filesystem::path dataDir;
  std::filesystem::path databaseFile;
  // Open read-only and keyed; none when the library has no database file yet.
  std::optional<storage::Connection> connection;
};

// Checks the directory, reads the passphrase (and key file), unlocks with the
// credentials header and opens the database read-only. Wrong credentials
// throw CliError with kExitWrongCredentials; every other problem kExitFailure.
// Nothing in the directory is written.
UnlockedLibrary openLibrary(const LibraryOptions& options, std::istream& in, std::ostream& err,
                            bool fromTerminal);

}  // namespace peltrix::cli
