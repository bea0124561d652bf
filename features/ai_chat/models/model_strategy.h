// How the application talks to one family of models: the system prompts for
// the chat and for extending a map or a node, and how a map-edit reply is
// read. Small local models follow instructions differently, so each curated
// model has its own strategy; every other model uses the default one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/mindmap.h"
#include "core/models/mindmap_node.h"
#include "features/ai_chat/ai_settings.h"
#include "features/ai_chat/models/map_edit.h"

namespace peltrix::ai {

struct ChatPromptContext {
  AiSettings settings;
  // None: the prompt names "mind map" and carries no map context.
  std::shared_ptr<const models::MindMap> map;
  // Given for a node chat.
  std::optional<models::MindMapNode> node;
  // The nodes of the sheet shown; empty when not given.
  std::vector<models::MindMapNode> nodes;
};

struct MapExtendContext {
  std::shared_ptr<const models::MindMap> map;
};

struct NodeExtendContext {
  std::shared_ptr<const models::MindMap> map;
  models::MindMapNode node;
  // The nodes of the sheet shown.
  std::vector<models::MindMapNode> nodes;
};

// Stateless; the strategies are process-wide constants.
class ModelStrategy {
 public:
  virtual ~ModelStrategy() = default;
  ModelStrategy(const ModelStrategy&) = delete;
  ModelStrategy& operator=(const ModelStrategy&) = delete;

  virtual std::string buildChatSystemPrompt(const ChatPromptContext& context) const = 0;
  // Throw std::invalid_argument when the context has no map.
  virtual std::string buildMapExtendSystemPrompt(const MapExtendContext& context) const = 0;
  virtual std::string buildNodeExtendSystemPrompt(const NodeExtendContext& context) const = 0;
  // The edits of a reply, or none when it held no readable edit. Never throws.
  virtual std::optional<std::vector<MapEdit>> parseMapEdits(std::string_view reply) const = 0;

  // The class name, for logs and tests ("DefaultStrategy" …).
  virtual std::string_view name() const = 0;

 protected:
  ModelStrategy() = default;
};

}  // namespace peltrix::ai
