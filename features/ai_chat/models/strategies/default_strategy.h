// The strategy of every model without one of its own: the base prompts and
// the strict reader.
#pragma once

#include "features/ai_chat/models/model_strategy.h"

namespace peltrix::ai {

// The reference URL of the setLink examples in the extend prompts.
inline constexpr const char* kExampleReferenceUrl = "https://example.org/reference";

class DefaultStrategy : public ModelStrategy {
 public:
  static const DefaultStrategy& instance();

  std::string buildChatSystemPrompt(const ChatPromptContext& context) const override;
  std::string buildMapExtendSystemPrompt(const MapExtendContext& context) const override;
  std::string buildNodeExtendSystemPrompt(const NodeExtendContext& context) const override;
  std::optional<std::vector<MapEdit>> parseMapEdits(std::string_view reply) const override;
  std::string_view name() const override { return "DefaultStrategy"; }

 protected:
  DefaultStrategy() = default;
};

}  // namespace peltrix::ai
