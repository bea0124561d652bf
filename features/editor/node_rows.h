// Whole node rows as the editing commands write them: every column rebuilt
// from an in-memory node, the modification time stamped at the moment of
// writing, the stored embedding either left alone or cleared.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/models/mindmap_node.h"
#include "core/storage/tables.h"
#include "core/util/date_time.h"

namespace peltrix::storage {
class AppDatabase;
}

namespace peltrix::editor {

// Commands that change a node's text, note or detail clear the embedding so
// that semantic search recomputes it; all others leave the column untouched.
enum class EmbeddingWrite { keep, clear };

storage::NodesCompanion nodeRow(const models::MindMapNode& node, const util::DateTime& modifiedAt,
                                EmbeddingWrite embedding);

// One upsert, modified now. Returns the row as written.
storage::NodesCompanion writeNodeRow(storage::AppDatabase& database,
                                     const models::MindMapNode& node, EmbeddingWrite embedding);

// One batch (one transaction), all rows stamped with the same time. Returns
// the rows as written.
std::vector<storage::NodesCompanion> writeNodeRows(storage::AppDatabase& database,
                                                   std::span<const models::MindMapNode> nodes,
                                                   EmbeddingWrite embedding);

// The given node and every node below it among `sheetNodes`, in the order of
// a depth-first walk with a stack (the node itself is not included). Follows
// parent ids of every node type; a parent cycle in damaged data ends the walk.
std::vector<models::MindMapNode> collectDescendants(
    const std::string& nodeId, std::span<const models::MindMapNode> sheetNodes);

}  // namespace peltrix::editor
