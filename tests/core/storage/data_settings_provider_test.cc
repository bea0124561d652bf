/*
 * Checks that DataSettingsNotifier loads the data-directory preference from a preferences store,
 * writes it back on save, and removes it on reset. Each new value is published to listeners, and
 * an absent preference reads as an empty string.
 */
#include "core/storage/data_settings_provider.h"

#include <gtest/gtest.h>

#include "core/platform/preferences.h"
#include "core/storage/database_provider.h"

namespace peltrix::storage {
namespace {

TEST(DataSettingsNotifierTest, LoadsSavesAndResetsTheStoredDirectory) {
  platform::MemoryPreferencesStore preferences;
  EXPECT_EQ(DataSettingsNotifier(preferences).value(), "");

  preferences.setString(kDataDirPreference, "/srv/maps");
  DataSettingsNotifier notifier(preferences);
  EXPECT_EQ(notifier.value(), "/srv/maps");

  std::vector<std::string> published;
  // This listen call does not deliver the current value, so the loaded "/srv/maps" is never
  // published; only save and reset are.
  auto subscription = notifier.listen([&](const std::string& v) { published.push_back(v); });

  notifier.save("/home/u/elsewhere");
  EXPECT_EQ(preferences.getString(kDataDirPreference), "/home/u/elsewhere");

  notifier.reset();
  // reset removes the key rather than storing an empty string.
  EXPECT_FALSE(preferences.getString(kDataDirPreference).has_value());
  EXPECT_EQ(notifier.value(), "");
  EXPECT_EQ(published, (std::vector<std::string>{"/home/u/elsewhere", ""}));
}

}  // namespace
}  // namespace peltrix::storage
