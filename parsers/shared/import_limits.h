// Limits that keep hostile or broken files from exhausting the program.
#pragma once

#include <cstddef>

namespace peltrix::parsers {

// Deepest tree an importer accepts. The layout and the exporters walk the
// tree recursively; no hand-made map comes close to this.
inline constexpr size_t kMaxImportDepth = 1000;

// Throws ImportFormatException when `depth` (the root is 1) exceeds
// kMaxImportDepth.
void checkImportDepth(size_t depth);

}  // namespace peltrix::parsers
