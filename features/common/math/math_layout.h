// Turns parsed atoms into positioned glyphs and rules, following TeX's rules for math
// styles, fractions, radicals, scripts, limits, fences and arrays with the spacing the
// font's MATH table gives.
#pragma once

#include <memory>

#include "features/common/math/math_font.h"
#include "features/common/math/math_renderer.h"
#include "features/common/math/tex_ast.h"

namespace peltrix::common::math {

class MathLayoutBuilder {
 public:
  // Lays out `nodes` at an em size of fontSizePx; a character the font lacks makes an
  // UnsupportedCharacter error.
  static LaidOutFormula build(const NodeList& nodes, bool display, double fontSizePx,
                              std::shared_ptr<const MathFont> font);
};

}  // namespace peltrix::common::math
