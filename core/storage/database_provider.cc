#include "core/storage/database_provider.h"

#include <string>
#include <system_error>

#include "core/crypto/master_key.h"
#include "core/platform/paths.h"
#include "core/storage/private_files.h"
#include "core/storage/storage_exceptions.h"
#include "core/util/secure_bytes.h"

namespace peltrix::storage {

namespace {

std::filesystem::path ensureDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // Owner-only from the start: the directory holds the whole library.
    try {
      createPrivateDirectories(path);
    } catch (const std::filesystem::filesystem_error& e) {
      if (!std::filesystem::is_directory(path, ec)) {
        throw DataDirectoryException(path, e.code().message());
      }
    }
  }
  if (!std::filesystem::is_directory(path, ec)) {
    throw DataDirectoryException(path, ec ? ec.message() : std::string("not a directory"));
  }
  return path;
}

}  // namespace

std::filesystem::path resolveDataDirectory(const platform::PreferencesStore& preferences) {
  return resolveDataDirectoryFrom(preferences.getString(kDataDirPreference));
}

std::filesystem::path resolveDataDirectoryFrom(const std::optional<std::string>& chosen) {
  // The default directory is created too: on a first start nothing else may
  // have made it yet, and SQLite cannot create a file in a missing folder.
  if (!chosen || chosen->empty()) {
    return ensureDirectory(platform::appSupportDirectory());
  }
  return ensureDirectory(std::filesystem::path(*chosen));
}

Connection openAppConnection(const std::filesystem::path& databaseFile) {
  std::shared_ptr<crypto::MasterKey> key = crypto::ActiveMasterKey::get();
  if (!key || key->isDestroyed()) throw DatabaseLockedException();
  std::string hex = key->hex();
  try {
    Connection connection = AppDatabase::openEncrypted(databaseFile, hex);
    util::secureWipe(hex);
    return connection;
  } catch (...) {
    util::secureWipe(hex);
    throw;
  }
}

DatabaseProvider::DatabaseProvider(const platform::PreferencesStore& preferences)
    : preferences_(preferences) {}

DatabaseProvider::~DatabaseProvider() {
  close();
}

std::shared_ptr<AppDatabase> DatabaseProvider::get() {
  if (!database_) {
    const platform::PreferencesStore* preferences = &preferences_;
    database_ = std::make_shared<AppDatabase>([preferences, gate = writeGate_] {
      // A connection opened now would be keyed for files that are being
      // replaced; it waits for the next use after the gate opens.
      gate->check();
      // Locked is checked first so a locked session neither creates the
      // data directory nor touches the file.
      if (!crypto::ActiveMasterKey::isUnlocked()) {
        throw DatabaseLockedException();
      }
      configureSqlCipher();
      std::filesystem::path directory = resolveDataDirectory(*preferences);
      return openAppConnection(directory / kDatabaseFileName);
    });
  }
  return database_;
}

void DatabaseProvider::close() {
  if (!database_) return;
  database_->close();
  database_.reset();
}

void DatabaseProvider::invalidate() {
  close();
  // Told even when nothing was open: what was read while no database could
  // be opened (the errors of a locked session) is as stale as the rest.
  generation_.set(generation_.value() + 1);
}

state::Subscription DatabaseProvider::onInvalidated(std::function<void()> listener) {
  return generation_.listen([listener = std::move(listener)](const std::uint64_t&) { listener(); });
}

}  // namespace peltrix::storage
