// Geometry of typeset formulas, checked against the real math font.
#include "features/common/math/math_renderer.h"

#include <gtest/gtest.h>

namespace peltrix::common::math {
namespace {

const MathRenderer& renderer() {
  const MathRenderer& r = MathRenderer::shared();
  return r;
}

TEST(MathRendererTest, SuperscriptSitsHigherAndSmallerThanItsBase) {
  ASSERT_TRUE(renderer().available()) << "no OpenType math font installed";
  LaidOutFormula f = renderer().layout("x^2", false, 20);
  ASSERT_TRUE(f.ok()) << f.error().message;
  ASSERT_EQ(f.glyphs().size(), 2u);
  const MathGlyphItem& base = f.glyphs()[0];
  const MathGlyphItem& sup = f.glyphs()[1];
  EXPECT_EQ(sup.codepoint, U'2');
  EXPECT_GT(sup.y, 0);
  EXPECT_LT(sup.sizePx, base.sizePx);
  EXPECT_GE(sup.x, base.x + 0.5 * (base.inkRight - base.inkLeft));
}

TEST(MathRendererTest, UnknownCommandIsAnError) {
  LaidOutFormula f = renderer().layout(R"(a + \nosuchcommand{b})", false, 20);
  EXPECT_FALSE(f.ok());
  EXPECT_EQ(f.error().kind, MathErrorKind::UnknownCommand);
}

}  // namespace
}  // namespace peltrix::common::math
