/*
 * Implements the renderer: it finds and opens a math font, parses TeX, hands the nodes to
 * MathLayoutBuilder, and draws the result with Cairo. layout checks for a font first, then for
 * parse errors, and only then sanitizes the size. draw fills all glyph outlines as one path and
 * all rules as a second. Both flip the y-up item coordinates into Cairo's y-down space by
 * subtracting from baselineY.
 */
#include "features/common/math/math_renderer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "features/common/math/math_font.h"
#include "features/common/math/math_layout.h"
#include "features/common/math/tex_parser.h"

namespace peltrix::common::math {

std::vector<std::string> MathRenderer::defaultFontPaths() {
  const std::string texmf = "/usr/share/texmf/fonts/opentype/public/";
  return {
      texmf + "lm-math/latinmodern-math.otf",
      "/usr/share/fonts/opentype/lm-math/latinmodern-math.otf",
      texmf + "tex-gyre-math/texgyretermes-math.otf",
      texmf + "tex-gyre-math/texgyrepagella-math.otf",
      texmf + "tex-gyre-math/texgyreschola-math.otf",
      texmf + "tex-gyre-math/texgyrebonum-math.otf",
      texmf + "tex-gyre-math/texgyredejavu-math.otf",
  };
}

// Keeps the first path that is a regular file and that MathFont::open accepts. If none qualifies,
// font_ stays null and every layout reports NoFont.
MathRenderer::MathRenderer() {
  for (const std::string& path : defaultFontPaths()) {
    std::error_code ec;
    // The error_code overload makes an unreadable path count as "not a file" instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    font_ = MathFont::open(path);
    if (font_ != nullptr) {
      fontPath_ = path;
      return;
    }
  }
}

// fontPath_ is stored even when opening fails, so fontPath() still names the requested file.
MathRenderer::MathRenderer(const std::string& fontPath) : fontPath_(fontPath) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(fontPath, ec)) font_ = MathFont::open(fontPath);
}

MathRenderer::~MathRenderer() = default;

const MathRenderer& MathRenderer::shared() {
  static const MathRenderer renderer;
  return renderer;
}

LaidOutFormula MathRenderer::layout(std::string_view tex, bool display, double fontSizePx) const {
  LaidOutFormula result;
  if (font_ == nullptr) {
    result.error_ = {MathErrorKind::NoFont, "no OpenType math font is installed", 0};
    return result;
  }
  ParseResult parsed = parseTex(tex);
  if (parsed.error.kind != MathErrorKind::None) {
    result.error_ = std::move(parsed.error);
    return result;
  }
  // NaN would pass through std::clamp unchanged, so non-finite sizes become 16 first; then 0.2
  // becomes 1 and 5000 becomes 1000.
  if (!std::isfinite(fontSizePx)) fontSizePx = 16;
  fontSizePx = std::clamp(fontSizePx, 1.0, 1000.0);
  return MathLayoutBuilder::build(parsed.nodes, display, fontSizePx, font_);
}

void LaidOutFormula::draw(cairo_t* cr, double x, double baselineY, MathColor color) const {
  if (!ok() || font_ == nullptr || cr == nullptr) return;
  cairo_save(cr);
  cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_new_path(cr);
  for (const MathGlyphItem& g : glyphs_) {
    // Scale is pixels per font unit: 16 px in a 1000-unit font gives 0.016.
    font_->appendOutline(cr, g.glyph, x + g.x, baselineY - g.y, g.sizePx / font_->upem());
  }
  // Rules fill on their own: a rectangle's winding may run against a glyph's and cut a
  // hole where they overlap (a radical's bar over the surd).
  cairo_fill(cr);
  for (const MathRuleItem& r : rules_) {
    // The rectangle's Cairo top is baselineY minus its upper edge: bottom 2 and height 1 at
    // baseline 100 start at y 97.
    cairo_rectangle(cr, x + r.x, baselineY - (r.bottom + r.height), r.width, r.height);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace peltrix::common::math
