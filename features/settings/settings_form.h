// The rules of the AI settings form, apart from its widgets: which base URL
// and key a draft really stands for, how its fields are validated, when a
// save must first make the Ollama server ready, and how model sizes read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace peltrix::settings {

inline constexpr const char* kRequired = "Required";
inline constexpr const char* kEnterValidUrl = "Enter a valid URL";

// For "custom" and "ollama" the trimmed text typed; for the other providers
// their fixed default base URL.
std::string effectiveBaseUrl(std::string_view providerId, std::string_view baseUrlText);

// The trimmed key when the provider needs one (for "custom": when the user
// said it does); otherwise empty, so no key is stored for a provider that
// does not use it.
std::string effectiveApiKey(std::string_view providerId, std::string_view apiKeyText,
                            bool customRequiresApiKey);

// None when valid, else the message shown under the field.
std::optional<std::string> validateBaseUrl(std::string_view text);
std::optional<std::string> validateApiKey(std::string_view providerId, std::string_view text);
std::optional<std::string> validateModel(std::string_view text);

// Saving the draft needs the provisioning sheet first: an Ollama draft naming
// a curated model that is not known to be installed.
bool needsProvisioning(std::string_view providerId, std::string_view model,
                       std::optional<bool> installed);

// The size shown beside a model: whole megabytes below one gigabyte ("850
// MB"), else gigabytes with one decimal ("4.7 GB"); none for an unknown or
// non-positive size. Decimal units, as model downloads are advertised.
std::optional<std::string> modelSizeLabel(std::optional<std::int64_t> bytes);

}  // namespace peltrix::settings
