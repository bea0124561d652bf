// The stored data-directory setting as observable state: the text of the
// preference "data_dir", the empty text meaning the default location. It is
// kept in the desktop user's preferences store rather than the encrypted
// settings because it is needed before unlocking.
#pragma once

#include <string>

#include "core/platform/preferences.h"
#include "core/state/state_holder.h"

namespace peltrix::storage {

class DataSettingsNotifier : public state::StateHolder<std::string> {
 public:
  // Starts with the empty text, then publishes the stored value (if any).
  explicit DataSettingsNotifier(platform::PreferencesStore& preferences);

  // Publishes `path` and stores it; the empty text removes the preference.
  // The next database object opened (after the current one is discarded)
  // uses the new location.
  void save(const std::string& path);
  // save("").
  void reset();

 private:
  platform::PreferencesStore& preferences_;
};

}  // namespace peltrix::storage
