#include "core/storage/data_settings_provider.h"

#include "core/storage/database_provider.h"

namespace peltrix::storage {

DataSettingsNotifier::DataSettingsNotifier(platform::PreferencesStore& preferences)
    : state::StateHolder<std::string>(std::string()), preferences_(preferences) {
  set(preferences_.getString(kDataDirPreference).value_or(std::string()));
}

void DataSettingsNotifier::save(const std::string& path) {
  // Stored first: if the store fails, listeners are not told of a location
  // that the next start would not find.
  persist(path);
  set(path);
}

void DataSettingsNotifier::persist(const std::string& path) {
  if (path.empty()) {
    preferences_.remove(kDataDirPreference);
  } else {
    preferences_.setString(kDataDirPreference, path);
  }
}

void DataSettingsNotifier::reset() {
  save(std::string());
}

}  // namespace peltrix::storage
