// The models the application knows by name: their display labels, download
// sizes and the strategy each is prompted and read with. Any other model
// name gets the default strategy.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "features/ai_chat/ai_settings.h"
#include "features/ai_chat/models/model_strategy.h"

namespace peltrix::ai {

struct CuratedModel {
  // The Ollama model tag, also the value stored as the settings' model.
  std::string_view id;
  std::string_view label;
  std::string_view providerId;
  const ModelStrategy* strategy;
  // Approximate download size.
  std::uint64_t sizeBytes;
};

// The catalogue, in its fixed order.
std::span<const CuratedModel> curatedModels();

// The entry with exactly this provider and model tag (case-sensitive), or
// nullptr.
const CuratedModel* curatedFor(std::string_view providerId, std::string_view model);

// The curated entry's strategy, else DefaultStrategy.
const ModelStrategy& strategyForSettings(const AiSettings& settings);

}  // namespace peltrix::ai
