// Large Freeplane (.mm) files as text, for import tests, benchmarks and the
// launch measurement: a bushy tree (children of node i are 8i+1 … 8i+8, about
// six levels deep at 50,000 nodes) with styles, icons, attributes, notes and
// arrow links spread over the nodes. The same count gives the same bytes.
#pragma once

#include <cstddef>
#include <string>

namespace peltrix::testing {

std::string generateFreeplaneFile(std::size_t nodeCount);

}  // namespace peltrix::testing
