// Qwen 2.5: the default prompts with a note on temp ids, and a reader that
// repairs missing commas and decorated action names and turns a new node's
// own "nodeId" into its temp id.
#pragma once

#include "features/ai_chat/models/strategies/default_strategy.h"

namespace peltrix::ai {

class Qwen25Strategy : public DefaultStrategy {
 public:
  static const Qwen25Strategy& instance();

  std::string buildMapExtendSystemPrompt(const MapExtendContext& context) const override;
  std::string buildNodeExtendSystemPrompt(const NodeExtendContext& context) const override;
  std::optional<std::vector<MapEdit>> parseMapEdits(std::string_view reply) const override;
  std::string_view name() const override { return "Qwen25Strategy"; }

  // An addChild without a temp id but with a node id takes that id as its
  // temp id (and loses its node id and url); every other edit is unchanged.
  static MapEdit selfIdToTempId(MapEdit edit);

 private:
  Qwen25Strategy() = default;
};

}  // namespace peltrix::ai
