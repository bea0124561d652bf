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
  // Stores `path` without publishing it: what a move running on a worker
  // records before it removes the originals (the main thread publishes it
  // with save() afterwards). Touches only the preferences store, so it is
  // safe off the main thread while nothing else writes the preferences.
  void persist(const std::string& path);
  // save("").
  void reset();

 private:
  platform::PreferencesStore& preferences_;
};

}  // namespace peltrix::storage
