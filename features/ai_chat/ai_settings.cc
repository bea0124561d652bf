/*
 * Holds the fixed provider catalogue, with lookups by id and by URL, and the AiSettings methods
 * that depend on it. Both lookups fall back to the "custom" entry. customProvider relies on that
 * entry staying last in the array.
 */
#include "features/ai_chat/ai_settings.h"

#include <array>

#include "core/util/text.h"

namespace peltrix::ai {
namespace {

// Each entry gives id, label, default base URL, whether a key is required, and icon name.
constexpr std::array<KnownAiProvider, 4> kProviders{{
    {"ollama", "Ollama", "http://localhost:11434/v1", false, "memory"},
    {"lmstudio", "LM Studio", "http://localhost:1234/v1", false, "science"},
    {"openai", "OpenAI", kOpenAiBaseUrl, true, "cloud"},
    {"custom", "Custom", "", false, "tune"},
}};

const KnownAiProvider& customProvider() {
  return kProviders.back();
}

}  // namespace

std::span<const KnownAiProvider> knownAiProviders() {
  return kProviders;
}

const KnownAiProvider& providerById(std::string_view id) {
  for (const auto& provider : kProviders) {
    if (provider.id == id) return provider;
  }
  // Any unknown id, including an empty one, resolves to the custom entry.
  return customProvider();
}

const KnownAiProvider& providerFromUrl(std::string_view url) {
  const std::string wanted = util::toLowerUnicode(util::trim(url));
  if (wanted.empty()) return customProvider();
  for (const auto& provider : kProviders) {
    if (util::toLowerUnicode(provider.defaultBaseUrl) == wanted) return provider;
  }
  return customProvider();
}

bool isProviderUserSelectable(std::string_view providerId) {
  return providerId == kOllamaProviderId;
}

bool isProviderUserSelectable(const KnownAiProvider& provider) {
  return isProviderUserSelectable(provider.id);
}

bool AiSettings::requiresApiKey() const {
  // For "custom" the record's flag decides, since the catalogue's custom entry never requires a
  // key.
  if (providerId == "custom") return customRequiresApiKey;
  return providerById(providerId).requiresApiKey;
}

bool AiSettings::isConfigured() const {
  return !util::isBlank(baseUrl) && (!requiresApiKey() || !util::isBlank(apiKey)) &&
         !util::isBlank(model);
}

// Only fields that are set in `changes` replace the copied values.
AiSettings AiSettings::copyWith(const AiSettingsChanges& changes) const {
  AiSettings copy = *this;
  if (changes.baseUrl) copy.baseUrl = *changes.baseUrl;
  if (changes.apiKey) copy.apiKey = *changes.apiKey;
  if (changes.model) copy.model = *changes.model;
  if (changes.loaded) copy.loaded = *changes.loaded;
  if (changes.providerId) copy.providerId = *changes.providerId;
  if (changes.customRequiresApiKey) copy.customRequiresApiKey = *changes.customRequiresApiKey;
  return copy;
}

}  // namespace peltrix::ai
