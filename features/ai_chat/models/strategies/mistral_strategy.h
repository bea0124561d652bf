// Mistral: the default prompts with a note on temp ids, and a reader that
// drops comments and repairs missing commas before reading.
#pragma once

#include "features/ai_chat/models/strategies/default_strategy.h"

namespace peltrix::ai {

class MistralStrategy : public DefaultStrategy {
 public:
  static const MistralStrategy& instance();

  std::string buildMapExtendSystemPrompt(const MapExtendContext& context) const override;
  std::string buildNodeExtendSystemPrompt(const NodeExtendContext& context) const override;
  std::optional<std::vector<MapEdit>> parseMapEdits(std::string_view reply) const override;
  std::string_view name() const override { return "MistralStrategy"; }

 private:
  MistralStrategy() = default;
};

}  // namespace peltrix::ai
