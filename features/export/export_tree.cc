#include "features/export/export_tree.h"

#include <string_view>
#include <unordered_map>

namespace peltrix::exporting {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// Children by parent identifier, as one flat list rather than a list per
// parent: the children of identifier group g, in map order, are
// order[start[g]] up to order[start[g + 1]]. Nodes sharing an identifier
// share a group, so each of them lists the same children.
struct ChildIndex {
  std::vector<size_t> groupOfNode;  // by node position; kNone off the sheet
  std::vector<size_t> start;
  std::vector<size_t> order;
};

ExportTreeNode buildSubtree(const std::vector<models::MindMapNode>& nodes, const ChildIndex& index,
                            size_t node) {
  ExportTreeNode tree{nodes[node], {}};
  const size_t group = index.groupOfNode[node];
  const size_t first = index.start[group];
  const size_t last = index.start[group + 1];
  tree.children.reserve(last - first);
  for (size_t k = first; k < last; ++k) {
    tree.children.push_back(buildSubtree(nodes, index, index.order[k]));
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

  // Keys point into the map's own node list, which outlives the build.
  std::unordered_map<std::string_view, size_t> groups;
  groups.reserve(members.size());
  ChildIndex index;
  index.groupOfNode.assign(nodes.size(), kNone);
  for (const size_t i : members) {
    index.groupOfNode[i] = groups.try_emplace(nodes[i].id, groups.size()).first->second;
  }

  std::vector<size_t> parentGroup(members.size(), kNone);
  index.start.assign(groups.size() + 1, 0);
  std::vector<size_t> roots;
  for (size_t k = 0; k < members.size(); ++k) {
    const auto& parent = nodes[members[k]].parentId;
    const auto it = parent ? groups.find(*parent) : groups.end();
    if (it != groups.end()) {
      parentGroup[k] = it->second;
      ++index.start[it->second + 1];
    } else {
      roots.push_back(members[k]);
    }
  }
  for (size_t g = 0; g < groups.size(); ++g) index.start[g + 1] += index.start[g];
  index.order.resize(index.start.back());
  std::vector<size_t> next(index.start.begin(), index.start.end() - 1);
  for (size_t k = 0; k < members.size(); ++k) {
    if (parentGroup[k] != kNone) index.order[next[parentGroup[k]]++] = members[k];
  }

  std::vector<ExportTreeNode> result;
  result.reserve(roots.size());
  for (const size_t root : roots) {
    result.push_back(buildSubtree(nodes, index, root));
  }
  return result;
}

}  // namespace peltrix::exporting
