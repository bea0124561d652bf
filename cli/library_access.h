// Unlocking an existing library from the command line: where it is, the
// passphrase from standard input (not echoed on a terminal), the optional key
// file, and a read-only connection keyed the way the application keys it.
// Failures carry the exit status the tool ends with.
#pragma once

#include <chrono>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/storage/sqlite.h"

namespace peltrix::platform {
class SecureStorage;
}

namespace peltrix::cli {

// Exit statuses of the library commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitWrongCredentials = 2;
// Another program holds the database locked for longer than --wait allows.
inline constexpr int kExitBusy = 3;
// No map with the id given.
inline constexpr int kExitNoSuchMap = 4;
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
  // How long to wait for a database that another program holds locked.
  std::chrono::milliseconds wait = storage::kBusyTimeout;
};

// True for the names of the options parseLibraryOptions reads (also in the
// --opt=VALUE form).
bool isLibraryOption(const std::string& arg);

// Reads --data-dir DIR, --key-file PATH and --wait SECONDS (also as
// --opt=VALUE) from `args`; anything else is a usage error.
LibraryOptions parseLibraryOptions(const std::vector<std::string>& args);

// Splits `args` into the library options with their values and the rest, in
// order.
struct SplitArguments {
  std::vector<std::string> libraryOptions;
  std::vector<std::string> rest;
};
SplitArguments splitLibraryOptions(const std::vector<std::string>& args);

// One line from `in` without its line ending. On a terminal the typed text is
// not echoed (and the terminal is restored even on Ctrl-C).
std::string readPassphrase(std::istream& in, std::ostream& prompt, bool fromTerminal);

// The data directory the options name, else the application's own choice
// (its stored preference, else the default location). Nothing is created.
std::filesystem::path chosenDataDirectory(const LibraryOptions& options);

// The keyring the tool hands to the key manager: it never remembers a key,
// so it reads no entry and refuses to write one.
platform::SecureStorage& toolKeyring();

// Reads a key file whole; CliError when it cannot be read.
std::vector<std::uint8_t> readKeyFile(const std::filesystem::path& path);

enum class Access {
  // Nothing in the directory is written.
  readOnly,
  // Opened as the application opens it: the database is created when the
  // library has none yet, and an older schema is brought up to date.
  readWrite,
};

struct UnlockedLibrary {
  std::filesystem::path dataDir;
  std::filesystem::path databaseFile;
  // Keyed; none when the library has no database file yet and it was opened
  // read-only.
  std::optional<storage::Connection> connection;
};

// Checks the directory, reads the passphrase (and key file), unlocks with the
// credentials header and opens the database. Wrong credentials throw
// CliError with kExitWrongCredentials, a database locked for longer than the
// wait kExitBusy; every other problem kExitFailure.
UnlockedLibrary openLibrary(const LibraryOptions& options, std::istream& in, std::ostream& err,
                            bool fromTerminal, Access access = Access::readOnly);

// A failure of the database while a command runs, as the line and exit
// status the tool ends with: locked, disk full, and the rest.
CliError describeDatabaseFailure(const std::exception& error);

}  // namespace peltrix::cli
