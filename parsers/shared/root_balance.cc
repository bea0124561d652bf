/*
 * Gathers the children of every listed root in one pass over the nodes, hands each group to
 * TreeLayout::balanceRootChildren, and copies back only the resulting positionSide values.
 */
#include "parsers/shared/root_balance.h"

#include <unordered_map>

#include "features/map_view/layout/tree_layout.h"

namespace peltrix::parsers {

void balanceRoots(std::vector<models::MindMapNode>& nodes,
                  const std::vector<std::string>& rootIds) {
  std::unordered_map<std::string, std::vector<size_t>> childrenOfRoot;
  // operator[] creates an empty list for each root, so the find below matches only listed roots.
  for (const auto& rootId : rootIds) childrenOfRoot[rootId];
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].parentId) continue;
    const auto it = childrenOfRoot.find(*nodes[i].parentId);
    if (it != childrenOfRoot.end()) it->second.push_back(i);
  }
  for (const auto& [rootId, indices] : childrenOfRoot) {
    std::vector<models::MindMapNode> kids;
    kids.reserve(indices.size());
    for (const size_t i : indices) kids.push_back(nodes[i]);
    const auto balanced = layout::TreeLayout::balanceRootChildren(kids, rootId);
    // Results are copied back by position, the k-th result to the k-th gathered child.
    for (size_t k = 0; k < indices.size(); ++k) {
      nodes[indices[k]].positionSide = balanced[k].positionSide;
    }
  }
}

}  // namespace peltrix::parsers
