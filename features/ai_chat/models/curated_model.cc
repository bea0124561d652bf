/*
 * Holds the fixed catalogue of known Ollama models and looks entries up by exact provider and tag.
 * The catalogue is a function-local static array, so the span and the pointers curatedFor returns
 * stay valid for the whole run; strategyForSettings builds on curatedFor.
 */
#include "features/ai_chat/models/curated_model.h"

#include <array>

#include "features/ai_chat/models/strategies/default_strategy.h"
#include "features/ai_chat/models/strategies/gemma4_strategy.h"
#include "features/ai_chat/models/strategies/mistral_strategy.h"
#include "features/ai_chat/models/strategies/qwen25_strategy.h"

namespace peltrix::ai {

std::span<const CuratedModel> curatedModels() {
  // Built once, on the first call; this order is the catalogue's fixed order.
  static const std::array<CuratedModel, 5> catalogue{{
      {"qwen2.5:7b", "Qwen 2.5 (7B)", "ollama", &Qwen25Strategy::instance(), 4'700'000'000},
      {"qwen2.5:32b", "Qwen 2.5 (32B)", "ollama", &Qwen25Strategy::instance(), 20'000'000'000},
      {"mistral:7b", "Mistral (7B)", "ollama", &MistralStrategy::instance(), 4'100'000'000},
      {"gemma3n:e4b", "Gemma 3n (e4B)", "ollama", &Gemma4Strategy::instance(), 7'500'000'000},
      {"gemma4:e4b", "Gemma 4 (e4B)", "ollama", &Gemma4Strategy::instance(), 7'500'000'000},
  }};
  return catalogue;
}

const CuratedModel* curatedFor(std::string_view providerId, std::string_view model) {
  for (const CuratedModel& entry : curatedModels()) {
    // Both must match, so a listed tag under another provider is not found.
    if (entry.providerId == providerId && entry.id == model) return &entry;
  }
  return nullptr;
}

const ModelStrategy& strategyForSettings(const AiSettings& settings) {
  if (const CuratedModel* entry = curatedFor(settings.providerId, settings.model)) {
    return *entry->strategy;
  }
  // An unlisted tag, such as "qwen2.5:14b", lands here.
  return DefaultStrategy::instance();
}

}  // namespace peltrix::ai
