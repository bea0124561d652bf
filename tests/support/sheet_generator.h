// Node lists of one sheet in chosen shapes, for layout tests and benchmarks:
// a single deep chain, one very wide fan, and a realistic bushy tree with
// mixed content, a few collapsed branches, manual positions and floating
// nodes. The same arguments always give the same sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/models/mindmap.h"
#include "core/models/mindmap_node.h"

namespace peltrix::testing {

enum class SheetShape { deep, wide, bushy };

struct GeneratedSheet {
  std::string rootId;
  std::vector<models::MindMapNode> nodes;
};

// Exactly `nodeCount` nodes (at least one), root first.
GeneratedSheet generateSheet(SheetShape shape, std::size_t nodeCount, std::uint32_t seed = 1);

// A map of one generated sheet with every branch open (map "bench", sheet
// "s"), as the whole-picture benchmarks draw it.
models::MindMap openSheetMap(SheetShape shape, std::size_t nodeCount);

}  // namespace peltrix::testing
