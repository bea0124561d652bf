// Deterministic, realistic maps for tests and benchmarks: several sheets of
// bushy trees with shared styles, some notes, details, links, tags, icons,
// attributes, clouds, manual positions, arrow links, named styles and
// boundaries. The same (nodeCount, seed) always gives the same map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/models/mindmap.h"

namespace peltrix::testing {

// A map with exactly `nodeCount` nodes (at least one per sheet). Times are
// whole seconds, so the map survives a database round trip unchanged.
models::MindMap generateMap(std::size_t nodeCount, std::uint32_t seed = 1);

// The same map with every node on its first sheet: the other sheets' roots
// become children of the first root, so one sheet holds all `nodeCount`.
models::MindMap generateOneSheetMap(std::size_t nodeCount, std::uint32_t seed = 1);

}  // namespace peltrix::testing
