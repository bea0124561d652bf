#include "cli/library_access.h"

#include <termios.h>
#include <unistd.h>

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
  std::optional<std::string> read(const std::string&) override { return std::nullopt; }
  void write(const std::string&, const std::string&) override {
    throw platform::SecureStorageException("peltrix-cli does not use the keyring");
  }
  void remove(const std::string&) override {}
};

// Echo is switched off while the passphrase is typed; an interrupt must not
// leave the terminal silent.
struct termios savedTerminal;
volatile std::sig_atomic_t terminalSaved = 0;

extern "C" void restoreTerminalAndRaise(int signal) {
  if (terminalSaved) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    terminalSaved = 1;
    previousInt_ = std::signal(SIGINT, restoreTerminalAndRaise);
    previousTerm_ = std::signal(SIGTERM, restoreTerminalAndRaise);
    struct termios silent = savedTerminal;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    silent.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
  }
  ~EchoOff() {
    if (!terminalSaved) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    terminalSaved = 0;
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  void (*previousInt_)(int) = SIG_DFL;
  void (*previousTerm_)(int) = SIG_DFL;
};

std::string quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

fs::path defaultDataDirectory() {
  // The application's own choice, without creating anything: a tool that
  // only reads must not leave an empty directory behind a typo.
  platform::FilePreferencesStore preferences;
  std::optional<std::string> stored = preferences.getString(storage::kDataDirPreference);
  if (stored && !util::trim(*stored).empty()) return fs::path(util::trim(*stored));
  return platform::appSupportDirectory();
}

std::vector<std::uint8_t> readKeyFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    throw CliError(kExitFailure, "Cannot read key file " + quoted(path) + ": not a file");
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw CliError(kExitFailure, "Cannot read key file " + quoted(path));
  return bytes;
}

// The directory must already hold a library in a state the application would
// open as it is.
void checkDirectory(const fs::path& dir, const EncryptionMigration& migration,
                    const crypto::KeyManager& keys) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    throw CliError(kExitFailure, "Data directory not found: " + quoted(dir));
  }
  if (fs::exists(migration.databaseRotationBackupPath())) {
    throw CliError(kExitFailure,
                   "A passphrase change in " + quoted(dir) +
                       " was interrupted. Start Peltrix once to restore the library, then "
                       "try again.");
  }
  const fs::path encryptTemp =
      fs::path(migration.databasePath().string() + EncryptionMigration::kEncryptTempSuffix);
  if (!fs::exists(migration.databasePath()) && fs::exists(encryptTemp)) {
    throw CliError(kExitFailure, "The encryption of the library in " + quoted(dir) +
                                     " was interrupted. Start Peltrix once to finish it, "
                                     "then try again.");
  }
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
  if (migration.plaintextDatabaseExists()) {
    throw CliError(kExitFailure, EncryptionSession::kPlainDatabaseWithHeaderMessage);
  }
}

}  // namespace

LibraryOptions parseLibraryOptions(const std::vector<std::string>& args) {
  LibraryOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<fs::path>* target = nullptr;
    std::string name = arg;
    std::optional<std::string> value;
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name == "--data-dir") {
      target = &options.dataDir;
    } else if (name == "--key-file") {
      target = &options.keyFile;
    } else {
      throw CliError(kExitUsage, "Unknown argument: " + arg);
    }
    if (!value) {
      if (i + 1 >= args.size()) throw CliError(kExitUsage, name + " needs a value");
      value = args[++i];
    }
    if (value->empty()) throw CliError(kExitUsage, name + " needs a value");
    *target = fs::path(*value);
  }
  return options;
}

std::string readPassphrase(std::istream& in, std::ostream& prompt, bool fromTerminal) {
  std::string line;
  bool gotLine = false;
  if (fromTerminal) {
    prompt << "Passphrase: " << std::flush;
    EchoOff silent;
    gotLine = static_cast<bool>(std::getline(in, line));
  } else {
    gotLine = static_cast<bool>(std::getline(in, line));
  }
  if (!gotLine && line.empty()) {
    throw CliError(kExitFailure, "No passphrase on standard input");
  }
  // Only the line ending is removed: the passphrase is used exactly as typed.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

UnlockedLibrary openLibrary(const LibraryOptions& options, std::istream& in, std::ostream& err,
                            bool fromTerminal) {
  UnlockedLibrary library;
  library.dataDir = options.dataDir ? *options.dataDir : defaultDataDirectory();
  const fs::path dir = library.dataDir;
  EncryptionMigration migration(dir);
  library.databaseFile = migration.databasePath();

  NoKeyring keyring;
  crypto::KeyManager keys([dir] { return dir; }, keyring);
  checkDirectory(dir, migration, keys);

  std::optional<std::vector<std::uint8_t>> keyFile;
  if (options.keyFile) keyFile = readKeyFile(*options.keyFile);

  std::string passphrase = readPassphrase(in, err, fromTerminal);
  crypto::UnlockResult result;
  {
    std::optional<std::span<const std::uint8_t>> keyFileBytes;
    if (keyFile) keyFileBytes = std::span<const std::uint8_t>(*keyFile);
    crypto::Credentials credentials(passphrase, keyFileBytes);
    util::secureWipe(passphrase);
    if (keyFile) util::secureWipe(keyFile->data(), keyFile->size());
    result = keys.unlock(credentials);
  }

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
    case crypto::UnlockStatus::notInitialized:
    case crypto::UnlockStatus::dbError:
      throw CliError(kExitFailure, "The credentials header in " + quoted(dir) +
                                       " is damaged and cannot be used to unlock.");
  }

  std::shared_ptr<crypto::MasterKey> key = crypto::ActiveMasterKey::get();
  if (!fs::exists(library.databaseFile)) {
    crypto::ActiveMasterKey::clear();
    return library;
  }
  std::string keyHex = key->hex();
  try {
    storage::configureSqlCipher();
    storage::Connection connection =
        storage::Connection::open(library.databaseFile, storage::Connection::OpenMode::kReadOnly);
    storage::applyRawKey(connection, keyHex);
    storage::checkCipherVersion(connection);
    connection.exec("PRAGMA busy_timeout = 30000");
    // The first read: a key that verifies against the header but is not the
    // database's own fails here.
    connection.exec("SELECT count(*) FROM sqlite_master");
    library.connection = std::move(connection);
  } catch (const storage::SqlCipherUnavailableException& e) {
    util::secureWipe(keyHex);
    crypto::ActiveMasterKey::clear();
    throw CliError(kExitFailure, e.what());
  } catch (const storage::DatabaseException& e) {
    util::secureWipe(keyHex);
    crypto::ActiveMasterKey::clear();
    throw CliError(kExitFailure, std::string(EncryptionSession::kUnlockedButDatabaseFailedNotice) +
                                     " (" + e.what() + ")");
  }
  util::secureWipe(keyHex);
  crypto::ActiveMasterKey::clear();
  return library;
}

}  // namespace peltrix::cli
