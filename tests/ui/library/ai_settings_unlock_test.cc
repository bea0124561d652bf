// The AI settings follow the unlocked library: unlocking reads them from the
// settings file under the current key (moving a provider that can no longer
// be chosen to the local server, once), and a later unlock reads them afresh
// instead of keeping what was read before the lock.
#include <gtest/gtest.h>

#include "core/storage/app_settings.h"
#include "tests/ui/library/app_harness.h"

namespace peltrix::ui::testing {
namespace {

using peltrix::testing::runUntil;
using security::EncryptionPhase;

TEST(AiSettingsOnUnlock, UnlockingLoadsTheStoredSettingsAndALaterUnlockReadsThemAgain) {
  uitest::AppHarness app;
  app.createPassphrase();

  // A first start has no AI keys: the default provider cannot be chosen and
  // is moved to the local server, written to the file, and announced once.
  ai::AiSettingsNotifier* settings = &app.context().aiSettings();
  ASSERT_TRUE(runUntil([&] { return settings->value().loaded; }));
  EXPECT_EQ(settings->value().providerId, "ollama");
  EXPECT_EQ(settings->value().model, "qwen2.5:7b");
  EXPECT_EQ(settings->consumeMigrationNotice(), std::optional<std::string>("openai"));
  const storage::SettingsMap stored = app.context().settingsFile().read();
  EXPECT_EQ(stored.value("ai_provider_id", ""), "ollama");

  // Changed in the file behind the holder's back, then locked and unlocked:
  // the values shown come from the file as it is now.
  storage::SettingsMap changed = stored;
  changed["ai_model"] = "mistral:7b";
  app.context().settingsFile().write(changed);
  app.session().lock();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::needsUnlock));
  app.unlock();
  ASSERT_TRUE(app.waitForPhase(EncryptionPhase::unlocked));

  settings = &app.context().aiSettings();
  ASSERT_TRUE(runUntil([&] { return settings->value().loaded; }));
  EXPECT_EQ(settings->value().model, "mistral:7b");
  EXPECT_EQ(settings->value().providerId, "ollama");
  EXPECT_EQ(settings->consumeMigrationNotice(), std::nullopt);
}

}  // namespace
}  // namespace peltrix::ui::testing
