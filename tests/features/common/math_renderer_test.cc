// Geometry of typeset formulas, checked against the MATH table and glyph metrics that the
// tests read from the real math font through HarfBuzz themselves.
#include "features/common/math/math_renderer.h"

#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace peltrix::common::math {
namespace {

// Laying out at one pixel per font unit keeps every figure in font units.
constexpr double kUnitsPerEm = 1000;

// Opens the font file through HarfBuzz separately from the renderer to give the tests reference
// values. Getters scale font units by em / upem_, so 50 units in a 1000-unit font at em 1000 give
// 50 px. The blob, face and font are created in that order and destroyed in reverse.
class FontFacts {
 public:
  explicit FontFacts(const std::string& path) {
    blob_ = hb_blob_create_from_file(path.c_str());
    face_ = hb_face_create(blob_, 0);
    font_ = hb_font_create(face_);
    upem_ = hb_face_get_upem(face_);
  }
  ~FontFacts() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
  }
  // A MATH constant in px at em size `em`.
  double k(hb_ot_math_constant_t c, double em = kUnitsPerEm) const {
    return hb_ot_math_get_constant(font_, c) * em / upem_;
  }
  // Percent constants such as the script scale-downs are returned raw, not scaled, so 70 means
  // 70%.
  double percent(hb_ot_math_constant_t c) const { return hb_ot_math_get_constant(font_, c); }
  double advance(std::uint32_t glyph, double em) const {
    return hb_font_get_glyph_h_advance(font_, glyph) * em / upem_;
  }
  // The italic correction is the amount a slanted glyph's ink leans past its advance, scaled like
  // the other metrics.
  double italic(std::uint32_t glyph, double em) const {
    return hb_ot_math_get_glyph_italics_correction(font_, glyph) * em / upem_;
  }

 private:
  hb_blob_t* blob_;
  hb_face_t* face_;
  hb_font_t* font_;
  double upem_;
};

class MathLayoutTest : public ::testing::Test {
 protected:
  // Runs once per suite. Without a math font facts_ stays null, and SetUp then fails every test
  // before its body can use facts_.
  static void SetUpTestSuite() {
    if (!MathRenderer::shared().available()) return;
    facts_ = new FontFacts(MathRenderer::shared().fontPath());
  }
  static void TearDownTestSuite() {
    delete facts_;
    facts_ = nullptr;
  }
  // A fatal failure in SetUp makes googletest skip the test body, which keeps the null facts_ from
  // being read.
  void SetUp() override {
    ASSERT_TRUE(MathRenderer::shared().available())
        << "no OpenType math font found (install fonts-lmodern or fonts-texgyre-math)";
  }

  // Lays out at kUnitsPerEm so that every figure is in font units. A failure is recorded, but the
  // formula is still returned so the test can go on and report more.
  static LaidOutFormula lay(const std::string& tex, bool display) {
    LaidOutFormula f = MathRenderer::shared().layout(tex, display, kUnitsPerEm);
    EXPECT_TRUE(f.ok()) << tex << ": " << f.error().message;
    return f;
  }
  // Returns the nth glyph, counting from 0 in layout order, that has this code point; nth-- counts
  // matches down to zero. If none matches, it records a failure and returns a static default item,
  // so callers can still read its fields.
  static const MathGlyphItem& glyph(const LaidOutFormula& f, char32_t cp, int nth = 0) {
    for (const MathGlyphItem& g : f.glyphs()) {
      if (g.codepoint == cp && nth-- == 0) return g;
    }
    static const MathGlyphItem missing{};
    ADD_FAILURE() << "no glyph U+" << std::hex << static_cast<unsigned>(cp);
    return missing;
  }
  static std::vector<MathGlyphItem> glyphsOf(const LaidOutFormula& f, char32_t cp) {
    std::vector<MathGlyphItem> out;
    for (const MathGlyphItem& g : f.glyphs()) {
      if (g.codepoint == cp) out.push_back(g);
    }
    return out;
  }
  // Same lookup as glyph, but over rules and matched by role.
  static const MathRuleItem& rule(const LaidOutFormula& f, MathRuleRole role, int nth = 0) {
    for (const MathRuleItem& r : f.rules()) {
      if (r.role == role && nth-- == 0) return r;
    }
    static const MathRuleItem missing{};
    ADD_FAILURE() << "no rule of role " << static_cast<int>(role);
    return missing;
  }
  static double em() { return kUnitsPerEm; }
  // Script size in px is em times the font's percentage, so 1000 * 70 / 100 = 700 for a 70%
  // scale-down.
  static double scriptEm() {
    return kUnitsPerEm * facts_->percent(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN) / 100;
  }
  static double scriptScriptEm() {
    return kUnitsPerEm * facts_->percent(HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN) /
           100;
  }
  // The math axis, the height above the baseline on which fraction bars and operators are centred.
  static double axis(double atEm = kUnitsPerEm) {
    return facts_->k(HB_OT_MATH_CONSTANT_AXIS_HEIGHT, atEm);
  }

  static FontFacts* facts_;
};
FontFacts* MathLayoutTest::facts_ = nullptr;

constexpr double kTol = 1.0;  // px at 1000 px to the em: rounding of glyph metrics

// ---- fractions ------------------------------------------------------------------------

struct FractionCase {
  const char* tex;
  bool display;
  char32_t numerator, denominator;
  bool scriptParts;  // numerator and denominator in script size (else full size)
  // True where display-style gaps and shifts apply, false for text style.
  bool displayGaps;
};
// Prints a case by its TeX source in googletest failure messages.
std::ostream& operator<<(std::ostream& os, const FractionCase& c) {
  return os << c.tex;
}

class FractionTest : public MathLayoutTest, public ::testing::WithParamInterface<FractionCase> {};

TEST_P(FractionTest, BarCentredOnAxisWithNumeratorAboveAndDenominatorBelow) {
  const FractionCase& c = GetParam();
  LaidOutFormula f = lay(c.tex, c.display);
  const MathRuleItem& bar = rule(f, MathRuleRole::FractionBar);
  const double t = facts_->k(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS);
  EXPECT_NEAR(bar.height, t, kTol);
  // bar.bottom is the lower edge above the baseline, so the bar's centre is bottom + height / 2,
  // and that centre must lie on the axis.
  EXPECT_NEAR(bar.bottom + bar.height / 2, axis(), kTol) << "bar off the math axis";
  EXPECT_NEAR(f.axisHeight(), axis(), kTol);

  const MathGlyphItem& num = glyph(f, c.numerator);
  const MathGlyphItem& den = glyph(f, c.denominator);
  // A display \frac and an inline \dfrac keep full size for both parts, while an inline \frac and
  // a display \tfrac use script size.
  EXPECT_NEAR(num.sizePx, c.scriptParts ? scriptEm() : em(), kTol);
  EXPECT_NEAR(den.sizePx, c.scriptParts ? scriptEm() : em(), kTol);
  const double numGap =
      facts_->k(c.displayGaps ? HB_OT_MATH_CONSTANT_FRACTION_NUM_DISPLAY_STYLE_GAP_MIN
                              : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN);
  const double denGap =
      facts_->k(c.displayGaps ? HB_OT_MATH_CONSTANT_FRACTION_DENOM_DISPLAY_STYLE_GAP_MIN
                              : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN);
  // Ink heights are measured above the baseline. The numerator's lowest ink must clear the bar's
  // top by the gap, and the denominator's highest ink must stay that gap below the bar's bottom.
  EXPECT_GE(num.inkBottom, bar.bottom + bar.height + numGap - kTol);
  EXPECT_LE(den.inkTop, bar.bottom - denGap + kTol);
  const double numShift =
      facts_->k(c.displayGaps ? HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_DISPLAY_STYLE_SHIFT_UP
                              : HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP);
  const double denShift =
      facts_->k(c.displayGaps ? HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_DISPLAY_STYLE_SHIFT_DOWN
                              : HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN);
  // num.y and den.y are the parts' own baselines; they are shifted at least by the font's
  // constants, up for the numerator and down, hence negative, for the denominator.
  EXPECT_GE(num.y, numShift - kTol);
  EXPECT_LE(den.y, -denShift + kTol);
  // Both parts centred on the bar.
  const double numMid = num.x + facts_->advance(num.glyph, num.sizePx) / 2;
  const double denMid = den.x + facts_->advance(den.glyph, den.sizePx) / 2;
  EXPECT_NEAR(numMid, bar.x + bar.width / 2, kTol);
  EXPECT_NEAR(denMid, bar.x + bar.width / 2, kTol);
  // The whole fraction fits in the reported box.
  EXPECT_GE(f.ascent(), num.inkTop - kTol);
  EXPECT_GE(f.descent(), -den.inkBottom - kTol);
}

// The last case embeds the fraction among other atoms, so its geometry must not depend on the
// fraction standing alone.
INSTANTIATE_TEST_SUITE_P(
    Styles, FractionTest,
    ::testing::Values(FractionCase{R"(\frac{1}{2})", true, U'1', U'2', false, true},
                      FractionCase{R"(\frac{1}{2})", false, U'1', U'2', true, false},
                      FractionCase{R"(\dfrac{1}{2})", false, U'1', U'2', false, true},
                      FractionCase{R"(\tfrac{1}{2})", true, U'1', U'2', true, false},
                      FractionCase{R"(x + \frac{1}{2} - y)", true, U'1', U'2', false, true}));

TEST_F(MathLayoutTest, FractionBarSpansTheWiderPart) {
  LaidOutFormula f = lay(R"(\frac{a+b+c}{d})", true);
  const MathRuleItem& bar = rule(f, MathRuleRole::FractionBar);
  const MathGlyphItem& a = glyph(f, U'\U0001D44E');
  const MathGlyphItem& c = glyph(f, U'\U0001D450');
  EXPECT_LE(bar.x, a.inkLeft + kTol);
  // The right end may fall short of c's ink by c's italic correction plus 2 px, since that
  // overhang lies past the letter's advance.
  EXPECT_GE(bar.x + bar.width, c.inkRight - 2 * kTol - facts_->italic(c.glyph, c.sizePx));
}

TEST_F(MathLayoutTest, BinomialHasNoBarAndFencesAroundTheStack) {
  LaidOutFormula f = lay(R"(\binom{n}{k})", true);
  // A binomial draws no rule at all.
  EXPECT_TRUE(f.rules().empty());
  const MathGlyphItem& n = glyph(f, U'\U0001D45B');
  const MathGlyphItem& k = glyph(f, U'\U0001D458');
  // The stack gap separates n's lowest ink from k's highest ink.
  EXPECT_GT(n.inkBottom,
            k.inkTop + facts_->k(HB_OT_MATH_CONSTANT_STACK_DISPLAY_STYLE_GAP_MIN) - kTol);
  const MathGlyphItem& open = glyph(f, U'(');
  const MathGlyphItem& close = glyph(f, U')');
  // The fences enclose both parts sideways and reach at least as high as n and as low as k.
  EXPECT_LT(open.inkRight, std::min(n.inkLeft, k.inkLeft));
  EXPECT_GT(close.inkLeft, std::max(n.inkRight, k.inkRight) - kTol);
  EXPECT_GE(open.inkTop, n.inkTop - kTol);
  EXPECT_LE(open.inkBottom, k.inkBottom + kTol);
}

// ---- scripts --------------------------------------------------------------------------

struct ScriptCase {
  const char* tex;
  char32_t base;
  char32_t sup;  // 0: none
  char32_t sub;  // 0: none
  // Cramped style, as under a radical, uses the font's lower cramped superscript shift.
  bool cramped;
};
std::ostream& operator<<(std::ostream& os, const ScriptCase& c) {
  return os << c.tex;
}

class ScriptTest : public MathLayoutTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, ScriptsAreSmallerAndShiftedByTheFontsConstants) {
  const ScriptCase& c = GetParam();
  LaidOutFormula f = lay(c.tex, false);
  const MathGlyphItem& base = glyph(f, c.base);
  const double baseItalic = facts_->italic(base.glyph, base.sizePx);
  const double baseEnd = base.x + facts_->advance(base.glyph, base.sizePx);
  double supBottom = 0, subTop = 0;
  if (c.sup != 0) {
    const MathGlyphItem& sup = glyph(f, c.sup);
    EXPECT_NEAR(sup.sizePx, scriptEm(), kTol);
    const double shift = facts_->k(c.cramped ? HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED
                                             : HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP);
    // The shift is measured between baselines, so the superscript's baseline rises at least the
    // shift above the base's.
    EXPECT_GE(sup.y - base.y, shift - kTol);
    EXPECT_GE(sup.inkBottom - base.y, facts_->k(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN) - kTol);
    // A superscript starts after the base's italic correction.
    EXPECT_NEAR(sup.x, baseEnd + baseItalic, kTol);
    supBottom = sup.inkBottom;
  }
  if (c.sub != 0) {
    const MathGlyphItem& sub = glyph(f, c.sub);
    EXPECT_NEAR(sub.sizePx, scriptEm(), kTol);
    // The subscript drops at least the shift-down, and its ink top stays below SubscriptTopMax
    // above the base's baseline.
    EXPECT_LE(sub.y - base.y, -facts_->k(HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN) + kTol);
    EXPECT_LE(sub.inkTop - base.y, facts_->k(HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX) + kTol);
    // A subscript starts right at the base's advance, without the italic correction a superscript
    // gets.
    EXPECT_NEAR(sub.x, baseEnd, kTol);
    subTop = sub.inkTop;
  }
  if (c.sup != 0 && c.sub != 0) {
    // With both scripts present, the superscript's ink bottom and the subscript's ink top stay at
    // least the font's gap apart.
    EXPECT_GE(supBottom - subTop, facts_->k(HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN) - kTol);
  }
}

// A 0 for sup or sub skips that half. The \sqrt case uses the cramped shift, and the last case,
// with both 0, only requires its base glyph to be found inside the denominator.
INSTANTIATE_TEST_SUITE_P(
    Forms, ScriptTest,
    ::testing::Values(ScriptCase{"x^2", U'\U0001D465', U'2', 0, false},
                      ScriptCase{"x_i", U'\U0001D465', 0, U'\U0001D456', false},
                      ScriptCase{"x_i^2", U'\U0001D465', U'2', U'\U0001D456', false},
                      ScriptCase{"x^{2}_{i}", U'\U0001D465', U'2', U'\U0001D456', false},
                      ScriptCase{"f^2", U'\U0001D453', U'2', 0, false},
                      ScriptCase{"f_2", U'\U0001D453', 0, U'2', false},
                      ScriptCase{"P_{ij}^{2}", U'\U0001D443', U'2', U'\U0001D456', false},
                      ScriptCase{R"(\sqrt{x^2})", U'\U0001D465', U'2', 0, true},
                      ScriptCase{R"(\frac{1}{y^2})", U'\U0001D466', 0, 0, false}));

TEST_F(MathLayoutTest, SuperscriptOfSuperscriptIsScriptScriptSize) {
  LaidOutFormula f = lay("e^{x^2}", false);
  // The first superscript is at script size; its own superscript is one step smaller, at
  // script-script size, and raised above it.
  EXPECT_NEAR(glyph(f, U'\U0001D465').sizePx, scriptEm(), kTol);
  EXPECT_NEAR(glyph(f, U'2').sizePx, scriptScriptEm(), kTol);
  EXPECT_GT(glyph(f, U'2').y, glyph(f, U'\U0001D465').y);
}

TEST_F(MathLayoutTest, PrimeIsASuperscript) {
  // f' and g'' yield three primes in all, each smaller than full size and above the baseline. In
  // f'^2 one prime is followed by the 2, so prime and superscript share one script position.
  LaidOutFormula f = lay("f'(x) + g''", false);
  const MathGlyphItem& prime = glyph(f, U'\u2032');
  EXPECT_LT(prime.sizePx, em());
  EXPECT_GT(prime.inkBottom, 0);
  EXPECT_EQ(glyphsOf(f, U'\u2032').size(), 3u);
  LaidOutFormula g = lay("f'^2", false);
  EXPECT_EQ(glyphsOf(g, U'\u2032').size(), 1u);
  EXPECT_GT(glyph(g, U'2').x, glyph(g, U'\u2032').x);
}

// ---- big operators --------------------------------------------------------------------

struct OperatorCase {
  const char* tex;
  bool display;
  char32_t op;     // the operator's character, or the first letter of a named one
  char32_t upper;  // a character of the upper limit / superscript (0: none)
  char32_t lower;  // a character of the lower limit / subscript
  bool limits;     // above/below (true) or beside (false)
};
std::ostream& operator<<(std::ostream& os, const OperatorCase& c) {
  return os << c.tex;
}

class OperatorTest : public MathLayoutTest, public ::testing::WithParamInterface<OperatorCase> {};

TEST_P(OperatorTest, LimitsGoAboveAndBelowOnlyWhereTeXPutsThem) {
  const OperatorCase& c = GetParam();
  LaidOutFormula f = lay(c.tex, c.display);
  const MathGlyphItem& op = glyph(f, c.op);
  // The operator's extent: every glyph on its baseline at its size (all letters of a
  // named operator); limits and scripts are smaller.
  double opLeft = op.inkLeft, opRight = op.inkRight, opTop = op.inkTop, opBottom = op.inkBottom;
  for (const MathGlyphItem& g : f.glyphs()) {
    if (g.sizePx == op.sizePx && g.y == op.y) {
      opLeft = std::min(opLeft, g.inkLeft);
      opRight = std::max(opRight, g.inkRight);
      opTop = std::max(opTop, g.inkTop);
      opBottom = std::min(opBottom, g.inkBottom);
    }
  }
  std::vector<const MathGlyphItem*> uppers, lowers;
  if (c.upper != 0) uppers.push_back(&glyph(f, c.upper));
  lowers.push_back(&glyph(f, c.lower));
  for (const MathGlyphItem* up : uppers) {
    const double centre = (up->inkLeft + up->inkRight) / 2;
    // With limits, the upper limit clears the operator's top ink by the font's gap and is centred
    // within the operator's width.
    if (c.limits) {
      EXPECT_GE(up->inkBottom - opTop, facts_->k(HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN) - kTol)
          << "upper limit not above";
      EXPECT_GT(centre, opLeft);
      EXPECT_LT(centre, opRight);
    } else {
      // Beside the operator, the superscript starts no more than 0.35 em left of the operator's
      // right ink edge and its ink bottom stays below the operator's top.
      EXPECT_GT(up->inkLeft, opRight - 0.35 * em()) << "superscript not beside";
      EXPECT_LT(up->inkBottom, opTop);
    }
  }
  for (const MathGlyphItem* low : lowers) {
    if (c.limits) {
      EXPECT_GE(opBottom - low->inkTop, facts_->k(HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN) - kTol)
          << "lower limit not below";
      // The lower limit starts left of the operator's centre, as a centred limit wider than half
      // the operator does.
      EXPECT_LT(low->inkLeft, (opLeft + opRight) / 2);
    } else {
      // A subscript beside the operator starts past 30% of its width, with its top above the
      // operator's lowest ink, so it is not under it.
      EXPECT_GT(low->inkLeft, opLeft + 0.3 * (opRight - opLeft)) << "subscript not beside";
      EXPECT_GT(low->inkTop, opBottom);
    }
  }
}

// TeX's defaults: sums and products take limits only in display style, integrals never. \limits
// and \nolimits override either way, \lim acts like a sum, and \operatorname* takes limits where
// \operatorname does not.
INSTANTIATE_TEST_SUITE_P(
    Operators, OperatorTest,
    ::testing::Values(
        OperatorCase{R"(\sum_{i=1}^{n})", true, U'\u2211', U'\U0001D45B', U'=', true},
        OperatorCase{R"(\sum_{i=1}^{n})", false, U'\u2211', U'\U0001D45B', U'=', false},
        OperatorCase{R"(\prod_{k}^{m})", true, U'\u220F', U'\U0001D45A', U'\U0001D458', true},
        OperatorCase{R"(\int_0^1)", true, U'\u222B', U'1', U'0', false},
        OperatorCase{R"(\int\limits_0^1)", true, U'\u222B', U'1', U'0', true},
        OperatorCase{R"(\sum\nolimits_{k}^{m})", true, U'\u2211', U'\U0001D45A', U'\U0001D458',
                     false},
        OperatorCase{R"(\sum\limits_{k}^{m})", false, U'\u2211', U'\U0001D45A', U'\U0001D458',
                     true},
        OperatorCase{R"(\lim_{x\to 0})", true, U'l', 0, U'\U0001D465', true},
        OperatorCase{R"(\lim_{x\to 0})", false, U'l', 0, U'\U0001D465', false},
        OperatorCase{R"(\operatorname*{argmax}_{k}^{m})", true, U'a', U'\U0001D45A', U'\U0001D458',
                     true},
        OperatorCase{R"(\operatorname{rank}_{k}^{m})", true, U'r', U'\U0001D45A', U'\U0001D458',
                     false}));

TEST_F(MathLayoutTest, DisplayOperatorIsLargeAndCentredOnTheAxis) {
  LaidOutFormula d = lay(R"(\sum x)", true);
  LaidOutFormula t = lay(R"(\sum x)", false);
  const MathGlyphItem& big = glyph(d, U'\u2211');
  const MathGlyphItem& small = glyph(t, U'\u2211');
  // The display sum is at least DisplayOperatorMinHeight tall and the text one is shorter, but
  // both are centred on the axis.
  EXPECT_GE(big.inkTop - big.inkBottom,
            facts_->k(HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT) - kTol);
  EXPECT_LT(small.inkTop - small.inkBottom, big.inkTop - big.inkBottom);
  EXPECT_NEAR((big.inkTop + big.inkBottom) / 2, axis(), kTol);
  EXPECT_NEAR((small.inkTop + small.inkBottom) / 2, axis(), kTol);
}

TEST_F(MathLayoutTest, IntegralScriptsFollowItsSlant) {
  LaidOutFormula f = lay(R"(\int_0^1)", true);
  const MathGlyphItem& op = glyph(f, U'\u222B');
  // The integral leans right, so its superscript 1 starts exactly its italic correction right of
  // the subscript 0.
  const double italic = facts_->italic(op.glyph, op.sizePx);
  EXPECT_GT(italic, 0);
  EXPECT_NEAR(glyph(f, U'1').x - glyph(f, U'0').x, italic, kTol);
}

// ---- fences ---------------------------------------------------------------------------

TEST_F(MathLayoutTest, LeftRightFencesGrowWithTheirContent) {
  // The contents grow taller, and each must give a taller fence than the one before.
  const std::vector<std::string> contents = {"x", R"(\frac{a}{b})", R"(\dfrac{\dfrac{a}{b}}{c})",
                                             R"(\begin{matrix}1\\2\\3\\4\end{matrix})",
                                             R"(\begin{matrix}1\\2\\3\\4\\5\\6\\7\\8\end{matrix})"};
  double previous = 0;
  for (const std::string& content : contents) {
    LaidOutFormula f = lay(R"(\left()" + content + R"(\right))", true);
    std::vector<MathGlyphItem> open = glyphsOf(f, U'(');
    ASSERT_FALSE(open.empty()) << content;
    // The ±1e9 sentinels seed the max and min scans; every formula here has at least one fence
    // glyph and one content glyph.
    double top = -1e9, bottom = 1e9, contentTop = -1e9, contentBottom = 1e9;
    for (const MathGlyphItem& g : open) {
      top = std::max(top, g.inkTop);
      bottom = std::min(bottom, g.inkBottom);
    }
    for (const MathGlyphItem& g : f.glyphs()) {
      if (g.codepoint == U'(' || g.codepoint == U')') continue;
      contentTop = std::max(contentTop, g.inkTop);
      contentBottom = std::min(contentBottom, g.inkBottom);
    }
    const double a = axis();
    // delta is the content's larger reach above or below the axis, so a fence centred on the axis
    // must span 2 * delta.
    const double delta = std::max(contentTop - a, a - contentBottom);
    // TeX: at least 90.1% of the content's extent around the axis, at most 0.5 em short.
    EXPECT_GE(top - bottom, std::min(2 * delta * 0.901, 2 * delta - 0.5 * em()) - 2 * kTol)
        << content;
    EXPECT_NEAR((top + bottom) / 2, a, 2 * kTol) << "fence off the axis: " << content;
    EXPECT_GT(top - bottom, previous) << "fence did not grow for " << content;
    previous = top - bottom;
    // Both fences match.
    std::vector<MathGlyphItem> close = glyphsOf(f, U')');
    // The closing fence has as many pieces as the opening one.
    ASSERT_EQ(close.size(), open.size()) << content;
    // Pieces of an assembled fence join without gaps.
    std::sort(open.begin(), open.end(),
              [](const auto& l, const auto& r) { return l.inkBottom < r.inkBottom; });
    for (std::size_t i = 1; i < open.size(); ++i) {
      EXPECT_LE(open[i].inkBottom, open[i - 1].inkTop + 0.01) << content;
    }
  }
}

TEST_F(MathLayoutTest, TallFenceIsAssembledFromParts) {
  LaidOutFormula f = lay(R"(\left(\begin{matrix}1\\2\\3\\4\\5\\6\end{matrix}\right))", true);
  // Six rows need at least three pieces, which means the font's glyph assembly is used rather than
  // one sized glyph.
  EXPECT_GE(glyphsOf(f, U'(').size(), 3u);
}

TEST_F(MathLayoutTest, MiddleBarMatchesTheFences) {
  LaidOutFormula f = lay(R"(\left\{ \frac{a}{b} \middle| c \right\})", true);
  const MathGlyphItem& bar = glyph(f, U'|');
  const MathGlyphItem& brace = glyph(f, U'{');
  // The middle bar is at least 80% of the brace's height and sits between the fraction's a and the
  // c.
  EXPECT_GT(bar.inkTop - bar.inkBottom, 0.8 * (brace.inkTop - brace.inkBottom));
  EXPECT_GT(bar.x, glyph(f, U'\U0001D44E').inkRight);
  EXPECT_LT(bar.inkRight, glyph(f, U'\U0001D450').inkLeft);
}

TEST_F(MathLayoutTest, BigDelimitersStepUpInSize) {
  double previous = 0;
  // Plain ( and each step of \big, \Big, \bigg and \Bigg must be strictly taller than the one
  // before.
  for (const char* tex : {"(", R"(\big()", R"(\Big()", R"(\bigg()", R"(\Bigg()"}) {
    LaidOutFormula f = lay(tex, false);
    const std::vector<MathGlyphItem> parts = glyphsOf(f, U'(');
    double top = -1e9, bottom = 1e9;
    for (const auto& g : parts) {
      top = std::max(top, g.inkTop);
      bottom = std::min(bottom, g.inkBottom);
    }
    EXPECT_GT(top - bottom, previous) << tex;
    previous = top - bottom;
  }
}

// ---- radicals -------------------------------------------------------------------------

TEST_F(MathLayoutTest, RadicalBarCoversTheRadicandAndJoinsTheSurd) {
  for (const bool display : {false, true}) {
    for (const char* tex : {R"(\sqrt{x})", R"(\sqrt{\frac{a}{b}})", R"(\sqrt{x^2+y^2})"}) {
      LaidOutFormula f = lay(tex, display);
      const MathRuleItem& bar = rule(f, MathRuleRole::RadicalBar);
      EXPECT_NEAR(bar.height, facts_->k(HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS), kTol);
      // The gap between the radicand and the bar differs between display and text style.
      const double gap = facts_->k(display ? HB_OT_MATH_CONSTANT_RADICAL_DISPLAY_STYLE_VERTICAL_GAP
                                           : HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP);
      // The radicand's extent comes from every glyph except the surd's pieces.
      double top = -1e9, left = 1e9, right = -1e9;
      for (const MathGlyphItem& g : f.glyphs()) {
        if (g.codepoint == U'\u221A') continue;
        top = std::max(top, g.inkTop);
        left = std::min(left, g.inkLeft);
        right = std::max(right, g.inkRight);
      }
      // The bar's bottom is at least the gap above the radicand's top, it starts no later than the
      // radicand's ink, and it ends within 0.1 em of the radicand's right ink.
      EXPECT_GE(bar.bottom, top + gap - kTol) << tex;
      EXPECT_LE(bar.x, left + kTol) << tex;
      EXPECT_GE(bar.x + bar.width, right - 0.1 * em()) << tex;
      const std::vector<MathGlyphItem> surd = glyphsOf(f, U'\u221A');
      ASSERT_FALSE(surd.empty());
      double surdTop = -1e9, surdRight = -1e9, surdBottom = 1e9;
      for (const auto& g : surd) {
        surdTop = std::max(surdTop, g.inkTop);
        surdRight = std::max(surdRight, g.inkRight);
        surdBottom = std::min(surdBottom, g.inkBottom);
      }
      // The surd's top meets the bar's top edge, its right edge lies within 0.05 em of the bar's
      // start, and it reaches below the baseline.
      EXPECT_NEAR(surdTop, bar.bottom + bar.height, kTol) << tex;
      EXPECT_NEAR(surdRight, bar.x, 0.05 * em()) << tex;
      EXPECT_LT(surdBottom, 0) << tex;
      EXPECT_GE(f.ascent(), bar.bottom + bar.height - kTol);
    }
  }
}

TEST_F(MathLayoutTest, RootDegreeIsSmallAndSitsOverTheSurdsArm) {
  LaidOutFormula f = lay(R"(\sqrt[3]{x})", false);
  const MathGlyphItem& degree = glyph(f, U'3');
  const MathGlyphItem& surd = glyph(f, U'\u221A');
  // The degree is script-script sized, starts in the left half of the surd, sits above the surd's
  // bottom, and rises at most 0.1 em above its top.
  EXPECT_NEAR(degree.sizePx, scriptScriptEm(), kTol);
  EXPECT_LT(degree.inkLeft, surd.inkLeft + 0.5 * (surd.inkRight - surd.inkLeft));
  EXPECT_GT(degree.inkBottom, surd.inkBottom);
  EXPECT_LT(degree.inkTop, surd.inkTop + 0.1 * em());
}

// ---- accents, bars --------------------------------------------------------------------

TEST_F(MathLayoutTest, AccentsRiseOnlyOverTallBases) {
  LaidOutFormula small = lay(R"(\hat a)", false);
  LaidOutFormula tall = lay(R"(\hat A)", false);
  const MathGlyphItem& hatSmall = glyph(small, U'\u0302');
  const MathGlyphItem& hatTall = glyph(tall, U'\u0302');
  const MathGlyphItem& A = glyph(tall, U'\U0001D434');
  // Over a short letter the hat stays at its own height, with y 0. Over a tall one it is raised by
  // the letter's top minus AccentBaseHeight, so a top of 700 and AccentBaseHeight 450 give y 250.
  EXPECT_NEAR(hatSmall.y, 0, kTol);
  EXPECT_NEAR(hatTall.y, A.inkTop - facts_->k(HB_OT_MATH_CONSTANT_ACCENT_BASE_HEIGHT), kTol);
  // The raised hat's ink still begins no lower than 0.1 em under the letter's top.
  EXPECT_GT(hatTall.inkBottom, A.inkTop - 0.1 * em());
  // Centred over the letter's attachment point, not its box: ink centres roughly agree.
  const MathGlyphItem& a = glyph(small, U'\U0001D44E');
  EXPECT_NEAR((hatSmall.inkLeft + hatSmall.inkRight) / 2, (a.inkLeft + a.inkRight) / 2, 0.1 * em());
}

TEST_F(MathLayoutTest, WideHatStretchesOverItsBase) {
  LaidOutFormula narrow = lay(R"(\hat{xyz})", false);
  LaidOutFormula wide = lay(R"(\widehat{xyz})", false);
  const MathGlyphItem& h1 = glyph(narrow, U'\u0302');
  const MathGlyphItem& h2 = glyph(wide, U'\u0302');
  // Over the same base, \widehat is more than 1.5 times as wide as \hat, so it stretched.
  EXPECT_GT(h2.inkRight - h2.inkLeft, 1.5 * (h1.inkRight - h1.inkLeft));
}

TEST_F(MathLayoutTest, BracesHugTheirBaseAndCarryTheirLabel) {
  LaidOutFormula over = lay(R"(\overbrace{x+y}^{n})", true);
  LaidOutFormula under = lay(R"(\underbrace{x+y}_{n})", true);
  // The over-brace sits above its base by the gap-below constant, and the under-brace sits below
  // its base by the gap-above constant.
  const double gapOver = facts_->k(HB_OT_MATH_CONSTANT_STRETCH_STACK_GAP_BELOW_MIN);
  const double gapUnder = facts_->k(HB_OT_MATH_CONSTANT_STRETCH_STACK_GAP_ABOVE_MIN);
  double braceBottom = 1e9, braceTop = -1e9;
  for (const MathGlyphItem& g : glyphsOf(over, U'\u23DE'))
    braceBottom = std::min(braceBottom, g.inkBottom);
  for (const MathGlyphItem& g : glyphsOf(under, U'\u23DF')) braceTop = std::max(braceTop, g.inkTop);
  // The base's top is the higher of two of its glyphs' ink tops, and the brace's lowest ink must
  // sit exactly the gap above it.
  const double top = std::max(glyph(over, U'\U0001D466').inkTop, glyph(over, U'+').inkTop);
  EXPECT_NEAR(braceBottom, top + gapOver, kTol);
  EXPECT_NEAR(braceTop, glyph(under, U'\U0001D466').inkBottom - gapUnder, kTol);
  // Each label n lies beyond its brace, above the over-brace or below the under-brace, and is
  // script-sized.
  EXPECT_GT(glyph(over, U'\U0001D45B').inkBottom, braceBottom);
  EXPECT_LT(glyph(under, U'\U0001D45B').inkTop, braceTop);
  EXPECT_NEAR(glyph(over, U'\U0001D45B').sizePx, scriptEm(), kTol);
}

TEST_F(MathLayoutTest, OverlineAboveAndUnderlineBelow) {
  LaidOutFormula f = lay(R"(\overline{AB} + \underline{y})", false);
  const MathRuleItem& over = rule(f, MathRuleRole::Overline);
  const MathRuleItem& under = rule(f, MathRuleRole::Underline);
  // The overline's bottom clears the letter's top by OverbarVerticalGap, and the underline's top
  // stays UnderbarVerticalGap below the letter's ink bottom.
  EXPECT_GE(over.bottom, glyph(f, U'\U0001D435').inkTop +
                             facts_->k(HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP) - kTol);
  EXPECT_LE(under.bottom + under.height, glyph(f, U'\U0001D466').inkBottom -
                                             facts_->k(HB_OT_MATH_CONSTANT_UNDERBAR_VERTICAL_GAP) +
                                             kTol);
}

// ---- arrays ---------------------------------------------------------------------------

TEST_F(MathLayoutTest, MatrixIsCentredOnTheAxisWithAlignedCells) {
  LaidOutFormula f = lay(R"(\begin{pmatrix} 1 & 2 \\ 3 & 4 \end{pmatrix})", false);
  const MathGlyphItem &one = glyph(f, U'1'), &two = glyph(f, U'2'), &three = glyph(f, U'3'),
                      &four = glyph(f, U'4');
  // Cells of one row share a baseline, rows are more than 0.9 em apart, and the block's middle
  // lies within 0.15 em of the axis.
  EXPECT_NEAR(one.y, two.y, kTol);
  EXPECT_NEAR(three.y, four.y, kTol);
  EXPECT_GT(one.y, three.y + 0.9 * em());
  EXPECT_NEAR((one.inkTop + three.inkBottom) / 2, axis(), 0.15 * em());
  // About an em between the columns.
  const double firstEnd = one.x + facts_->advance(one.glyph, one.sizePx);
  EXPECT_NEAR(two.x - firstEnd, em(), 0.1 * em());
  // Columns line up.
  EXPECT_NEAR(one.x, three.x, kTol);
  const MathGlyphItem& open = glyph(f, U'(');
  // The parentheses reach lower than the last row and higher than the first.
  EXPECT_LT(open.inkBottom, three.inkBottom);
  EXPECT_GT(open.inkTop, one.inkTop);
}

TEST_F(MathLayoutTest, CasesAlignLeftAfterABrace) {
  LaidOutFormula f = lay(R"(f = \begin{cases} 1 & x > 0 \\ -100 & x \le 0 \end{cases})", true);
  const MathGlyphItem& brace = glyph(f, U'{');
  const MathGlyphItem& one = glyph(f, U'1');
  const MathGlyphItem& minus = glyph(f, U'\u2212');
  // Both columns of cases are left-aligned, so 1 and -100 start at the same x, and the brace comes
  // before them.
  EXPECT_NEAR(one.x, minus.x, kTol) << "first column not left-aligned";
  EXPECT_GT(one.inkLeft, brace.inkRight);
  // No ')' glyph appears, so cases has no right fence.
  EXPECT_TRUE(glyphsOf(f, U')').empty());
  const MathGlyphItem& x1 = glyph(f, U'\U0001D465', 0);
  const MathGlyphItem& x2 = glyph(f, U'\U0001D465', 1);
  EXPECT_NEAR(x1.x, x2.x, kTol) << "second column not left-aligned";
}

TEST_F(MathLayoutTest, AlignedRowsLineUpAtTheRelation) {
  LaidOutFormula f = lay(R"(\begin{aligned} a &= b + c \\ xyz &= d \end{aligned})", true);
  // The two = signs share an x, and the first row sits higher.
  EXPECT_NEAR(glyph(f, U'=', 0).x, glyph(f, U'=', 1).x, kTol);
  EXPECT_GT(glyph(f, U'=', 0).y, glyph(f, U'=', 1).y);
  LaidOutFormula bare = lay(R"(a = b \\ c = d)", true);
  EXPECT_GT(glyph(bare, U'\U0001D44E').y, glyph(bare, U'\U0001D450').y + 0.9 * em());
}

// ---- spacing, classes, alphabets ------------------------------------------------------

struct SpacingCase {
  const char* tex;
  char32_t left, right;  // neighbours whose gap is measured
  double mu;             // expected space in mu of the right neighbour's style
  // True when the pair sits at script size, so mu are converted with the script em.
  bool script;
};
std::ostream& operator<<(std::ostream& os, const SpacingCase& c) {
  return os << c.tex;
}

class SpacingTest : public MathLayoutTest, public ::testing::WithParamInterface<SpacingCase> {};

TEST_P(SpacingTest, AtomsAreSpacedByClass) {
  const SpacingCase& c = GetParam();
  LaidOutFormula f = lay(c.tex, false);
  const MathGlyphItem& l = glyph(f, c.left);
  const MathGlyphItem& r = glyph(f, c.right);
  // TeX puts the italic correction of a lone letter into its width.
  const double end = l.x + facts_->advance(l.glyph, l.sizePx) +
                     (c.left > 0x1D400 ? facts_->italic(l.glyph, l.sizePx) : 0);
  const double e = c.script ? scriptEm() : em();
  // One mu is 1/18 em, so 4 mu at 1000 px to the em is about 222.2 px.
  EXPECT_NEAR(r.x - end, c.mu * e / 18, kTol) << c.tex;
}

// TeX's class spacing: 4 mu around a binary +, 5 around a relation, none after a leading minus, an
// opening fence or a relation. There are 3 mu after a comma and after an operator name, none
// around binary and relation atoms in scripts, and explicit \, \quad \! give 3, 18 and -3; \,+
// adds 3 to the binary 4.
INSTANTIATE_TEST_SUITE_P(
    Classes, SpacingTest,
    ::testing::Values(SpacingCase{"a+b", U'\U0001D44E', U'+', 4, false},
                      SpacingCase{"a+b", U'+', U'\U0001D44F', 4, false},
                      SpacingCase{"a=b", U'\U0001D44E', U'=', 5, false},
                      SpacingCase{"-a", U'\u2212', U'\U0001D44E', 0, false},
                      SpacingCase{"(-a)", U'\u2212', U'\U0001D44E', 0, false},
                      SpacingCase{"a=-b", U'\u2212', U'\U0001D44F', 0, false},
                      SpacingCase{"a,b", U',', U'\U0001D44F', 3, false},
                      SpacingCase{R"(\sin x)", U'n', U'\U0001D465', 3, false},
                      SpacingCase{"a^{b+c}", U'\U0001D44F', U'+', 0, true},
                      SpacingCase{"a^{b=c}", U'\U0001D44F', U'=', 0, true},
                      SpacingCase{R"(a\,b)", U'\U0001D44E', U'\U0001D44F', 3, false},
                      SpacingCase{R"(a\quad b)", U'\U0001D44E', U'\U0001D44F', 18, false},
                      SpacingCase{R"(a\!b)", U'\U0001D44E', U'\U0001D44F', -3, false},
                      SpacingCase{R"(a\,+b)", U'\U0001D44E', U'+', 7, false}));

struct AlphabetCase {
  const char* tex;
  char32_t expected;
};
std::ostream& operator<<(std::ostream& os, const AlphabetCase& c) {
  return os << c.tex;
}

class AlphabetTest : public MathLayoutTest, public ::testing::WithParamInterface<AlphabetCase> {};

TEST_P(AlphabetTest, LettersComeFromTheRightMathAlphabet) {
  LaidOutFormula f = lay(GetParam().tex, false);
  ASSERT_FALSE(f.glyphs().empty());
  // The first glyph's code point shows which alphabet was chosen, and a nonzero glyph id means the
  // font has that character rather than falling back to .notdef.
  EXPECT_EQ(static_cast<unsigned>(f.glyphs()[0].codepoint),
            static_cast<unsigned>(GetParam().expected))
      << GetParam().tex;
  EXPECT_NE(f.glyphs()[0].glyph, 0u);
}

// Digits, \mathrm, \text and \operatorname keep their ASCII code points, while letters, Greek and
// the other alphabet commands map to dedicated code points, each checked by the first glyph.
INSTANTIATE_TEST_SUITE_P(
    Alphabets, AlphabetTest,
    ::testing::Values(
        AlphabetCase{"x", U'\U0001D465'}, AlphabetCase{"h", U'\u210E'},
        AlphabetCase{"A", U'\U0001D434'}, AlphabetCase{"7", U'7'},
        AlphabetCase{R"(\alpha)", U'\U0001D6FC'}, AlphabetCase{R"(\varphi)", U'\U0001D711'},
        AlphabetCase{R"(\epsilon)", U'\U0001D716'}, AlphabetCase{R"(\Gamma)", U'\u0393'},
        AlphabetCase{R"(\mathrm{d})", U'd'}, AlphabetCase{R"(\mathbf{x})", U'\U0001D431'},
        AlphabetCase{R"(\mathbf{2})", U'\U0001D7D0'},
        AlphabetCase{R"(\mathit{\Gamma})", U'\U0001D6E4'},
        AlphabetCase{R"(\boldsymbol{\alpha})", U'\U0001D736'},
        AlphabetCase{R"(\mathbb{R})", U'\u211D'}, AlphabetCase{R"(\mathbb{E})", U'\U0001D53C'},
        AlphabetCase{R"(\mathcal{L})", U'\u2112'}, AlphabetCase{R"(\mathcal{A})", U'\U0001D49C'},
        AlphabetCase{R"(\mathfrak{g})", U'\U0001D524'},
        AlphabetCase{R"(\mathsf{T})", U'\U0001D5B3'}, AlphabetCase{R"(\mathtt{k})", U'\U0001D694'},
        AlphabetCase{R"(\text{a b})", U'a'}, AlphabetCase{R"(\operatorname{rank} A)", U'r'},
        AlphabetCase{R"(\not=)", U'\u2260'}, AlphabetCase{R"(\not\in)", U'\u2209'},
        AlphabetCase{"-", U'\u2212'}));

TEST_F(MathLayoutTest, TextKeepsItsSpaces) {
  LaidOutFormula joined = lay(R"(\text{ab})", false);
  LaidOutFormula spaced = lay(R"(\text{a b})", false);
  // The space inside \text is kept, making the text at least 0.2 em wider than without it.
  EXPECT_GT(spaced.width(), joined.width() + 0.2 * em());
}

TEST_F(MathLayoutTest, DisplayStyleSwitchesMidFormula) {
  LaidOutFormula f = lay(R"(\frac{1}{2} \displaystyle\frac{3}{4})", false);
  // \displaystyle mid-formula switches only the later fraction to full-size parts, and \textstyle
  // in display mode moves the sum's limits beside it.
  EXPECT_NEAR(glyph(f, U'1').sizePx, scriptEm(), kTol);
  EXPECT_NEAR(glyph(f, U'3').sizePx, em(), kTol);
  LaidOutFormula g = lay(R"(\textstyle\sum_{i}^{n})", true);
  EXPECT_GT(glyph(g, U'\U0001D45B').inkLeft, glyph(g, U'\u2211').inkRight - 0.35 * em());
}

// ---- the box ----------------------------------------------------------------------------

TEST_F(MathLayoutTest, BoxHoldsAllInkAndTheBaselineIsShared) {
  // Every glyph with ink must lie within [0, width] across and [-descent, ascent] down to up,
  // within tolerance, in both styles, leading negative space included.
  for (const char* tex : {"x", R"(\frac{a}{b})", R"(\int_0^1 f\,dx)", R"(\!\!\!\!x)", "f",
                          R"(\sqrt[3]{\frac{1}{2}})", R"(\begin{bmatrix}1\\2\end{bmatrix})"}) {
    for (const bool display : {false, true}) {
      LaidOutFormula f = lay(tex, display);
      for (const MathGlyphItem& g : f.glyphs()) {
        // Glyphs with no horizontal ink extent are skipped.
        if (g.inkRight <= g.inkLeft) continue;
        EXPECT_GE(g.inkLeft, -kTol) << tex;
        EXPECT_LE(g.inkRight, f.width() + kTol) << tex;
        EXPECT_LE(g.inkTop, f.ascent() + kTol) << tex;
        EXPECT_GE(g.inkBottom, -f.descent() - kTol) << tex;
      }
    }
  }
  // Negative space alone gives an empty box, not a negative one.
  for (const char* tex : {R"(\!)", R"(\!\!\!)", R"(\hspace{-5em})", R"(x\hspace{-5em})",
                          R"(\sqrt\!)", R"(\overline{\!\!})", R"(\frac{\!}{\!})"}) {
    // Negative space alone must clamp to zero width, and so must every rule's width.
    LaidOutFormula f = lay(tex, false);
    EXPECT_GE(f.width(), 0) << tex;
    for (const MathRuleItem& r : f.rules()) EXPECT_GE(r.width, 0) << tex;
  }
  // A bare letter sits on the baseline: its ascent is its ink height, its descent tiny.
  LaidOutFormula x = lay("x", false);
  // A bare x has more than 0.3 em of ascent and under 0.05 em of descent.
  EXPECT_GT(x.ascent(), 0.3 * em());
  EXPECT_LT(x.descent(), 0.05 * em());
}

TEST_F(MathLayoutTest, SizesScaleLinearly) {
  // Going from 10 to 40 px must scale width and ascent by 4, within 1%.
  LaidOutFormula a = MathRenderer::shared().layout(R"(\frac{a}{b}+\sqrt{2})", true, 10);
  LaidOutFormula b = MathRenderer::shared().layout(R"(\frac{a}{b}+\sqrt{2})", true, 40);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NEAR(b.width(), 4 * a.width(), 0.01 * b.width());
  EXPECT_NEAR(b.ascent(), 4 * a.ascent(), 0.01 * b.ascent());
}

// ---- errors -----------------------------------------------------------------------------

struct ErrorCase {
  std::string tex;
  MathErrorKind kind;
};
std::ostream& operator<<(std::ostream& os, const ErrorCase& c) {
  // Only the first 40 characters are printed, since some inputs are tens of kilobytes long.
  return os << c.tex.substr(0, 40);
}

class ErrorTest : public MathLayoutTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTest, BadInputIsAnErrorNotACrash) {
  const ErrorCase& c = GetParam();
  LaidOutFormula f = MathRenderer::shared().layout(c.tex, true, 16);
  // Bad input comes back as a failed result, not an exception: it has a non-empty message, an
  // offset no greater than the input's length, and no glyphs.
  EXPECT_FALSE(f.ok());
  EXPECT_EQ(static_cast<int>(f.error().kind), static_cast<int>(c.kind))
      << c.tex.substr(0, 60) << ": " << f.error().message;
  EXPECT_FALSE(f.error().message.empty());
  EXPECT_LE(f.error().offset, c.tex.size());
  EXPECT_TRUE(f.glyphs().empty());
}

// Concatenates n copies of s; n of 0 or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The cases cover unknown commands, even inside \text, unclosed or mismatched groups and
// environments, an unsupported environment, and missing arguments. They also cover double scripts
// and bytes that are not valid UTF-8 or a NUL, an unsupported character in \text, 1000-deep
// nesting of each construct (TooDeep) and 80000 bytes of input (TooLong).
INSTANTIATE_TEST_SUITE_P(
    Inputs, ErrorTest,
    ::testing::Values(
        ErrorCase{R"(\foo)", MathErrorKind::UnknownCommand},
        ErrorCase{R"(a + \frac{1}{\bogus})", MathErrorKind::UnknownCommand},
        ErrorCase{R"(\text{\weird})", MathErrorKind::UnknownCommand},
        ErrorCase{"{a", MathErrorKind::Unbalanced}, ErrorCase{"a}", MathErrorKind::Unbalanced},
        ErrorCase{R"(\left( a)", MathErrorKind::Unbalanced},
        ErrorCase{R"(a \right))", MathErrorKind::Unbalanced},
        ErrorCase{R"(\begin{pmatrix} a)", MathErrorKind::Unbalanced},
        ErrorCase{R"(\begin{pmatrix} a \end{bmatrix})", MathErrorKind::Unbalanced},
        ErrorCase{R"(\sqrt[3{x})", MathErrorKind::Unbalanced},
        ErrorCase{R"(\begin{tikzcd} a \end{tikzcd})", MathErrorKind::BadEnvironment},
        ErrorCase{R"(\frac{a})", MathErrorKind::MissingArgument},
        ErrorCase{R"(\sqrt)", MathErrorKind::MissingArgument},
        ErrorCase{"x^", MathErrorKind::MissingArgument}, ErrorCase{"x^2^3", MathErrorKind::Syntax},
        ErrorCase{"x_1_2", MathErrorKind::Syntax},
        ErrorCase{R"(\left< a \right\alpha)", MathErrorKind::Syntax},
        ErrorCase{"a\\", MathErrorKind::Syntax}, ErrorCase{"a $ b", MathErrorKind::Syntax},
        ErrorCase{"a \xff b", MathErrorKind::Syntax},
        ErrorCase{"a \xe2\x88", MathErrorKind::Syntax},
        ErrorCase{std::string("a \0 b", 5), MathErrorKind::Syntax},
        ErrorCase{R"(\text{日本})", MathErrorKind::UnsupportedCharacter},
        ErrorCase{repeat("{", 1000) + "x" + repeat("}", 1000), MathErrorKind::TooDeep},
        ErrorCase{repeat(R"(\frac{1}{)", 1000) + "x" + repeat("}", 1000), MathErrorKind::TooDeep},
        ErrorCase{repeat(R"(\sqrt{)", 1000) + "x" + repeat("}", 1000), MathErrorKind::TooDeep},
        ErrorCase{repeat("x^{", 1000) + "x" + repeat("}", 1000), MathErrorKind::TooDeep},
        ErrorCase{repeat(R"(\left()", 1000) + "x" + repeat(R"(\right))", 1000),
                  MathErrorKind::TooDeep},
        ErrorCase{repeat(R"(\sqrt)", 1000) + "x", MathErrorKind::TooDeep},
        ErrorCase{repeat(R"(\hat)", 1000) + "x", MathErrorKind::TooDeep},
        ErrorCase{"x^x^x", MathErrorKind::Syntax},
        ErrorCase{repeat(R"(\text{)", 1) + repeat("{", 1000) + repeat("}", 1001),
                  MathErrorKind::TooDeep},
        ErrorCase{repeat("x+", 40000), MathErrorKind::TooLong}));

TEST(MathRendererFontTest, MissingFontReportsNoFont) {
  // A path that does not exist gives an unavailable renderer, whose layouts fail with NoFont
  // instead of throwing.
  MathRenderer r("/nonexistent/font.otf");
  EXPECT_FALSE(r.available());
  LaidOutFormula f = r.layout("x", false, 16);
  EXPECT_EQ(static_cast<int>(f.error().kind), static_cast<int>(MathErrorKind::NoFont));
}

TEST(MathRendererFontTest, EveryInstalledMathFontTypesets) {
  int tried = 0;
  // Every candidate path that opens must typeset a mixed formula wider than 20 px, and at least
  // one candidate must open for the test to pass.
  for (const std::string& path : MathRenderer::defaultFontPaths()) {
    MathRenderer r(path);
    if (!r.available()) continue;
    ++tried;
    LaidOutFormula f = r.layout(R"(\left(\sum_{i=1}^n \frac{x_i^2}{\sqrt{y}}\right))", true, 20);
    EXPECT_TRUE(f.ok()) << path << ": " << f.error().message;
    EXPECT_GT(f.width(), 20) << path;
  }
  EXPECT_GE(tried, 1);
}

}  // namespace
}  // namespace peltrix::common::math
