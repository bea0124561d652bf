// Spreads each sheet root's children over both sides, as a freshly imported
// map should open (the rule itself is the tree layout's).
#pragma once

#include <string>
#include <vector>

#include "core/models/mindmap_node.h"

namespace peltrix::parsers {

// Balances the children of every root in `rootIds`, in place, touching only
// those children (one pass over the nodes, whatever the number of sheets).
void balanceRoots(std::vector<models::MindMapNode>& nodes, const std::vector<std::string>& rootIds);

}  // namespace peltrix::parsers
