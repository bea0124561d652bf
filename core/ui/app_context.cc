#include "core/ui/app_context.h"

#include "core/app.h"
#include "core/app_version.h"
#include "core/util/text.h"

namespace peltrix::app {

namespace {

// Stands in for the OS keyring when the desktop offers none: nothing is
// remembered, and asking to remember says why.
class NoKeyring : public platform::SecureStorage {
 public:
  std::optional<std::string> read(const std::string&) override { return std::nullopt; }
  void write(const std::string&, const std::string&) override {
    throw platform::SecureStorageException("No OS keyring is available on this desktop");
  }
  void remove(const std::string&) override {}
};

// A command-line word that names a file to open: not an option.
bool isFileArgument(const std::string& argument) {
  return !argument.empty() && argument.front() != '-';
}

}  // namespace

AppContext::AppContext(App& app, std::vector<std::string> arguments)
    : AppContext(app, std::move(arguments), Options{}) {}

AppContext::AppContext(App& app, std::vector<std::string> arguments, Options options)
    : app_(app), arguments_(std::move(arguments)), options_(std::move(options)) {
  platform::ServiceRegistry& registry = app_.services();
  preferences_ = registry.preferences ? registry.preferences
                                      : std::make_shared<platform::FilePreferencesStore>();
  keyring_ = registry.secureStorage ? registry.secureStorage : std::make_shared<NoKeyring>();
  for (const std::string& argument : arguments_) {
    if (isFileArgument(argument)) filesToOpen_.push_back(argument);
  }
  dataSettings_ = std::make_unique<storage::DataSettingsNotifier>(*preferences_);
  databaseProvider_ = std::make_unique<storage::DatabaseProvider>(*preferences_);
  settingsFile_ = std::make_unique<storage::AppSettingsFile>(
      [prefs = preferences_] { return storage::resolveDataDirectory(*prefs); },
      databaseProvider_->writeGate());
  mapData_ = std::make_unique<map_view::MapDataProvider>(
      [provider = databaseProvider_.get()] { return provider->get(); });
  library_ = std::make_unique<library::MapLibrary>(
      [provider = databaseProvider_.get()] { return provider->get(); });
  // What was read or recorded through a connection that is gone (another
  // key, another directory) must not be shown or undone through the next
  // one: histories and pending AI changes are dropped, loaded maps are read
  // again when next shown.
  connectionChanged_ = databaseProvider_->onInvalidated([this] {
    mapViewState_.forgetAll();
    mapData_->markAllStale();
    if (chatThreads_) chatThreads_->clear();
  });
  session_ = std::make_unique<security::EncryptionSession>(
      security::EncryptionSession::Dependencies{mainThread_, *preferences_, *keyring_,
                                                *databaseProvider_, *dataSettings_},
      options_.session);
}

AppContext::~AppContext() {
  // The session goes first: work it still has running reports to it, not to
  // the objects below.
  session_.reset();
}

platform::ServiceRegistry& AppContext::services() {
  return app_.services();
}

platform::FileDialogs* AppContext::fileDialogs() {
  return app_.services().fileDialogs.get();
}

ai::AiSettingsNotifier& AppContext::aiSettings() {
  if (!aiSettings_) {
    aiSettings_ = std::make_unique<ai::AiSettingsNotifier>(
        *settingsFile_, *preferences_,
        [provider = databaseProvider_.get()] { provider->get()->clearAllEmbeddings(); },
        mainThread_);
  }
  return *aiSettings_;
}

void AppContext::reloadAiSettings() {
  aiSettings_.reset();
  aiSettings();
}

ai::ChatThreads& AppContext::chatThreads() {
  if (!chatThreads_) {
    chatThreads_ = std::make_unique<ai::ChatThreads>(
        [provider = databaseProvider_.get()] { return provider->get(); },
        [this] { return aiSettings().value(); }, mainThread_);
  }
  return *chatThreads_;
}

std::vector<std::string> AppContext::takeFilesToOpen() {
  return std::exchange(filesToOpen_, {});
}

std::shared_ptr<update::UpdateService> AppContext::sharedUpdateService() {
  if (!updateService_) {
    update::UpdateServiceOptions options = options_.updates;
    if (options.currentVersion.empty()) options.currentVersion = packageInfo().version;
    updateService_ = std::make_shared<update::UpdateService>(
        *settingsFile_, std::make_shared<platform::SpawnProcessRunner>(), options);
  }
  return updateService_;
}

}  // namespace peltrix::app
