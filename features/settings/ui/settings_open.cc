// The settings screen over the application's objects.
#include <memory>

#include "core/app.h"
#include "core/platform/process_runner.h"
#include "core/storage/database_provider.h"
#include "core/ui/app_context.h"
#include "features/ai_chat/ai_service.h"
#include "features/ai_chat/ollama_installer.h"
#include "features/settings/ui/settings_screen.h"

namespace peltrix::settings {

// Several lambdas below capture references to database, mainThread and context, so the returned
// deps must not outlive the context they came from.
SettingsScreenDeps settingsScreenDeps(app::AppContext& context) {
  storage::DatabaseProvider& database = context.databaseProvider();
  state::Executor& mainThread = context.mainThread();
  // The same client pointer goes to the screen's installed-model probes and into the provisioner,
  // so both use one client.
  auto client = std::make_shared<const ai::OllamaClient>();
  std::shared_ptr<ai::OllamaInstaller> installer = ai::OllamaInstaller::forPlatform(
      std::make_shared<platform::SpawnProcessRunner>(),
      ai::loadOllamaInstallerConfig(ai::shippedOllamaInstallerConfigFile()));
  SettingsScreenDeps deps{
      .app = context.app(),
      .aiSettings = context.aiSettings(),
      .dataSettings = context.dataSettings(),
      .settingsFile = context.settingsFile(),
      .mainThread = mainThread,
      .fileDialogs = context.fileDialogs(),
      .clearEmbeddings = [&database] { database.get()->clearAllEmbeddings(); },
      .ollama = client,
      .provisioner = std::make_shared<ai::OllamaProvisioner>(client, installer, mainThread),
      .fetchModels =
          [&mainThread](const ai::AiSettings& settings) {
            // A new AiService is built for each fetch, on whatever thread calls fetchModels; the
            // screen calls it from a worker.
            return ai::AiService(mainThread).fetchModels(settings);
          },
      .defaultDataDirectory =
          [] { return storage::resolveDataDirectoryFrom(std::nullopt).string(); },
      .databaseProvider = database,
      .reloadSession = [&context] { context.session().reload(); },
  };
  // The built deps are returned whole, and openSettingsScreen passes them straight into a new
  // screen.
  return deps;
}

void openSettingsScreen(app::AppContext& context) {
  auto screen =
      std::make_unique<SettingsScreen>(settingsScreenDeps(context), settingsScreenSeams(context));
  // The unique_ptr is moved into push, so the app holds the screen from here on and this function
  // keeps no pointer to it.
  context.app().push(std::move(screen), "settings");
}

}  // namespace peltrix::settings
