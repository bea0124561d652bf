// The one line a user sees when a call of the chat client fails, for each of
// the screens that make such calls.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace peltrix::ai {

// The chat, the map and node extend sheets, and the research sheet word a few
// failures differently.
enum class AiErrorCaller { chat, extend, research };

std::string friendlyAiError(const std::exception_ptr& error, AiErrorCaller caller);

// For messages about a model the server does not have: "(none)", or the first
// six ids joined with ", " and ", ..." when there are more.
std::string availableModelsText(const std::vector<std::string>& models);

}  // namespace peltrix::ai
