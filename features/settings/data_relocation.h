// Moving the library to another data directory and storing the new location:
// the relocation service does the files, this stores the setting once the
// files are safely at the destination.
#pragma once

#include <filesystem>
#include <string>

#include "core/storage/data_settings_provider.h"
#include "core/storage/migration_service.h"

namespace peltrix::settings {

inline constexpr const char* kNoCurrentDataDirectory = "No current data directory set";
inline constexpr const char* kDestinationInsideDataDirectory =
    "Choose a folder outside the current data directory: ";

// Whether `candidate` is `directory` itself or lies below it, after resolving
// "." and "..", symbolic links and trailing separators of what exists.
bool isInsideDirectory(const std::filesystem::path& candidate,
                       const std::filesystem::path& directory);

// The file work of a move, safe to run on a worker: refuses a destination in
// the current data directory (the move would copy the library into itself and
// its copies would go with any later clean-up of that directory), then runs
// the relocation service. Once the copies are verified and in place, and
// before any original is removed, the new location is stored (not published:
// storeRelocation does that on the main thread), so a program ended between
// the two still finds the library at its next start. Never throws.
storage::MigrationResult relocateDataDirectory(storage::DataSettingsNotifier& dataSettings,
                                               const std::string& newPath,
                                               const std::string& oldPath,
                                               const storage::MigrationHooks& hooks = {});

// Stores `newPath` as the data-directory setting when `result` succeeded.
void storeRelocation(storage::DataSettingsNotifier& dataSettings, const std::string& newPath,
                     const storage::MigrationResult& result);

// The whole move on the calling thread. An empty `oldPath` means the stored
// setting; when that is empty too, nothing is moved and the result fails with
// kNoCurrentDataDirectory. The setting changes only when the move succeeds.
storage::MigrationResult migrateAndUpdatePath(storage::DataSettingsNotifier& dataSettings,
                                              const std::string& newPath, std::string oldPath,
                                              const storage::MigrationHooks& hooks = {});

}  // namespace peltrix::settings
