/*
 * Sets the sides of a root's non-floating children in place, through pointers into the vector,
 * only when there are at least two and all of them sit on one side.
 */
#include "parsers/shared/side_balance.h"

namespace peltrix::parsers {

void balanceRootChildren(std::vector<models::MindMapNode>& nodes, const std::string& rootNodeId) {
  std::vector<models::MindMapNode*> kids;
  bool anyLeft = false;
  bool anyRight = false;
  for (auto& node : nodes) {
    if (node.parentId == rootNodeId && node.nodeType != models::NodeType::floating) {
      kids.push_back(&node);
      const bool left = node.positionSide == models::PositionSide::topOrLeft;
      anyLeft = anyLeft || left;
      anyRight = anyRight || !left;
    }
  }
  if (kids.size() <= 1 || (anyLeft && anyRight)) return;
  // With five children half is 3: indices 0 to 2 go right and 3 to 4 go left.
  const size_t half = (kids.size() + 1) / 2;
  for (size_t i = 0; i < kids.size(); ++i) {
    kids[i]->positionSide =
        i < half ? models::PositionSide::bottomOrRight : models::PositionSide::topOrLeft;
  }
}

}  // namespace peltrix::parsers
