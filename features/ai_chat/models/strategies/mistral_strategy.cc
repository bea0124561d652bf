/*
 * Appends a note on temp ids to both default extend prompts; the chat prompt is inherited
 * unchanged. Replies are read after removing comments and then repairing missing commas, with the
 * strict reader first and the tolerant one as fallback on the same repaired text.
 */
#include "features/ai_chat/models/strategies/mistral_strategy.h"

#include "features/ai_chat/models/map_edit_json.h"

namespace peltrix::ai {

namespace {

// Added after the default prompt's rules, so it is the last text of the extend prompts.
constexpr const char* kMistralSuffix =
    "\n\nIMPORTANT about IDs: use a tempId as a parentId ONLY if you defined that exact tempId on "
    "an addChild earlier in this same JSON block. If you are not nesting under a brand-new node, "
    "set parentId to a real ID copied from the outline above. Never reference a tempId you did "
    "not assign.";

}  // namespace

const MistralStrategy& MistralStrategy::instance() {
  static const MistralStrategy strategy;
  return strategy;
}

std::string MistralStrategy::buildMapExtendSystemPrompt(const MapExtendContext& context) const {
  return DefaultStrategy::buildMapExtendSystemPrompt(context) + kMistralSuffix;
}

std::string MistralStrategy::buildNodeExtendSystemPrompt(const NodeExtendContext& context) const {
  return DefaultStrategy::buildNodeExtendSystemPrompt(context) + kMistralSuffix;
}

std::optional<std::vector<MapEdit>> MistralStrategy::parseMapEdits(std::string_view reply) const {
  // Comments are stripped before commas are repaired, so the comma repair sees the text without
  // comments.
  const std::string repaired = MapEditJson::fixMissingCommas(MapEditJson::stripComments(reply));
  if (auto edits = MapEdit::parseMapEdits(repaired)) return edits;
  return MapEditJson::tolerantParse(repaired);
}

}  // namespace peltrix::ai
