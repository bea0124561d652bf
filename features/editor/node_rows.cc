/*
 * Turns in-memory nodes into full storage rows and writes them. nodeRow converts a node with
 * nodeToCompanion and then overrides the modification time and, when asked, the embedding.
 * writeNodeRow and writeNodeRows add the timestamp and the upsert and return the rows so commands
 * can report them. collectDescendants walks parent ids over one sheet's nodes.
 */
#include "features/editor/node_rows.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/storage/database.h"

namespace peltrix::editor {

storage::NodesCompanion nodeRow(const models::MindMapNode& node, const util::DateTime& modifiedAt,
                                EmbeddingWrite embedding) {
  storage::NodesCompanion row = storage::AppDatabase::nodeToCompanion(node);
  row.modifiedAt = modifiedAt;
  // Only clear touches the field; with keep, the row carries whatever nodeToCompanion set for it.
  if (embedding == EmbeddingWrite::clear) row.embedding = std::optional<storage::Blob>();
  return row;
}

storage::NodesCompanion writeNodeRow(storage::AppDatabase& database,
                                     const models::MindMapNode& node, EmbeddingWrite embedding) {
  storage::NodesCompanion row = nodeRow(node, util::DateTime::now(), embedding);
  database.upsertNode(row);
  return row;
}

std::vector<storage::NodesCompanion> writeNodeRows(storage::AppDatabase& database,
                                                   std::span<const models::MindMapNode> nodes,
                                                   EmbeddingWrite embedding) {
  // Taken once before the loop, so every row in the batch shares the same time.
  const util::DateTime now = util::DateTime::now();
  std::vector<storage::NodesCompanion> rows;
  rows.reserve(nodes.size());
  for (const models::MindMapNode& node : nodes) rows.push_back(nodeRow(node, now, embedding));
  database.upsertNodes(rows);
  return rows;
}

std::vector<models::MindMapNode> collectDescendants(
    const std::string& nodeId, std::span<const models::MindMapNode> sheetNodes) {
  // Children are recorded as indexes, so no node is copied until it is accepted; the keys view
  // parent ids inside sheetNodes.
  std::unordered_map<std::string_view, std::vector<size_t>> children;
  for (size_t i = 0; i < sheetNodes.size(); ++i) {
    if (sheetNodes[i].parentId) children[*sheetNodes[i].parentId].push_back(i);
  }
  std::vector<models::MindMapNode> result;
  // Each index is taken once: in a parent cycle the walk would otherwise
  // come round again (and the node itself would count as its own descendant).
  std::unordered_set<std::string_view> seen{nodeId};
  std::vector<std::string_view> stack{nodeId};
  while (!stack.empty()) {
    std::string_view id = stack.back();
    stack.pop_back();
    auto it = children.find(id);
    if (it == children.end()) continue;
    for (size_t index : it->second) {
      const models::MindMapNode& child = sheetNodes[index];
      // Also skips a second node with an already-seen id, so duplicate ids appear once.
      if (!seen.insert(child.id).second) continue;
      result.push_back(child);
      // Children are stacked in sheet order and popped last first, so root children A and B, with
      // A1 under A and B1 under B, give A, B, B1, A1.
      stack.push_back(child.id);
    }
  }
  return result;
}

}  // namespace peltrix::editor
