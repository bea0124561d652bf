/*
 * Filters the map's flat node and edge lists down to one sheet, copying the matches in their
 * stored order; a sheet id with no matches gives an empty vector.
 */
#include "core/models/mindmap.h"

namespace peltrix::models {

std::vector<MindMapNode> MindMap::nodesForSheet(std::string_view sheetId) const {
  std::vector<MindMapNode> result;
  for (const auto& node : nodes) {
    if (node.sheetId == sheetId) result.push_back(node);
  }
  return result;
}

std::vector<MindMapEdge> MindMap::edgesForSheet(std::string_view sheetId) const {
  std::vector<MindMapEdge> result;
  for (const auto& edge : edges) {
    if (edge.sheetId == sheetId) result.push_back(edge);
  }
  return result;
}

}  // namespace peltrix::models
