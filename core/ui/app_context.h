// The application-wide objects behind the root screen, made once per process
// and passed explicitly to the screens that need them: the desktop services,
// the data-directory setting, the one database provider, the encryption
// session, the settings file, the loaded maps, the map library, the map
// screens' undo history, and the importers and exporters. When the database
// connection changes, the histories are dropped and the loaded maps read
// again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/services.h"
#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "core/storage/app_settings.h"
#include "core/storage/background_writers.h"
#include "core/storage/data_settings_provider.h"
#include "core/storage/database_provider.h"
#include "features/ai_chat/ai_settings_notifier.h"
#include "features/ai_chat/chat_notifier.h"
#include "features/embeddings/embedding_task.h"
#include "features/export/exporter_registry.h"
#include "features/library/map_library.h"
#include "features/map_view/map_loader.h"
#include "features/map_view/ui/map_view_state.h"
#include "features/security/encryption_session.h"
#include "features/update/update_service.h"
#include "parsers/parser_registry.h"

namespace peltrix::app {

class App;

class AppContext {
 public:
  struct Options {
    security::EncryptionSessionOptions session;
    // How long the loading screen waits before it offers the recovery actions.
    std::chrono::milliseconds slowLoadingHint{std::chrono::seconds(8)};
    // The update service's feed, HTTP and install settings; the current
    // version is this build's when left empty.
    update::UpdateServiceOptions updates;
  };

  // `arguments` are the command-line arguments after the program name; the
  // files among them are imported and opened once the session is unlocked.
  AppContext(App& app, std::vector<std::string> arguments, Options options);
  AppContext(App& app, std::vector<std::string> arguments);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  App& app() { return app_; }
  platform::ServiceRegistry& services();
  // Null when no desktop dialogs are registered.
  platform::FileDialogs* fileDialogs();
  state::Executor& mainThread() { return mainThread_; }
  platform::PreferencesStore& preferences() { return *preferences_; }
  storage::DataSettingsNotifier& dataSettings() { return *dataSettings_; }
  storage::DatabaseProvider& databaseProvider() { return *databaseProvider_; }
  // Imports and other work writing on a connection of their own register here,
  // so that a passphrase change can stop them first.
  storage::BackgroundWriters& backgroundWriters() { return backgroundWriters_; }
  security::EncryptionSession& session() { return *session_; }
  storage::AppSettingsFile& settingsFile() { return *settingsFile_; }
  map_view::MapDataProvider& mapData() { return *mapData_; }
  library::MapLibrary& library() { return *library_; }
  // The AI settings of the unlocked library: made, and its load started, by
  // the first call after an unlock (reloadAiSettings), so the values read are
  // always those of the settings file under the current key.
  ai::AiSettingsNotifier& aiSettings();
  // Drops the AI settings read under an earlier key and starts reading them
  // again; called each time the application is unlocked.
  void reloadAiSettings();
  // The AI chat threads, kept while the database connection stays.
  ai::ChatThreads& chatThreads();
  // The progress of semantic indexing, shown by every search bar and the settings.
  embeddings::EmbeddingTaskNotifier& embeddingTasks() { return embeddingTasks_; }
  // The one update service, made on first use; workers keep it alive while
  // they use it.
  update::UpdateService& updateService() { return *sharedUpdateService(); }
  std::shared_ptr<update::UpdateService> sharedUpdateService();
  // Command stacks and pending AI changes, kept across map screens.
  ui::MapViewState& mapViewState() { return mapViewState_; }
  // Opens the settings screen. Set where the screens are put together, so
  // that features below the settings (the chat) can offer it too; without
  // it, nothing happens.
  void setSettingsOpener(std::function<void()> opener) { settingsOpener_ = std::move(opener); }
  bool canOpenSettings() const { return static_cast<bool>(settingsOpener_); }
  void openSettings() {
    if (settingsOpener_) settingsOpener_();
  }
  const parsers::ParserRegistry& parsers() const { return parsers_; }
  const exporting::ExporterRegistry& exporters() const { return exporters_; }
  const Options& options() const { return options_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

  // The files named on the command line that have not been opened yet; each
  // is handed out once.
  std::vector<std::string> takeFilesToOpen();

 private:
  App& app_;
  std::vector<std::string> arguments_;
  std::vector<std::string> filesToOpen_;
  Options options_;
  state::MainContextExecutor mainThread_;
  storage::BackgroundWriters backgroundWriters_{mainThread_};
  std::shared_ptr<platform::PreferencesStore> preferences_;
  std::shared_ptr<platform::SecureStorage> keyring_;
  std::unique_ptr<storage::DataSettingsNotifier> dataSettings_;
  std::unique_ptr<storage::DatabaseProvider> databaseProvider_;
  std::unique_ptr<storage::AppSettingsFile> settingsFile_;
  std::unique_ptr<map_view::MapDataProvider> mapData_;
  std::unique_ptr<library::MapLibrary> library_;
  std::unique_ptr<ai::AiSettingsNotifier> aiSettings_;
  std::unique_ptr<ai::ChatThreads> chatThreads_;
  std::shared_ptr<update::UpdateService> updateService_;
  ui::MapViewState mapViewState_;
  std::function<void()> settingsOpener_;
  embeddings::EmbeddingTaskNotifier embeddingTasks_;
  parsers::ParserRegistry parsers_;
  exporting::ExporterRegistry exporters_;
  // Last: its running work hands results back to the objects above.
  std::unique_ptr<security::EncryptionSession> session_;
  // Ends first, before the objects it touches.
  state::Subscription connectionChanged_;
};

}  // namespace peltrix::app
