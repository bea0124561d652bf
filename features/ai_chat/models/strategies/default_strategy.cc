/*
 * Builds the base system prompts for chat, whole-map extension and single-node extension, and
 * reads replies with the strict MapEdit::parseMapEdits and no repair. The chat prompt works with
 * or without a map or node. Both extend prompts go through prompt_text::requireMap and throw
 * std::invalid_argument when the context has no map. The extend prompts share one layout: an
 * opening, context from NodeAiContextFormatter, the action menu, a fenced JSON example of mapEdits
 * and a list of rules. Subclasses reuse these builders, add to them or replace them.
 */
#include "features/ai_chat/models/strategies/default_strategy.h"

#include <stdexcept>

#include "features/ai_chat/models/strategies/prompt_text.h"
#include "features/ai_chat/node_ai_context_formatter.h"

namespace peltrix::ai {

using F = NodeAiContextFormatter;
using prompt_text::writeLine;

// One shared instance, built on the first call; the protected constructor leaves construction to
// this function and to subclasses.
const DefaultStrategy& DefaultStrategy::instance() {
  static const DefaultStrategy strategy;
  return strategy;
}

std::string DefaultStrategy::buildChatSystemPrompt(const ChatPromptContext& context) const {
  // Without a map the prompt names the map generically as "mind map".
  const std::string mapName = context.map ? context.map->title : "mind map";
  // With no selected node the prompt is about the whole map. The map context is added only when a
  // map is present and the settings ask for map context.
  if (!context.node) {
    std::string prompt = "You are an expert assistant focused on the mind map \"" + mapName +
                         "\". Your goal is to help the user understand, research, and expand the "
                         "knowledge in this mind map.";
    if (context.map && context.settings.useMapContext) {
      prompt += "\n\n" + F::buildMapContextBlock(*context.map) + "\n";
    }
    return prompt;
  }
  // With a node, its lineage, siblings and children are always added from context.nodes;
  // settings.useMapContext is not consulted on this path.
  const models::MindMapNode& node = *context.node;
  return "You are an expert assistant focused on the node \"" + node.text +
         "\" within the mind map \"" + mapName +
         "\". Your goal is to help the user understand, research, and expand the knowledge "
         "related to this specific node." +
         "\n\n" + F::buildNodeContextBlock(context.nodes, node) + "\n";
}

std::string DefaultStrategy::buildMapExtendSystemPrompt(const MapExtendContext& context) const {
  const models::MindMap& map = prompt_text::requireMap(context.map);
  std::string out = "You are an expert assistant focused on the mind map \"" + map.title +
                    "\". Your goal is to expand the knowledge in this mind map by adding child "
                    "nodes, factual details, and research notes.";
  out += "\n\n";
  // writeLine ends the block with a line feed and the next line adds one more, so a blank line
  // separates the context from the instructions.
  writeLine(out, F::buildMapContextBlock(map));
  out += "\n";
  writeLine(out, std::string("\nEnrich this mind map by including a JSON code block.\n") +
                     prompt_text::kActionChoice);
  writeLine(out, prompt_text::kFenceOpen);
  writeLine(out, "{\"mapEdits\":[");
  // The example gives the new node tempId "t1", and the next edit uses "t1" as its parentId,
  // showing how to nest under a node that does not exist yet.
  writeLine(out,
            "  {\"action\":\"addChild\",\"parentId\":\"<nodeId>\",\"text\":\"Subtopic\","
            "\"tempId\":\"t1\"},");
  writeLine(out, "  {\"action\":\"addChild\",\"parentId\":\"t1\",\"text\":\"Detail\"},");
  writeLine(out,
            "  {\"action\":\"appendDetail\",\"nodeId\":\"<nodeId>\",\"text\":\"Plain-text "
            "definition.\"},");
  writeLine(out,
            "  {\"action\":\"appendNote\",\"nodeId\":\"<nodeId>\",\"text\":\"Analysis, caveats, "
            "cited sources.\"},");
  writeLine(out, std::string("  {\"action\":\"setLink\",\"nodeId\":\"<nodeId>\",\"url\":\"") +
                     kExampleReferenceUrl + "\"}");
  writeLine(out, "]}");
  writeLine(out, prompt_text::kFenceClose);
  writeLine(out,
            "Rules:\n"
            "  • parentId / nodeId must be an exact ID from the map context above or a tempId you "
            "assigned.\n"
            "  • Never invent a nodeId.\n"
            "  • text for appendDetail / appendNote must be plain text (no HTML or markdown).\n"
            "  • Only set a link when you are confident the URL is real and authoritative.");
  return out;
}

std::string DefaultStrategy::buildNodeExtendSystemPrompt(const NodeExtendContext& context) const {
  const models::MindMap& map = prompt_text::requireMap(context.map);
  const std::string& text = context.node.text;
  // The short id is the same form the node context and outline print in brackets, so the model can
  // copy it as parentId or nodeId.
  const std::string sid = shortNodeId(context.node.id);
  std::string out = "You are an expert assistant focused on the node \"" + text +
                    "\" within the mind map \"" + map.title +
                    "\". Your goal is to expand the knowledge related to this specific node by "
                    "adding child nodes, a factual detail, and a research note.";
  writeLine(out, "\n\n## Node: \"" + text + "\"");
  writeLine(out, "Node ID: [" + sid + "]");
  writeLine(out, F::buildNodeContextBlock(context.nodes, context.node));
  writeLine(out, "\n## Full map outline (background context)");
  // mapOutline ends each line with a line feed, so the extra one leaves a blank line before the
  // instructions.
  out += F::mapOutline(map);
  out += "\n";
  writeLine(out, "\nEnrich the subtree of \"" + text + "\" by including a JSON code block.\n" +
                     prompt_text::kActionChoice);
  writeLine(out, prompt_text::kFenceOpen);
  writeLine(out, "{\"mapEdits\":[");
  writeLine(out, "  {\"action\":\"addChild\",\"parentId\":\"" + sid +
                     "\",\"text\":\"Subtopic\",\"tempId\":\"t1\"},");
  writeLine(out, "  {\"action\":\"addChild\",\"parentId\":\"t1\",\"text\":\"Detail\"},");
  writeLine(out, "  {\"action\":\"appendDetail\",\"nodeId\":\"" + sid +
                     "\",\"text\":\"Plain-text definition of this node.\"},");
  writeLine(out, "  {\"action\":\"appendNote\",\"nodeId\":\"" + sid +
                     "\",\"text\":\"Longer analysis, caveats, or cited sources.\"},");
  writeLine(out, "  {\"action\":\"setLink\",\"nodeId\":\"" + sid + "\",\"url\":\"" +
                     kExampleReferenceUrl + "\"}");
  writeLine(out, "]}");
  writeLine(out, prompt_text::kFenceClose);
  writeLine(out,
            "Rules:\n"
            "  • parentId / nodeId must be an exact ID from the map outline or a tempId you "
            "assigned.\n"
            "  • Never invent a nodeId.\n"
            "  • text for appendDetail / appendNote must be plain text (no HTML or markdown).\n"
            "  • Only set a link when you are confident the URL is real and authoritative.");
  return out;
}

// No repair or fallback: whatever MapEdit::parseMapEdits makes of the raw reply is the result.
std::optional<std::vector<MapEdit>> DefaultStrategy::parseMapEdits(std::string_view reply) const {
  return MapEdit::parseMapEdits(reply);
}

}  // namespace peltrix::ai
