/*
 * Appends a note on temp ids to both default extend prompts; the chat prompt is inherited. Replies
 * are read after repairing missing commas and then normalising action names, with the strict
 * reader first and the tolerant one as fallback. Every edit read is then passed through
 * selfIdToTempId.
 */
#include "features/ai_chat/models/strategies/qwen25_strategy.h"

#include "features/ai_chat/models/map_edit_json.h"

namespace peltrix::ai {

namespace {

constexpr const char* kQwenSuffix =
    "\n\nIMPORTANT about IDs: if you add a node with addChild and then want to give that same "
    "node a detail or note, you MUST put a tempId on the addChild and use that EXACT tempId as "
    "the nodeId of the appendDetail / appendNote. Every nodeId must be either an ID copied "
    "verbatim from the outline or a tempId you assigned in this block — never invent one.";

}  // namespace

const Qwen25Strategy& Qwen25Strategy::instance() {
  static const Qwen25Strategy strategy;
  return strategy;
}

std::string Qwen25Strategy::buildMapExtendSystemPrompt(const MapExtendContext& context) const {
  return DefaultStrategy::buildMapExtendSystemPrompt(context) + kQwenSuffix;
}

std::string Qwen25Strategy::buildNodeExtendSystemPrompt(const NodeExtendContext& context) const {
  return DefaultStrategy::buildNodeExtendSystemPrompt(context) + kQwenSuffix;
}

// Example: an addChild with parentId p1, nodeId n1, text X and no tempId becomes an addChild with
// parentId p1, tempId n1 and text X, and only those four fields are carried over. An empty tempId
// counts as none, and an empty nodeId leaves the edit unchanged.
MapEdit Qwen25Strategy::selfIdToTempId(MapEdit edit) {
  const bool noTempId = !edit.tempId || edit.tempId->empty();
  const bool hasNodeId = edit.nodeId && !edit.nodeId->empty();
  if (edit.action != MapEditAction::addChild || !noTempId || !hasNodeId) return edit;
  MapEdit fixed;
  fixed.action = MapEditAction::addChild;
  fixed.parentId = std::move(edit.parentId);
  fixed.text = std::move(edit.text);
  fixed.tempId = std::move(edit.nodeId);
  return fixed;
}

std::optional<std::vector<MapEdit>> Qwen25Strategy::parseMapEdits(std::string_view reply) const {
  const std::string repaired =
      MapEditJson::normalizeActionNames(MapEditJson::fixMissingCommas(reply));
  std::optional<std::vector<MapEdit>> edits = MapEdit::parseMapEdits(repaired);
  if (!edits) edits = MapEditJson::tolerantParse(repaired);
  // None only when both readers fail; an empty list still passes through the loop.
  if (!edits) return std::nullopt;
  for (MapEdit& edit : *edits) edit = selfIdToTempId(std::move(edit));
  return edits;
}

}  // namespace peltrix::ai
