// Which AI server the application talks to and how: the settings record, the
// fixed catalogue of known providers and the lookups over it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace peltrix::ai {

// The public API of the hosted OpenAI service; the default base URL before any
// settings are read.
inline constexpr const char* kOpenAiBaseUrl = "https://api.openai.com/v1";
inline constexpr const char* kDefaultModel = "gpt-4o";
inline constexpr const char* kDefaultEmbeddingModel = "local-hash-384";

// What a stored choice of a provider that can no longer be selected becomes.
inline constexpr const char* kOllamaProviderId = "ollama";
inline constexpr const char* kOllamaBaseUrl = "http://localhost:11434/v1";
inline constexpr const char* kOllamaDefaultModel = "qwen2.5:7b";

// Whether screens show the raw model reply beside the parsed one; off in this
// release.
inline constexpr bool kRawLlmVisible = false;

struct KnownAiProvider {
  std::string_view id;
  std::string_view label;
  std::string_view defaultBaseUrl;
  bool requiresApiKey = false;
  // A Material icon name.
  std::string_view icon;
};

// The catalogue, in its fixed order: Ollama, LM Studio, OpenAI, Custom.
std::span<const KnownAiProvider> knownAiProviders();

// The entry with exactly this id; "custom" when there is none.
const KnownAiProvider& providerById(std::string_view id);
// The first entry whose default base URL equals the trimmed, lower-cased URL
// (compared lower-cased); "custom" when there is none, also for an empty URL.
const KnownAiProvider& providerFromUrl(std::string_view url);
// Only Ollama can be chosen in this release.
bool isProviderUserSelectable(const KnownAiProvider& provider);
bool isProviderUserSelectable(std::string_view providerId);

struct AiSettingsChanges {
  std::optional<std::string> baseUrl{};
  std::optional<std::string> apiKey{};
  std::optional<std::string> model{};
  std::optional<bool> loaded{};
  std::optional<std::string> providerId{};
  std::optional<bool> customRequiresApiKey{};
};

struct AiSettings {
  // OpenAI-compatible base URL of the chat server.
  std::string baseUrl = kOpenAiBaseUrl;
  // Bearer key; empty when the provider needs none.
  std::string apiKey;
  std::string model = kDefaultModel;
  // Whether the chat adds the map and node context to its system prompt.
  bool useMapContext = true;
  // True once the stored values have been read (or saved).
  bool loaded = false;
  std::string providerId = "openai";
  // Only for the "custom" provider: whether a key must be given.
  bool customRequiresApiKey = false;
  // The embedding engine of semantic search.
  std::string embeddingModel = kDefaultEmbeddingModel;

  // For "custom" the record's own flag, else the provider's.
  bool requiresApiKey() const;
  // A base URL and a model, and a key when one is required (all trimmed).
  bool isConfigured() const;

  // useMapContext and embeddingModel are always carried over; a new value for
  // them means building a whole new record.
  AiSettings copyWith(const AiSettingsChanges& changes) const;

  bool operator==(const AiSettings&) const = default;
};

}  // namespace peltrix::ai
