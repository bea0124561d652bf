// Gemma 3n and Gemma 4: extend prompts of their own that insist on the exact
// output format, and a reader that also accepts the envelopes and alternate
// schemas these models tend to invent.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "features/ai_chat/models/strategies/default_strategy.h"

namespace peltrix::ai {

class Gemma4Strategy : public DefaultStrategy {
 public:
  static const Gemma4Strategy& instance();

  std::string buildMapExtendSystemPrompt(const MapExtendContext& context) const override;
  std::string buildNodeExtendSystemPrompt(const NodeExtendContext& context) const override;
  std::optional<std::vector<MapEdit>> parseMapEdits(std::string_view reply) const override;
  std::string_view name() const override { return "Gemma4Strategy"; }

 private:
  Gemma4Strategy() = default;
};

// The readers of the Gemma pipeline, one by one.
namespace gemma_readers {

// The span from the first "{" through the "}" that closes it (strings
// tracked), or none.
std::optional<std::string_view> firstJsonObject(std::string_view text);
// {"response": {"mapEdits": [...]}}: every object element that builds, not
// checked for validity; an empty list is a result.
std::optional<std::vector<MapEdit>> unwrapEnvelope(std::string_view text);
// The first object's "mapEdits" array in the alternate schema.
std::optional<std::vector<MapEdit>> parseAlternateObject(std::string_view text);
// The first array of the text in the alternate schema.
std::optional<std::vector<MapEdit>> parseBareArray(std::string_view text);
// One element of the alternate schema ("add_child", "parent", "target_id",
// "content" …); none when it does not translate or is malformed.
std::optional<MapEdit> translateAlternateItem(const ReplyJson::Value& object);

}  // namespace gemma_readers

}  // namespace peltrix::ai
