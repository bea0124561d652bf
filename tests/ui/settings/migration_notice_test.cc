// The settings screen opened before the AI settings have been read: it fills
// its draft once they arrive and tells, once, that a stored provider which can
// no longer be chosen was moved to the local Ollama server.
#include <gtkmm/entry.h>

#include "core/state/main_thread.h"
#include "features/settings/ui/settings_screen.h"
#include "tests/ui/settings/settings_test_support.h"

namespace peltrix::uitest {
namespace {

using testing::runUntil;

TEST(SettingsScreenLoading, AProviderMovedAtLoadIsAnnouncedOnceAndFillsTheDraft) {
  SettingsHarness app;
  app::AppContext& context = app.context();
  storage::SettingsMap stored = context.settingsFile().read();
  stored["ai_provider_id"] = "lmstudio";
  stored["ai_base_url"] = "http://localhost:1234/v1";
  stored["ai_model"] = "some-local-model";
  stored["ai_use_map_context"] = false;
  ASSERT_TRUE(context.settingsFile().write(stored));

  // A notifier whose load waits in a queue until the test lets it run.
  state::QueueExecutor pending;
  ai::AiSettingsNotifier notifier(
      context.settingsFile(), context.preferences(), [] {}, pending);
  settings::SettingsScreenDeps base = settings::settingsScreenDeps(context);
  settings::SettingsScreenDeps deps{
      .app = base.app,
      .aiSettings = notifier,
      .dataSettings = base.dataSettings,
      .settingsFile = base.settingsFile,
      .mainThread = base.mainThread,
      .fileDialogs = base.fileDialogs,
      .clearEmbeddings = base.clearEmbeddings,
      .ollama = base.ollama,
      .provisioner = base.provisioner,
      .fetchModels = base.fetchModels,
      .defaultDataDirectory = base.defaultDataDirectory,
      .databaseProvider = base.databaseProvider,
      .reloadSession = base.reloadSession,
  };
  app.root().push(std::make_unique<settings::SettingsScreen>(std::move(deps)), "settings");
  ASSERT_TRUE(runUntil([&] { return app.shows("settings_screen"); }));
  // Not read yet: the defaults before loading.
  EXPECT_EQ(app.findAs<Gtk::Entry>("settings_base_url")->get_text(), "https://api.openai.com/v1");

  pending.drain();
  EXPECT_TRUE(app.waitForSnack(
      "AI provider migrated from LM Studio to Ollama — the previous option is temporarily "
      "hidden."));
  EXPECT_EQ(app.findAs<Gtk::Entry>("settings_base_url")->get_text(), "http://localhost:11434/v1");
  EXPECT_TRUE(runUntil(
      [&] { return app.labelText("settings_model_caption").rfind("qwen2.5:7b", 0) == 0; }));
  EXPECT_FALSE(app.findAs<Gtk::Switch>("settings_use_map_context")->get_active());
  // Told once: the notice is gone from the notifier.
  EXPECT_EQ(notifier.consumeMigrationNotice(), std::nullopt);
  app.root().pop();
  testing::drainEvents();
}

}  // namespace
}  // namespace peltrix::uitest
