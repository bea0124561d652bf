/*
 * Turns the library options and a passphrase into an unlocked, keyed database connection for the
 * command line tool. parseLibraryOptions and splitLibraryOptions pick out --data-dir, --key-file
 * and --wait. openLibrary then resolves the directory and refuses states the application would
 * first repair (checkDirectory). Next it reads the key file and the passphrase, unlocks through a
 * KeyManager backed by a keyring that stores nothing, and opens the database read-only or
 * read-write with the hex master key. Secrets are wiped once handed on, and the process-wide
 * active master key is cleared before openLibrary returns or rethrows a database failure as
 * CliError.
 */
#include "cli/library_access.h"

#include <sqlite3.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <fstream>
#include <iterator>
#include <utility>

#include "core/crypto/key_manager.h"
#include "core/platform/paths.h"
#include "core/platform/preferences.h"
#include "core/platform/secure_storage.h"
#include "core/storage/database_provider.h"
#include "core/storage/encryption_migration.h"
#include "core/storage/storage_exceptions.h"
#include "core/util/secure_bytes.h"
#include "core/util/text.h"
#include "features/security/encryption_session.h"

namespace peltrix::cli {

namespace fs = std::filesystem;
using security::EncryptionSession;
using storage::EncryptionMigration;

namespace {

// The tool never remembers keys: unlocking reads no keyring entry.
class NoKeyring : public platform::SecureStorage {
 public:
  // read finds nothing, so unlocking never uses a remembered key; any attempt to store one fails
  // with SecureStorageException; remove has nothing to do.
  std::optional<std::string> read(const std::string&) override { return std::nullopt; }
  void write(const std::string&, const std::string&) override {
    throw platform::SecureStorageException("peltrix-cli does not use the keyring");
  }
  void remove(const std::string&) override {}
};

// Echo is switched off while the passphrase is typed; an interrupt must not
// leave the terminal silent.
struct termios savedTerminal;
// Set only after savedTerminal holds valid settings, so a signal arriving before that, or after
// the destructor, restores nothing; sig_atomic_t lets the handler read it.
volatile std::sig_atomic_t terminalSaved = 0;

// Restores the terminal, reinstalls the default action and raises the signal again, so the process
// still ends by that signal with its usual status.
extern "C" void restoreTerminalAndRaise(int signal) {
  if (terminalSaved) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class EchoOff {
 public:
  EchoOff() {
    // When standard input is not a terminal, tcgetattr fails and the object does nothing: no
    // handler is installed and the destructor returns at once.
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    terminalSaved = 1;
    // Handlers go in before echo is switched off, so there is no moment with echo off and no
    // handler to restore it.
    previousInt_ = std::signal(SIGINT, restoreTerminalAndRaise);
    previousTerm_ = std::signal(SIGTERM, restoreTerminalAndRaise);
    struct termios silent = savedTerminal;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline, so the cursor moves to the next line after Enter while the
    // typed text stays hidden.
    silent.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  ~EchoOff() {
    // The terminal is restored before the flag is cleared and before the old handlers return; a
    // signal in between finds the flag cleared and only re-raises.
    if (!terminalSaved) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    terminalSaved = 0;
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
  }
  // A copy would restore the terminal and the handlers a second time in its destructor.
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  // The handlers in place before construction; they stay SIG_DFL when construction returned early,
  // where the destructor never reads them.
  void (*previousInt_)(int) = SIG_DFL;
  void (*previousTerm_)(int) = SIG_DFL;
};

std::string quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

std::chrono::milliseconds parseWait(const std::string& text) {
  // The -1 start and the !(seconds >= 0) test also reject NaN; "inf" fails the upper bound. "1.5"
  // gives 1500 ms.
  double seconds = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0) ||
      seconds > 86400) {
    throw CliError(kExitUsage, "--wait needs a number of seconds (0 to 86400): " + text);
  }
  // Truncates toward zero: 0.0009 seconds becomes 0 ms.
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

// The directory must already hold a library in a state the application would
// open as it is.
void checkDirectory(const fs::path& dir, const EncryptionMigration& migration,
                    const crypto::KeyManager& keys) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    throw CliError(kExitFailure, "Data directory not found: " + quoted(dir));
  }
  // A rotation backup means a passphrase change stopped midway; recovery is left to the
  // application.
  if (fs::exists(migration.databaseRotationBackupPath())) {
    throw CliError(kExitFailure,
                   "A passphrase change in " + quoted(dir) +
                       " was interrupted. Start Peltrix once to restore the library, then "
                       "try again.");
  }
  const fs::path encryptTemp =
      fs::path(migration.databasePath().string() + EncryptionMigration::kEncryptTempSuffix);
  // A leftover encryption temp file beside a missing database marks an unfinished encryption.
  if (!fs::exists(migration.databasePath()) && fs::exists(encryptTemp)) {
    throw CliError(kExitFailure, "The encryption of the library in " + quoted(dir) +
                                     " was interrupted. Start Peltrix once to finish it, "
                                     "then try again.");
  }
  // Without a header, the message depends on which database is present: plaintext, encrypted, or
  // none.
  if (!keys.isInitialized()) {
    if (migration.plaintextDatabaseExists()) {
      throw CliError(kExitFailure, "The database in " + quoted(dir) +
                                       " is not encrypted yet. Open it once in Peltrix to "
                                       "create a passphrase.");
    }
    if (migration.encryptedDatabaseExists()) {
      throw CliError(kExitFailure, "The database in " + quoted(dir) +
                                       " has no credentials header (crypto_header.json), so "
                                       "it cannot be unlocked.");
    }
    throw CliError(kExitFailure, "No library in " + quoted(dir) +
                                     ": it has no credentials header (crypto_header.json).");
  }
  // A header together with a plaintext database is refused with the application's own message.
  if (migration.plaintextDatabaseExists()) {
    throw CliError(kExitFailure, EncryptionSession::kPlainDatabaseWithHeaderMessage);
  }
}

// The options accepted in both forms, "--name VALUE" and "--name=VALUE".
constexpr const char* kLibraryOptionNames[] = {"--data-dir", "--key-file", "--wait"};

std::string optionName(const std::string& arg) {
  const size_t eq = arg.find('=');
  // Splits at "=" only for arguments that start with "--": "--wait=5" gives "--wait", while "x=1"
  // comes back whole.
  return arg.starts_with("--") && eq != std::string::npos ? arg.substr(0, eq) : arg;
}

}  // namespace

bool isLibraryOption(const std::string& arg) {
  const std::string name = optionName(arg);
  for (const char* option : kLibraryOptionNames) {
    if (name == option) return true;
  }
  return false;
}

SplitArguments splitLibraryOptions(const std::vector<std::string>& args) {
  SplitArguments split;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!isLibraryOption(args[i])) {
      split.rest.push_back(args[i]);
      continue;
    }
    split.libraryOptions.push_back(args[i]);
    // A separated value goes with its option even when it looks like an option itself: in
    // "--data-dir --wait" the second argument is the directory. A trailing option without a value
    // is kept alone, and parseLibraryOptions reports it.
    if (args[i].find('=') == std::string::npos && i + 1 < args.size()) {
      split.libraryOptions.push_back(args[++i]);
    }
  }
  return split;
}

LibraryOptions parseLibraryOptions(const std::vector<std::string>& args) {
  LibraryOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::string name = optionName(arg);
    std::optional<std::string> value;
    // name differs from arg only when "=value" was split off, so value is the text after the "=",
    // possibly empty.
    if (name != arg) value = arg.substr(name.size() + 1);
    // The known-name check uses the split name, so "--wait=3" passes and "--waited=3" does not.
    if (!isLibraryOption(arg)) throw CliError(kExitUsage, "Unknown argument: " + arg);
    if (!value) {
      if (i + 1 >= args.size()) throw CliError(kExitUsage, name + " needs a value");
      value = args[++i];
    }
    // An empty value, as in "--data-dir=", is refused in both forms.
    if (value->empty()) throw CliError(kExitUsage, name + " needs a value");
    // A repeated option overwrites the earlier value.
    if (name == "--data-dir") {
      options.dataDir = fs::path(*value);
    } else if (name == "--key-file") {
      options.keyFile = fs::path(*value);
    } else {
      options.wait = parseWait(*value);
    }
  }
  return options;
}

fs::path chosenDataDirectory(const LibraryOptions& options) {
  if (options.dataDir) return *options.dataDir;
  // The application's own choice, without creating anything: a tool that
  // only reads must not leave an empty directory behind a typo.
  platform::FilePreferencesStore preferences;
  std::optional<std::string> stored = preferences.getString(storage::kDataDirPreference);
  // A stored preference that is blank after trimming counts as none; otherwise the trimmed text is
  // the path.
  if (stored && !util::trim(*stored).empty()) return fs::path(util::trim(*stored));
  return platform::appSupportDirectory();
}

std::vector<std::uint8_t> readKeyFile(const fs::path& path) {
  std::error_code ec;
  // A missing path, a directory or a device all fail here with the same "not a file" message.
  if (!fs::is_regular_file(path, ec)) {
    throw CliError(kExitFailure, "Cannot read key file " + quoted(path) + ": not a file");
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  // Only badbit is an error; reaching the end sets eofbit and failbit, which is expected.
  if (in.bad()) throw CliError(kExitFailure, "Cannot read key file " + quoted(path));
  return bytes;
}

platform::SecureStorage& toolKeyring() {
  // A function-local static, so the returned reference stays valid for the whole run.
  static NoKeyring keyring;
  return keyring;
}

CliError describeDatabaseFailure(const std::exception& error) {
  // A busy error is recognised first, whatever its type, and becomes kExitBusy; SQLite result
  // codes are compared only for a DatabaseException.
  if (storage::isBusyError(error)) {
    return CliError(kExitBusy,
                    "The library is locked by another program; nothing was changed. Try again "
                    "when it is done, or wait longer with --wait SECONDS.");
  }
  if (const auto* database = dynamic_cast<const storage::DatabaseException*>(&error)) {
    if (database->code() == SQLITE_FULL) {
      return CliError(kExitFailure, "The disk is full; nothing was changed.");
    }
    // Failures to open or write the file share one message that includes the database's own text.
    if (database->code() == SQLITE_IOERR || database->code() == SQLITE_CANTOPEN ||
        database->code() == SQLITE_READONLY) {
      return CliError(kExitFailure, std::string("Could not write the library (") + error.what() +
                                        "); nothing was changed.");
    }
  }
  // Any other error keeps its own message with kExitFailure.
  return CliError(kExitFailure, error.what());
}

std::string readPassphrase(std::istream& in, std::ostream& prompt, bool fromTerminal) {
  std::string line;
  bool gotLine = false;
  if (fromTerminal) {
    prompt << "Passphrase: " << std::flush;
    // The prompt is flushed before echo goes off; EchoOff restores the terminal when this block
    // ends, even if getline throws.
    EchoOff silent;
    gotLine = static_cast<bool>(std::getline(in, line));
  } else {
    gotLine = static_cast<bool>(std::getline(in, line));
  }
  // Fails only when nothing at all was read. A final line without a newline is still returned, and
  // an empty line gives an empty passphrase.
  if (!gotLine && line.empty()) {
    throw CliError(kExitFailure, "No passphrase on standard input");
  }
  // Only the line ending is removed: the passphrase is used exactly as typed.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

UnlockedLibrary openLibrary(const LibraryOptions& options, std::istream& in, std::ostream& err,
                            bool fromTerminal, Access access) {
  UnlockedLibrary library;
  // The order of the steps is: directory, its state check, key file, passphrase, unlock, then the
  // connection.
  library.dataDir = chosenDataDirectory(options);
  const fs::path dir = library.dataDir;
  EncryptionMigration migration(dir);
  library.databaseFile = migration.databasePath();

  // The key manager gets the directory through a lambda holding its own copy, and gets the keyring
  // that remembers nothing.
  crypto::KeyManager keys([dir] { return dir; }, toolKeyring());
  // Every refusal that needs no secret comes before the key file and the passphrase are read.
  checkDirectory(dir, migration, keys);

  std::optional<std::vector<std::uint8_t>> keyFile;
  // The key file is read before the prompt, so a bad path fails without asking for the passphrase.
  if (options.keyFile) keyFile = readKeyFile(*options.keyFile);

  std::string passphrase = readPassphrase(in, err, fromTerminal);
  crypto::UnlockResult result;
  {
    std::optional<std::span<const std::uint8_t>> keyFileBytes;
    if (keyFile) keyFileBytes = std::span<const std::uint8_t>(*keyFile);
    crypto::Credentials credentials(passphrase, keyFileBytes);
    // The caller's passphrase string and key file buffer are wiped as soon as Credentials is
    // built, before unlock runs.
    util::secureWipe(passphrase);
    if (keyFile) util::secureWipe(keyFile->data(), keyFile->size());
    result = keys.unlock(credentials);
  }

  // Only success continues. Wrong credentials exit with 2, with a hint when the header requires a
  // key file and none was given.
  switch (result.status) {
    case crypto::UnlockStatus::success:
      break;
    case crypto::UnlockStatus::wrongCredentials: {
      std::string message = "Wrong passphrase or key file";
      if (keys.requiresKeyFile() && !options.keyFile) {
        message += " (this library also needs its key file: --key-file PATH)";
      }
      throw CliError(kExitWrongCredentials, message);
    }
    // Both of these statuses are reported as a damaged header.
    case crypto::UnlockStatus::notInitialized:
    case crypto::UnlockStatus::dbError:
      throw CliError(kExitFailure, "The credentials header in " + quoted(dir) +
                                       " is damaged and cannot be used to unlock.");
  }

  // A successful unlock leaves the master key in the process-wide ActiveMasterKey; it is taken
  // from there, and the slot is cleared before returning.
  std::shared_ptr<crypto::MasterKey> key = crypto::ActiveMasterKey::get();
  // Read-only access to a library without a database file returns with no connection, and nothing
  // is created.
  if (access == Access::readOnly && !fs::exists(library.databaseFile)) {
    crypto::ActiveMasterKey::clear();
    return library;
  }
  std::string keyHex = key->hex();
  try {
    // Read-write goes through the application's own open path, with the wait as busy timeout.
    if (access == Access::readWrite) {
      library.connection =
          storage::AppDatabase::openEncrypted(library.databaseFile, keyHex, options.wait);
    } else {
      // Read-only repeats the keying steps by hand on a connection opened kReadOnly: SqlCipher
      // setup, raw key, cipher version check, busy timeout, then a first read.
      storage::configureSqlCipher();
      storage::Connection connection =
          storage::Connection::open(library.databaseFile, storage::Connection::OpenMode::kReadOnly);
      storage::applyRawKey(connection, keyHex);
      storage::checkCipherVersion(connection);
      storage::setBusyTimeout(connection, options.wait);
      // The first read: a key that verifies against the header but is not
      // the database's own fails here.
      connection.exec("SELECT count(*) FROM sqlite_master");
      library.connection = std::move(connection);
    }
  } catch (const storage::SqlCipherUnavailableException& e) {
    // On each handled failure the hex key and the active key are wiped, just as on success.
    util::secureWipe(keyHex);
    crypto::ActiveMasterKey::clear();
    throw CliError(kExitFailure, e.what());
  } catch (const storage::DatabaseException& e) {
    util::secureWipe(keyHex);
    crypto::ActiveMasterKey::clear();
    // A busy database becomes kExitBusy through describeDatabaseFailure; any other database error
    // after a good unlock carries the application's notice.
    if (storage::isBusyError(e)) throw describeDatabaseFailure(e);
    throw CliError(kExitFailure, std::string(EncryptionSession::kUnlockedButDatabaseFailedNotice) +
                                     " (" + e.what() + ")");
  }
  util::secureWipe(keyHex);
  crypto::ActiveMasterKey::clear();
  return library;
}

}  // namespace peltrix::cli
