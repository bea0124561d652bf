/*
 * Turns the text of an AI settings draft into the values to store and the messages to show under
 * its fields. Provider rules decide which typed fields count: only "custom" and the Ollama
 * provider keep a typed base URL, and a key is kept only when the provider, or for "custom" the
 * user's choice, needs one. Every field is trimmed before it is stored or checked. Each validator
 * returns no value when its field passes.
 */
#include "features/settings/settings_form.h"

#include <glib.h>

#include <cmath>
#include <cstdio>

#include "core/util/text.h"
#include "features/ai_chat/ai_settings.h"
#include "features/ai_chat/models/curated_model.h"

namespace peltrix::settings {

namespace {

bool ownsBaseUrl(std::string_view providerId) {
  return providerId == "custom" || providerId == ai::kOllamaProviderId;
}

std::string trimmed(std::string_view text) {
  return util::trim(text);
}

}  // namespace

std::string effectiveBaseUrl(std::string_view providerId, std::string_view baseUrlText) {
  if (ownsBaseUrl(providerId)) return trimmed(baseUrlText);
  return std::string(ai::providerById(providerId).defaultBaseUrl);
}

std::string effectiveApiKey(std::string_view providerId, std::string_view apiKeyText,
                            bool customRequiresApiKey) {
  const bool needsKey =
      providerId == "custom" ? customRequiresApiKey : ai::providerById(providerId).requiresApiKey;
  return needsKey ? trimmed(apiKeyText) : std::string();
}

std::optional<std::string> validateBaseUrl(std::string_view text) {
  const std::string value = trimmed(text);
  if (value.empty()) return std::string(kRequired);
  char* scheme = g_uri_parse_scheme(value.c_str());
  const bool hasScheme = scheme != nullptr;
  // The scheme string returned by GLib is freed before either branch returns, so neither result
  // leaks it.
  g_free(scheme);
  if (!hasScheme) return std::string(kEnterValidUrl);
  return std::nullopt;
}

std::optional<std::string> validateApiKey(std::string_view providerId, std::string_view text) {
  const ai::KnownAiProvider& provider = ai::providerById(providerId);
  if (provider.requiresApiKey && trimmed(text).empty()) {
    return "API key is required for " + std::string(provider.label);
  }
  return std::nullopt;
}

std::optional<std::string> validateModel(std::string_view text) {
  if (trimmed(text).empty()) return std::string(kRequired);
  return std::nullopt;
}

bool needsProvisioning(std::string_view providerId, std::string_view model,
                       std::optional<bool> installed) {
  if (providerId != ai::kOllamaProviderId) return false;
  // A model outside the curated list never triggers the sheet, even on Ollama.
  if (ai::curatedFor(providerId, model) == nullptr) return false;
  // An unknown install state counts as missing: nullopt and false both give true, and only a
  // confirmed true skips provisioning.
  return installed != true;
}

std::optional<std::string> modelSizeLabel(std::optional<std::int64_t> bytes) {
  if (!bytes || *bytes <= 0) return std::nullopt;
  char buffer[32];
  // Worked example: 123,456,789 bytes is 123.46 million, rounded to "123 MB"; 2,340,000,000 bytes
  // is 2.34 billion, printed as "2.3 GB".
  if (*bytes < 1'000'000'000) {
    std::snprintf(buffer, sizeof buffer, "%.0f MB", std::round(static_cast<double>(*bytes) / 1e6));
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f GB", static_cast<double>(*bytes) / 1e9);
  }
  return std::string(buffer);
}

}  // namespace peltrix::settings
