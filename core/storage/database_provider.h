// Where the data lives and how the application's one database connection is
// opened: the data directory from the preference "data_dir" (else the
// application-support directory), "peltrix.db" in it, keyed with the session's
// active master key. The provider creates the AppDatabase on first use and
// closes it when invalidated, so the next use opens the file again with the
// key and location that are current then.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/preferences.h"
#include "core/state/state_holder.h"
#include "core/storage/database.h"
#include "core/storage/sqlite.h"
#include "core/storage/write_gate.h"

namespace peltrix::storage {

inline constexpr const char* kDataDirPreference = "data_dir";
inline constexpr const char* kDatabaseFileName = "peltrix.db";

// The directory named by "data_dir", created with its missing parents, or the
// application-support directory when the preference is absent or empty.
// Throws DataDirectoryException when the directory cannot be created or the
// path names something that is not a directory.
std::filesystem::path resolveDataDirectory(const platform::PreferencesStore& preferences);
// The same for a "data_dir" value read earlier, for work that must keep using
// the directory that was current when it started.
std::filesystem::path resolveDataDirectoryFrom(const std::optional<std::string>& chosen);

// Opens `databaseFile` the way the application does: fails with
// DatabaseLockedException before the file is touched when no usable master
// key is active; then keys the connection with it, refuses a SQLite without
// encryption (SqlCipherUnavailableException), sets the busy timeout and
// foreign keys, and creates or upgrades the schema. A wrong key surfaces here
// as DatabaseException with code SQLITE_NOTADB.
Connection openAppConnection(const std::filesystem::path& databaseFile);

class DatabaseProvider {
 public:
  explicit DatabaseProvider(const platform::PreferencesStore& preferences);
  // Closes the current database, if any.
  ~DatabaseProvider();
  DatabaseProvider(const DatabaseProvider&) = delete;
  DatabaseProvider& operator=(const DatabaseProvider&) = delete;

  // The current database object, created on first use. Its file is opened by
  // its first query. Holders of an invalidated object get
  // ConnectionClosedException from it.
  std::shared_ptr<AppDatabase> get();

  // Closes the current database and forgets it, then tells the listeners.
  void invalidate();

  bool hasDatabase() const { return database_ != nullptr; }

  // While closed, the connection is not opened: the first query of a database
  // object fails with WritesSuspendedException. The settings file of the
  // application shares it.
  const std::shared_ptr<WriteGate>& writeGate() const { return writeGate_; }

  // Called after every invalidate(), with the old database already closed:
  // whatever was read or queued through it (loaded maps, undo histories) may
  // belong to another key or another directory now. A listener must not
  // use the database from inside the call, since the caller may be about to
  // change the key or the files; it marks its data stale and reads later.
  // Not called when the provider itself is destroyed.
  [[nodiscard]] state::Subscription onInvalidated(std::function<void()> listener);
  // How often the connection has been invalidated so far.
  std::uint64_t generation() const { return generation_.value(); }

 private:
  void close();

  const platform::PreferencesStore& preferences_;
  std::shared_ptr<AppDatabase> database_;
  std::shared_ptr<WriteGate> writeGate_ = std::make_shared<WriteGate>();
  state::StateHolder<std::uint64_t> generation_{0};
};

}  // namespace peltrix::storage
