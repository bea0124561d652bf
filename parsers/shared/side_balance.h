// Spreads a sheet root's children over both sides of the root, as a freshly
// imported map should open: the first half (rounded up) right, the rest left.
#pragma once

#include <string>
#include <vector>

#include "core/models/mindmap_node.h"

namespace peltrix::parsers {

// Floating children are not counted; children that already use both sides,
// or a single child, are left alone. Changes the nodes in place.
void balanceRootChildren(std::vector<models::MindMapNode>& nodes, const std::string& rootNodeId);

}  // namespace peltrix::parsers
