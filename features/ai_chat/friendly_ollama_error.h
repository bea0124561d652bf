// Turns the raw text of a failed Ollama setup step (install, start, reach,
// pull) into one short line for the user, keeping the cleaned raw text as the
// details a user can unfold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace peltrix::ai {

struct FriendlyOllamaError {
  // The raw text without filler, trimmed, runs of white space made one blank;
  // empty when there was no raw text.
  std::string details;
  // The line shown to the user.
  std::string message;
};

// `baseUrl` is named in the message for an unreachable server. A missing or
// blank raw text reads "Unknown error.".
FriendlyOllamaError friendlyOllamaError(std::optional<std::string_view> raw,
                                        std::string_view baseUrl);

}  // namespace peltrix::ai
