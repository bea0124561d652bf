// The tree the exporters write: the first sheet's nodes nested under their
// parents, in map order, with orphans promoted to roots.
#pragma once

#include <vector>

#include "core/models/mindmap.h"

namespace peltrix::exporting {

// Refers to the nodes of the map it was built from, which must outlive it.
struct ExportTreeNode {
  const models::MindMapNode& node;
  std::vector<ExportTreeNode> children;
};

// Roots of the first sheet (all nodes when the map has no sheet). A node whose
// parent is missing or on another sheet becomes a root.
std::vector<ExportTreeNode> buildExportTree(const models::MindMap& map);

}  // namespace peltrix::exporting
