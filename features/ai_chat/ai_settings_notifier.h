// The AI settings as observable state, loaded from and saved to the encrypted
// settings file. Loading imports the keys of earlier releases from the
// preferences store once, and moves a stored provider that can no longer be
// chosen to the local Ollama server, leaving a notice to show the user once.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/platform/preferences.h"
#include "core/state/main_thread.h"
#include "core/state/state_holder.h"
#include "core/storage/app_settings.h"
#include "features/ai_chat/ai_settings.h"

namespace peltrix::ai {

class AiSettingsNotifier : public state::StateHolder<AiSettings> {
 public:
  // Clears every stored node embedding; called when the embedding model changes.
  using ClearEmbeddings = std::function<void()>;

  // Publishes the default record (not loaded) at once and queues the load on
  // `mainThread`. The settings file and the preferences store must outlive
  // the notifier.
  AiSettingsNotifier(const storage::AppSettingsFile& settingsFile,
                     platform::PreferencesStore& legacyPreferences, ClearEmbeddings clearEmbeddings,
                     state::Executor& mainThread);
  ~AiSettingsNotifier() override;

  // Publishes `settings` (marked loaded) before writing the AI keys into the
  // settings file; other keys of the file stay. When the embedding model
  // differs from the one published before, the stored embeddings are cleared
  // after the file is written, and a failure there propagates.
  void save(const AiSettings& settings);

  // The id of the provider replaced at load, once; nothing afterwards.
  std::optional<std::string> consumeMigrationNotice();

  // Runs the load now (the queued load then does nothing). A stored value of
  // the wrong type leaves the default record, not loaded.
  void load();

 private:
  const storage::AppSettingsFile& settingsFile_;
  platform::PreferencesStore& legacyPreferences_;
  ClearEmbeddings clearEmbeddings_;
  std::optional<std::string> migrationNotice_;
  bool loadStarted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace peltrix::ai
