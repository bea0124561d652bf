/*
 * Checks and runs a data-directory move. isInsideDirectory compares normalised paths element by
 * element. relocateDataDirectory rejects a destination inside the old directory, then runs the
 * migration service with a committing hook that persists the new path. migrateAndUpdatePath chains
 * that with storeRelocation on one thread.
 */
#include "features/settings/data_relocation.h"

#include <memory>
#include <system_error>

namespace peltrix::settings {

namespace fs = std::filesystem;

namespace {

// Builds a result that holds a DatabaseMigrationException with the message, plus the given
// rollback flag.
storage::MigrationResult failed(const std::string& message, bool rollbackPerformed) {
  storage::MigrationResult result;
  result.error = std::make_shared<const storage::DatabaseMigrationException>(
      storage::DatabaseMigrationException::create(message));
  result.rollbackPerformed = rollbackPerformed;
  return result;
}

fs::path normalised(const fs::path& path) {
  // Each step falls back instead of throwing: a failed absolute keeps the path as given, and a
  // failed weakly_canonical uses the lexical normal form.
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute.lexically_normal();
  // "/a/b/" and "/a/b" name the same directory.
  if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path()) {
    resolved = resolved.parent_path();
  }
  return resolved;
}

}  // namespace

bool isInsideDirectory(const fs::path& candidate, const fs::path& directory) {
  const fs::path inner = normalised(candidate);
  const fs::path outer = normalised(directory);
  // For example, "/data/lib/sub" inside "/data/lib" matches "/", "data" and "lib" and returns
  // true. "/data/library" fails at "library" against "lib", so this is not a plain text-prefix
  // test.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty element after a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  // Running out of outer elements means each of them matched, so a directory counts as inside
  // itself.
  return true;
}

storage::MigrationResult relocateDataDirectory(storage::DataSettingsNotifier& dataSettings,
                                               const std::string& newPath,
                                               const std::string& oldPath,
                                               const storage::MigrationHooks& hooks) {
  // The same text is the relocation service's own check with its own message.
  if (newPath != oldPath && isInsideDirectory(newPath, oldPath)) {
    return failed(kDestinationInsideDataDirectory + newPath, true);
  }
  storage::MigrationHooks recording = hooks;
  // The wrapper runs the caller's committing hook first, then persists newPath. It captures
  // dataSettings and newPath by reference into the local copy of the hooks.
  recording.committing = [&dataSettings, &newPath, given = hooks.committing](const fs::path& to) {
    if (given) given(to);
    dataSettings.persist(newPath);
  };
  return storage::DatabaseMigrationService::migrateDatabase(newPath, oldPath, recording);
}

void storeRelocation(storage::DataSettingsNotifier& dataSettings, const std::string& newPath,
                     const storage::MigrationResult& result) {
  if (result.success) dataSettings.save(newPath);
}

storage::MigrationResult migrateAndUpdatePath(storage::DataSettingsNotifier& dataSettings,
                                              const std::string& newPath, std::string oldPath,
                                              const storage::MigrationHooks& hooks) {
  // oldPath is taken by value so it can be filled from the stored setting here.
  if (oldPath.empty()) oldPath = dataSettings.value();
  if (oldPath.empty()) return failed(kNoCurrentDataDirectory, false);
  storage::MigrationResult result = relocateDataDirectory(dataSettings, newPath, oldPath, hooks);
  storeRelocation(dataSettings, newPath, result);
  return result;
}

}  // namespace peltrix::settings
