// TeX math typesetting on an OpenType MATH font: parses the TeX math that notes and
// model replies contain, lays it out with the font's MATH constants and HarfBuzz, and
// draws it with Cairo. Headless: nothing here needs GTK.
//
// Usage:
//   const auto& renderer = peltrix::common::math::MathRenderer::shared();
//   auto formula = renderer.layout(R"(\frac{a}{b} + \sqrt{x})", /*display=*/true, 16.0);
//   if (!formula.ok()) {
//     // show the source text in the error colour instead (formula.error().message says why)
//   } else {
//     // reserve formula.width() x (formula.ascent() + formula.descent()) pixels, then
//     formula.draw(cr, x, baselineY, {0, 0, 0, 1});
//   }
// Inline formulas sit on the surrounding text's baseline: put `baselineY` on it and let
// ascent/descent grow the line. A display formula is laid out in display style (big
// operators, limits above and below, larger fractions); inline ones in text style.
//
// A renderer is immutable after construction and may be shared between threads; the
// laid-out formulas keep what they need to draw alive on their own.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::common::math {

// Why a formula could not be typeset.
enum class MathErrorKind {
  None,
  NoFont,                // no usable OpenType MATH font was found or loaded
  TooLong,               // the source exceeds the input size bound
  TooDeep,               // groups, fractions, scripts ... nested beyond the depth bound
  UnknownCommand,        // a control sequence the renderer does not know
  Unbalanced,            // braces, \left/\right or \begin/\end that do not pair up
  MissingArgument,       // a command lacks a required argument
  BadEnvironment,        // an unknown environment or a misplaced & or \\ .
  UnsupportedCharacter,  // a character the math font has no glyph for
  Syntax,                // anything else that is not well-formed (double scripts, bad delimiter)
};

struct MathError {
  MathErrorKind kind = MathErrorKind::None;
  std::string message;     // short English explanation for logs and tooltips
  std::size_t offset = 0;  // byte offset in the source where the problem was found
};

// Extent of a laid-out formula in pixels, relative to its baseline and left edge.
struct MathBox {
  double width = 0;
  double ascent = 0;   // above the baseline
  double descent = 0;  // below the baseline
};

struct MathColor {
  double r = 0, g = 0, b = 0, a = 1;
};

// What a laid-out formula is made of, for drawing and for checking geometry. Positions
// are in pixels from the formula's left edge; vertical values grow UPWARDS from the
// baseline (ascent positive), unlike Cairo's y axis.
struct MathGlyphItem {
  std::uint32_t glyph = 0;  // glyph id in the renderer's font
  char32_t codepoint = 0;   // the character it was asked for (after math-alphabet mapping)
  double x = 0;             // pen origin
  double y = 0;             // baseline of the glyph
  double sizePx = 0;        // em size the glyph is drawn at
  double inkLeft = 0, inkRight = 0, inkBottom = 0, inkTop = 0;  // ink bounds, same axes
};

enum class MathRuleRole { FractionBar, RadicalBar, Overline, Underline, Other };

struct MathRuleItem {
  MathRuleRole role = MathRuleRole::Other;
  double x = 0, bottom = 0, width = 0, height = 0;  // a filled rectangle
};

class MathFont;  // the loaded OpenType MATH font (private to the renderer)

// The result of MathRenderer::layout: either a drawable formula or an error.
class LaidOutFormula {
 public:
  LaidOutFormula() = default;

  bool ok() const { return error_.kind == MathErrorKind::None; }
  explicit operator bool() const { return ok(); }
  const MathError& error() const { return error_; }

  const MathBox& box() const { return box_; }
  double width() const { return box_.width; }
  double ascent() const { return box_.ascent; }
  double descent() const { return box_.descent; }
  // The math axis (fraction bars, the minus sign) above the baseline, in pixels.
  double axisHeight() const { return axisHeight_; }

  const std::vector<MathGlyphItem>& glyphs() const { return glyphs_; }
  const std::vector<MathRuleItem>& rules() const { return rules_; }

  // Draws the formula with its left edge at x and its baseline at baselineY (Cairo user
  // space). Leaves the Cairo state as it found it. Does nothing for an error result.
  void draw(cairo_t* cr, double x, double baselineY, MathColor color) const;

 private:
  friend class MathRenderer;
  friend class MathLayoutBuilder;
  MathError error_;
  MathBox box_;
  double axisHeight_ = 0;
  std::vector<MathGlyphItem> glyphs_;
  std::vector<MathRuleItem> rules_;
  std::shared_ptr<const MathFont> font_;
};

class MathRenderer {
 public:
  // Bounds on what a formula may be; beyond them layout() returns TooLong / TooDeep.
  static constexpr std::size_t kMaxSourceBytes = 64 * 1024;
  static constexpr int kMaxNesting = 64;

  // Opens the first usable math font of defaultFontPaths().
  MathRenderer();
  // Opens the given font file; if it is missing or has no MATH table, available() is
  // false and every layout() reports NoFont.
  explicit MathRenderer(const std::string& fontPath);
  ~MathRenderer();
  MathRenderer(const MathRenderer&) = delete;
  MathRenderer& operator=(const MathRenderer&) = delete;

  // One renderer per process on the default font, opened on first use.
  static const MathRenderer& shared();
  // Latin Modern Math first, then the TeX Gyre math fonts, where Debian installs them.
  static std::vector<std::string> defaultFontPaths();

  bool available() const { return font_ != nullptr; }
  const std::string& fontPath() const { return fontPath_; }

  // Typesets `tex` (the formula without $ delimiters) at an em size of fontSizePx
  // pixels, in display style when `display` is set, text style otherwise.
  LaidOutFormula layout(std::string_view tex, bool display, double fontSizePx) const;

 private:
  std::string fontPath_;
  std::shared_ptr<const MathFont> font_;
};

}  // namespace peltrix::common::math
