/*
 * Builds the node created by "Add child" from the parent's map, sheet and id, then sets collapsed,
 * side and type explicitly.
 */
#include "features/editor/new_node.h"

namespace peltrix::editor {

models::MindMapNode newChildNode(const models::MindMapNode& parent,
                                 const std::string& enteredText) {
  models::MindMapNode node =
      models::MindMapNode::create(parent.mapId, parent.sheetId, parent.id,
                                  enteredText.empty() ? std::string(kNewNodeText) : enteredText);
  node.collapsed = false;
  node.positionSide = models::PositionSide::bottomOrRight;
  node.nodeType = models::NodeType::normal;
  return node;
}

}  // namespace peltrix::editor
