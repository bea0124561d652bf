// The screen where the user changes the application's settings, in five
// tabs: "AI", "Data", "Security", "Display", "About". The AI and Data tabs
// edit a draft that only "Save" writes; the Display tab applies and stores
// its choices at once; the Security and About tabs are placed here as made by
// their seams.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/combobox.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/notebook.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/revealer.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/switch.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/services.h"
#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "core/storage/app_settings.h"
#include "core/storage/data_settings_provider.h"
#include "features/ai_chat/ai_settings_notifier.h"
#include "features/ai_chat/ollama_client.h"
#include "features/ai_chat/ollama_provisioner.h"
#include "features/settings/ui/endpoint_reach_warning.h"
#include "features/settings/ui/migration_dialog.h"

namespace peltrix::app {
class App;
class AppContext;
}  // namespace peltrix::app

namespace peltrix::settings {

// Widgets that other parts of the application build for this screen. An empty
// factory leaves a placeholder in its place.
struct SettingsScreenSeams {
  using Factory = std::function<std::unique_ptr<Gtk::Widget>()>;
  Factory securityTab;
  Factory aboutTab;
  // The semantic index's status card above the embedding model choice; it
  // shows itself only while an indexing or ranking task has something to say.
  Factory embeddingStatusCard;
};

struct SettingsScreenDeps {
  app::App& app;
  ai::AiSettingsNotifier& aiSettings;
  storage::DataSettingsNotifier& dataSettings;
  const storage::AppSettingsFile& settingsFile;
  state::Executor& mainThread;
  // Null when no desktop dialogs are registered.
  platform::FileDialogs* fileDialogs = nullptr;
  // Clears every stored node embedding at once.
  std::function<void()> clearEmbeddings;
  std::shared_ptr<const ai::OllamaClient> ollama;
  std::shared_ptr<ai::OllamaProvisioner> provisioner;
  // The model ids of an OpenAI-compatible server; empty when unreachable.
  // Blocks: run on a worker.
  std::function<std::vector<std::string>(const ai::AiSettings&)> fetchModels;
  // The default data directory. Blocks: run on a worker.
  std::function<std::string()> defaultDataDirectory;
  // What the move dialog needs besides the setting.
  storage::DatabaseProvider& databaseProvider;
  std::function<void()> reloadSession;
  storage::MigrationHooks migrationHooks{};
};

class SettingsScreen : public Gtk::Box {
 public:
  SettingsScreen(SettingsScreenDeps deps, SettingsScreenSeams seams = {});
  ~SettingsScreen() override;

  // Validates, provisions when needed, saves and closes (see the Save button).
  void save();
  // Asks the server again for the models to choose from.
  void reloadModelList();

 private:
  class ModelColumns : public Gtk::TreeModelColumnRecord {
   public:
    ModelColumns() {
      add(id);
      add(label);
      add(size);
      add(status);
    }
    Gtk::TreeModelColumn<Glib::ustring> id;
    Gtk::TreeModelColumn<Glib::ustring> label;
    Gtk::TreeModelColumn<Glib::ustring> size;
    Gtk::TreeModelColumn<Glib::ustring> status;
  };

  Gtk::Widget* buildAiTab();
  Gtk::Widget* buildDataTab();
  Gtk::Widget* buildDisplayTab();
  Gtk::Widget* placed(const SettingsScreenSeams::Factory& factory, const std::string& name,
                      const std::string& placeholder);

  void fillAiDraft(const ai::AiSettings& settings);
  void refreshDataDirSupport();
  void refreshProviderBlocks();
  void refreshModelControl();
  void refreshModelCaption();
  void refreshInstalledState();
  void checkInstalled(const std::string& model);
  void onModelChosen();
  void setSaving(bool saving);
  bool validate();
  void saveAfterProvisioning();
  void finishSave();
  void notify(const std::string& text, unsigned seconds);
  void close();
  std::string effectiveBaseUrl() const;
  std::string draftModel() const;
  std::optional<std::int64_t> sizeOf(const std::string& model) const;

  SettingsScreenDeps deps_;
  SettingsScreenSeams seams_;
  Gtk::HeaderBar bar_;
  Gtk::Button back_;
  Gtk::Stack saveSlot_;
  Gtk::Button saveButton_;
  Gtk::Spinner saveSpinner_;
  Gtk::Notebook tabs_;

  // AI tab.
  Gtk::Box providerBox_;
  Gtk::ComboBoxText providerChoice_;
  Gtk::Revealer baseUrlBlock_;
  Gtk::Entry baseUrl_;
  Gtk::Label baseUrlSupport_;
  EndpointReachWarning reachWarning_;
  Gtk::Revealer requiresKeyBlock_;
  Gtk::Switch requiresKey_;
  Gtk::Revealer defaultUrlBlock_;
  Gtk::Label defaultUrl_;
  Gtk::Revealer apiKeyBlock_;
  Gtk::Entry apiKey_;
  Gtk::Button apiKeyVisibility_;
  Gtk::Label apiKeyError_;
  Gtk::Button reloadModels_;
  Gtk::Box fetchingBox_;
  Gtk::ProgressBar fetchingBar_;
  ModelColumns modelColumns_;
  Glib::RefPtr<Gtk::ListStore> modelStore_;
  Gtk::ComboBox modelList_;
  Gtk::Label modelCaption_;
  Gtk::Label downloadNote_;
  Gtk::Entry modelEntry_;
  Gtk::Box modelWarningBox_;
  Gtk::Label modelWarning_;
  Gtk::Label modelError_;
  Gtk::ComboBoxText embeddingModel_;
  Gtk::Button recompute_;
  Gtk::Switch useMapContext_;

  // Data tab.
  Gtk::Entry dataDir_;
  Gtk::Label dataDirSupport_;
  Gtk::Button chooseDir_;
  Gtk::Button resetDir_;

  // Draft state besides what the fields hold.
  std::string providerId_ = "ollama";
  std::string model_;
  bool customRequiresKey_ = false;
  bool apiKeyShown_ = false;
  std::string defaultDirectory_;
  std::optional<std::vector<std::string>> modelIds_;
  std::optional<std::string> modelWarningText_;
  bool fetchingModels_ = false;
  bool saving_ = false;
  bool aiLoaded_ = false;
  bool dataLoaded_ = false;
  bool fillingModels_ = false;
  std::map<std::string, bool> installed_;
  std::map<std::string, std::int64_t> installedSizes_;
  // Shared with the workers that read the installed models, which check it
  // between requests and may outlive the screen.
  std::shared_ptr<state::Generation> modelLoads_ = std::make_shared<state::Generation>();
  state::Subscription aiSubscription_;
  state::Subscription dataSubscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The deps of the screen over the application's objects.
SettingsScreenDeps settingsScreenDeps(app::AppContext& context);

// The seams as the application wires them (features/settings/ui/settings_seams.cc).
SettingsScreenSeams settingsScreenSeams(app::AppContext& context);

// Pushes the settings screen on top of the current one.
void openSettingsScreen(app::AppContext& context);

}  // namespace peltrix::settings
