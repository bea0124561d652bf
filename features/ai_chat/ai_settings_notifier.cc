/*
 * Loads AiSettings from the settings file, saves them back, and publishes them through
 * StateHolder. The constructor posts load() to the main thread; a weak pointer to alive_ skips the
 * task if the notifier is gone, and loadStarted_ turns later calls into no-ops. load() reads the
 * map, imports legacy preference keys when the file has no base URL, checks value types and builds
 * the record. It then publishes the record, or rewrites a provider that cannot be selected to
 * Ollama through save() and keeps the old id for consumeMigrationNotice.
 */
#include "features/ai_chat/ai_settings_notifier.h"

#include <array>
#include <utility>

#include "core/logging/app_log.h"

namespace peltrix::ai {
namespace {

using storage::SettingsMap;

// The keys that earlier releases kept in the preferences store, in the order
// they are imported and removed.
constexpr std::array<const char*, 4> kLegacyKeys = {storage::kAiBaseUrlKey, storage::kAiApiKeyKey,
                                                    storage::kAiModelKey,
                                                    storage::kAiUseMapContextKey};

// The preferences store holds text; a flag was stored as "true" or "false".
bool legacyFlag(const std::optional<std::string>& text, bool fallback) {
  // An absent optional equals neither literal, so a missing value gives the fallback.
  if (text == "true") return true;
  if (text == "false") return false;
  return fallback;
}

// Copies the legacy keys into `map`. Returns false when there is nothing to
// import.
bool importLegacy(SettingsMap& map, const platform::PreferencesStore& preferences) {
  // A base URL already in the file means the file is the source; nothing is read from the
  // preferences.
  if (map.contains(storage::kAiBaseUrlKey)) return false;
  const auto baseUrl = preferences.getString(storage::kAiBaseUrlKey);
  if (!baseUrl) return false;
  map[storage::kAiBaseUrlKey] = *baseUrl;
  map[storage::kAiApiKeyKey] = preferences.getString(storage::kAiApiKeyKey).value_or("");
  // Missing legacy values get the same defaults that recordFrom uses for missing file keys.
  map[storage::kAiModelKey] = preferences.getString(storage::kAiModelKey).value_or(kDefaultModel);
  map[storage::kAiUseMapContextKey] =
      legacyFlag(preferences.getString(storage::kAiUseMapContextKey), true);
  return true;
}

// The value under `key`, or `fallback` when missing or null; a value of another type
// throws (nlohmann's type_error).
template <typename T>
T valueOr(const SettingsMap& map, const char* key, T fallback) {
  const auto it = map.find(key);
  // A null value counts as missing. Type errors are caught earlier by requireType, before any
  // field is set.
  if (it == map.end() || it->is_null()) return fallback;
  return it->template get<T>();
}

void requireType(const SettingsMap& map, const char* key, bool wantString) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return;
  if (wantString ? !it->is_string() : !it->is_boolean()) {
    // Thrown before any field is read, so load() catches it and keeps the default record, not
    // loaded.
    throw std::runtime_error(std::string("the setting \"") + key + "\" has the wrong type");
  }
}

AiSettings recordFrom(const SettingsMap& map) {
  for (const char* key : {storage::kAiBaseUrlKey, storage::kAiApiKeyKey, storage::kAiModelKey,
                          storage::kAiProviderIdKey, storage::kAiEmbeddingModelKey}) {
    requireType(map, key, true);
  }
  for (const char* key : {storage::kAiUseMapContextKey, storage::kAiCustomRequiresKeyKey}) {
    requireType(map, key, false);
  }
  AiSettings settings;
  settings.baseUrl = valueOr<std::string>(map, storage::kAiBaseUrlKey, kOpenAiBaseUrl);
  settings.apiKey = valueOr<std::string>(map, storage::kAiApiKeyKey, "");
  settings.model = valueOr<std::string>(map, storage::kAiModelKey, kDefaultModel);
  settings.useMapContext = valueOr<bool>(map, storage::kAiUseMapContextKey, true);
  settings.providerId = valueOr<std::string>(map, storage::kAiProviderIdKey,
                                             std::string(providerFromUrl(settings.baseUrl).id));
  settings.customRequiresApiKey = valueOr<bool>(map, storage::kAiCustomRequiresKeyKey, false);
  settings.embeddingModel =
      valueOr<std::string>(map, storage::kAiEmbeddingModelKey, kDefaultEmbeddingModel);
  settings.loaded = true;
  return settings;
}

}  // namespace

AiSettingsNotifier::AiSettingsNotifier(const storage::AppSettingsFile& settingsFile,
                                       platform::PreferencesStore& legacyPreferences,
                                       ClearEmbeddings clearEmbeddings, state::Executor& mainThread)
    : state::StateHolder<AiSettings>(AiSettings{}),
      settingsFile_(settingsFile),
      legacyPreferences_(legacyPreferences),
      clearEmbeddings_(std::move(clearEmbeddings)) {
  mainThread.post([this, alive = std::weak_ptr<bool>(alive_)] {
    // If the notifier was destroyed before the task runs, the weak pointer has expired and `this`
    // is not touched.
    if (alive.expired()) return;
    load();
  });
}

AiSettingsNotifier::~AiSettingsNotifier() = default;

void AiSettingsNotifier::load() {
  if (loadStarted_) return;
  // Set before reading, so a failed load is not retried by a later call.
  loadStarted_ = true;
  try {
    SettingsMap map = settingsFile_.read();
    if (importLegacy(map, legacyPreferences_)) {
      // The old copies go only once the new file holds them: while locked
      // nothing is written, and they must survive until the next load.
      if (settingsFile_.write(map)) {
        for (const char* key : kLegacyKeys) legacyPreferences_.remove(key);
      }
    }
    // The record is built from the map after the import, so imported values take effect even when
    // the write above failed.
    const AiSettings stored = recordFrom(map);
    if (isProviderUserSelectable(stored.providerId)) {
      set(stored);
      return;
    }
    // For example, a stored "openai" leaves the notice "openai" and is saved with the Ollama URL,
    // no key and the default Ollama model. useMapContext and embeddingModel keep their stored
    // values.
    migrationNotice_ = stored.providerId;
    save(stored.copyWith({.baseUrl = kOllamaBaseUrl,
                          .apiKey = "",
                          .model = kOllamaDefaultModel,
                          .providerId = kOllamaProviderId,
                          .customRequiresApiKey = false}));
  } catch (const std::exception& error) {
    // After a failure the published value stays the default record with loaded false.
    logging::log(std::string("AI settings could not be loaded: ") + error.what());
  }
}

void AiSettingsNotifier::save(const AiSettings& settings) {
  // The old value is taken before set(), so the embedding check compares against what was
  // published before this save.
  const AiSettings previous = value();
  set(settings.copyWith({.loaded = true}));
  settingsFile_.update([&settings](SettingsMap& map) {
    map[storage::kAiBaseUrlKey] = settings.baseUrl;
    map[storage::kAiApiKeyKey] = settings.apiKey;
    map[storage::kAiModelKey] = settings.model;
    map[storage::kAiUseMapContextKey] = settings.useMapContext;
    map[storage::kAiProviderIdKey] = settings.providerId;
    map[storage::kAiCustomRequiresKeyKey] = settings.customRequiresApiKey;
    map[storage::kAiEmbeddingModelKey] = settings.embeddingModel;
  });
  // The embeddings are cleared only after the file update, and only when a clearer was given.
  if (previous.embeddingModel != settings.embeddingModel && clearEmbeddings_) clearEmbeddings_();
}

std::optional<std::string> AiSettingsNotifier::consumeMigrationNotice() {
  // Returns the notice and resets it to empty, so it is shown once.
  return std::exchange(migrationNotice_, std::nullopt);
}

}  // namespace peltrix::ai
