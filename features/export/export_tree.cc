#include "features/export/export_tree.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace peltrix::exporting {
namespace {

// Keys point into the map's own node list, which outlives the build.
using ChildIndex = std::unordered_map<std::string_view, std::vector<size_t>>;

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
  // The first sheet's nodes, by their place in the map; the tree refers to
  // them rather than copying them.
  const std::vector<models::MindMapNode>& nodes = map.nodes;
  std::vector<size_t> members;
  members.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (map.sheets.empty() || nodes[i].sheetId == map.sheets.front().id) members.push_back(i);
  }

  std::unordered_set<std::string_view> ids;
  ids.reserve(members.size());
  for (const size_t i : members) ids.insert(nodes[i].id);

  ChildIndex children;
  children.reserve(members.size());
  std::vector<size_t> roots;
  for (const size_t i : members) {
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
