// The OpenType MATH font behind the math renderer: HarfBuzz objects, the MATH table's
// constants, glyph metrics, stretchy variants and assemblies, shaping, and glyph outlines
// replayed into Cairo paths. Values are in font units (y up) unless a name says px.
#pragma once

#include <cairo.h>
#include <hb-ot.h>
#include <hb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "features/common/math/math_renderer.h"

namespace peltrix::common::math {

struct GlyphInk {
  double left = 0, right = 0, bottom = 0, top = 0;  // font units, y up
};

struct ShapedGlyph {
  std::uint32_t glyph = 0;
  char32_t codepoint = 0;  // first character of the glyph's cluster
  double xOffset = 0, yOffset = 0, advance = 0;
};

struct GlyphVariant {
  std::uint32_t glyph = 0;
  double advance = 0;  // along the stretch direction
};

struct AssemblyPart {
  std::uint32_t glyph = 0;
  double startConnector = 0, endConnector = 0, fullAdvance = 0;
  bool extender = false;
};

class MathFont {
 public:
  // Opens the font file; nullptr when it cannot be read or carries no MATH table.
  static std::shared_ptr<const MathFont> open(const std::string& path);
  ~MathFont();
  MathFont(const MathFont&) = delete;
  MathFont& operator=(const MathFont&) = delete;

  double upem() const { return upem_; }
  double constant(hb_ot_math_constant_t c) const { return constants_[c]; }

  std::uint32_t nominalGlyph(char32_t c) const;  // 0 when the font lacks it
  // Shapes a run left to right in the math script; ssty 1/2 selects script forms, `flac`
  // the flattened accent forms for tall bases.
  std::vector<ShapedGlyph> shape(std::u32string_view text, int ssty, bool flac = false) const;

  GlyphInk ink(std::uint32_t glyph) const;
  double advance(std::uint32_t glyph) const;
  double verticalAdvanceOfInk(std::uint32_t glyph) const;  // ink height + depth
  double italicCorrection(std::uint32_t glyph) const;
  // Where an accent centres over this glyph; half the advance when the font says nothing.
  double topAccentAttachment(std::uint32_t glyph) const;
  bool isExtendedShape(std::uint32_t glyph) const;

  std::vector<GlyphVariant> variants(std::uint32_t glyph, bool horizontal) const;
  std::vector<AssemblyPart> assembly(std::uint32_t glyph, bool horizontal,
                                     double* italicsCorrection) const;
  double minConnectorOverlap(bool horizontal) const;

  // Adds the glyph's outline to the current path, origin at (x, y) in Cairo user space,
  // scaled by `scale` pixels per font unit (Cairo's y axis points down).
  void appendOutline(cairo_t* cr, std::uint32_t glyph, double x, double y, double scale) const;

 private:
  MathFont() = default;

  struct PathOp {
    enum Kind : std::uint8_t { Move, Line, Cubic, Close } kind;
    float p[6];
  };
  const std::vector<PathOp>& outline(std::uint32_t glyph) const;

  hb_blob_t* blob_ = nullptr;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
  double upem_ = 1000;
  std::array<double, HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT + 1> constants_{};

  mutable std::mutex cacheMutex_;
  mutable std::unordered_map<std::uint32_t, std::vector<PathOp>> outlines_;
  mutable std::unordered_map<std::uint32_t, GlyphInk> inks_;
};

}  // namespace peltrix::common::math
