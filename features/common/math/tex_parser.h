// Parses the TeX math that models and notes contain into atoms (see tex_ast.h).
// Unknown commands, unbalanced groups, too deep nesting and oversized input are
// reported as errors, never by crashing.
#pragma once

#include <string_view>

#include "features/common/math/math_renderer.h"
#include "features/common/math/tex_ast.h"

namespace peltrix::common::math {

struct ParseResult {
  NodeList nodes;
  MathError error;  // kind None on success
};

ParseResult parseTex(std::string_view source);

}  // namespace peltrix::common::math
