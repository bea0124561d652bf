#include "features/export/export_tree.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace peltrix::exporting {
namespace {

using ChildIndex = std::unordered_map<std::string, std::vector<size_t>>;

ExportTreeNode buildSubtree(const std::vector<models::MindMapNode>& nodes,
                            const ChildIndex& children, size_t index) {
  ExportTreeNode tree{nodes[index], {}};
  if (const auto it = children.find(nodes[index].id); it != children.end()) {
    tree.children.reserve(it->second.size());
    for (const size_t child : it->second) {
      tree.children.push_back(buildSubtree(nodes, children, child));
    }
  }
  return tree;
}

}  // namespace

std::vector<ExportTreeNode> buildExportTree(const models::MindMap& map) {
  const std::vector<models::MindMapNode> nodes =
      map.sheets.empty() ? map.nodes : map.nodesForSheet(map.sheets.front().id);

  std::unordered_set<std::string> ids;
  for (const auto& node : nodes) ids.insert(node.id);

  ChildIndex children;
  std::vector<size_t> roots;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const auto& parent = nodes[i].parentId;
    if (parent && ids.count(*parent) != 0) {
      children[*parent].push_back(i);
    } else {
      roots.push_back(i);
    }
  }

  std::vector<ExportTreeNode> result;
  result.reserve(roots.size());
  for (const size_t root : roots) {
    result.push_back(buildSubtree(nodes, children, root));
  }
  return result;
}

}  // namespace peltrix::exporting
