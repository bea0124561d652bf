/*
 * Wraps one HarfBuzz blob, face and font for a math font file, and reads every MATH constant once
 * when opening so that later lookups are plain array reads. Metric queries go straight to
 * HarfBuzz's OpenType MATH functions and answer in font units. Ink boxes and outlines are cached
 * per glyph under one mutex, because the object is shared as const across callers. Outlines are
 * captured once through a static set of draw callbacks, then replayed into a Cairo path with y
 * flipped, since font units point up and Cairo's y points down. Only open can build an instance,
 * so every object it returns has all three HarfBuzz pointers set.
 */
#include "features/common/math/math_font.h"

#include <algorithm>

namespace peltrix::common::math {

std::shared_ptr<const MathFont> MathFont::open(const std::string& path) {
  // Null when the file cannot be read. The blob holds the file's bytes for as long as the face and
  // font built on it live.
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (blob == nullptr) return nullptr;
  // Face index 0: in a collection file only the first face is used.
  hb_face_t* face = hb_face_create(blob, 0);
  // DejaVu Sans carries a partial MATH table too; callers choose math fonts by file.
  if (hb_face_get_glyph_count(face) == 0 || !hb_ot_math_has_data(face)) {
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return nullptr;
  }
  // The constructor is private, so std::make_shared cannot reach it; a plain new is used instead.
  std::shared_ptr<MathFont> font(new MathFont());
  font->blob_ = blob;
  font->face_ = face;
  font->font_ = hb_font_create(face);
  // HarfBuzz's own OpenType functions supply advances and extents. At the font's default scale
  // they come out in font units.
  hb_ot_font_set_funcs(font->font_);
  font->upem_ = hb_face_get_upem(face);
  // Percent constants stay raw percentages here and the others stay in font units; the layout code
  // applies any scaling itself.
  for (std::size_t i = 0; i < font->constants_.size(); ++i) {
    font->constants_[i] =
        hb_ot_math_get_constant(font->font_, static_cast<hb_ot_math_constant_t>(i));
  }
  // Frozen before it is shared, so const calls from several threads only ever read the font.
  hb_font_make_immutable(font->font_);
  return font;
}

// Freed in reverse order of creation: the font refers to the face, and the face refers to the
// blob.
MathFont::~MathFont() {
  hb_font_destroy(font_);
  hb_face_destroy(face_);
  hb_blob_destroy(blob_);
}

std::uint32_t MathFont::nominalGlyph(char32_t c) const {
  hb_codepoint_t g = 0;
  // Glyph 0 is .notdef, so a character the font lacks and a failed lookup both read as 0.
  return hb_font_get_nominal_glyph(font_, c, &g) ? g : 0;
}

std::vector<ShapedGlyph> MathFont::shape(std::u32string_view text, int ssty, bool flac) const {
  std::vector<ShapedGlyph> out;
  if (text.empty()) return out;
  hb_buffer_t* buf = hb_buffer_create();
  // The whole text is both the context and the item (offset 0, full length), so every cluster
  // value is an index into `text`.
  hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(text.data()),
                      static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  // Direction, script and language are set explicitly, so HarfBuzz never guesses segment
  // properties from the text itself.
  hb_buffer_set_script(buf, HB_SCRIPT_MATH);
  hb_buffer_set_language(buf, hb_language_from_string("en", -1));
  // There is room for two features, ssty and flac. Each one spans the whole buffer, from start 0
  // to end unsigned max.
  hb_feature_t features[2];
  unsigned count = 0;
  // An ssty of 0 adds no feature at all; a value of 1 or 2 is passed as the feature's value and
  // picks that alternate.
  if (ssty > 0) {
    features[count++] = {HB_TAG('s', 's', 't', 'y'), static_cast<std::uint32_t>(ssty), 0,
                         static_cast<unsigned>(-1)};
  }
  if (flac) features[count++] = {HB_TAG('f', 'l', 'a', 'c'), 1, 0, static_cast<unsigned>(-1)};
  hb_shape(font_, buf, count > 0 ? features : nullptr, count);
  unsigned n = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  // Glyph infos and positions have the same length, so the n from this second call also holds for
  // `info`.
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  out.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    ShapedGlyph g;
    g.glyph = info[i].codepoint;
    // A cluster outside the text gives codepoint 0 instead of an out-of-range read.
    g.codepoint = info[i].cluster < text.size() ? text[info[i].cluster] : 0;
    g.xOffset = pos[i].x_offset;
    g.yOffset = pos[i].y_offset;
    g.advance = pos[i].x_advance;
    out.push_back(g);
  }
  hb_buffer_destroy(buf);
  return out;
}

// The cache is checked under the lock and the glyph is measured with the lock released. Two
// threads may measure the same glyph, and emplace then keeps whichever result arrived first.
GlyphInk MathFont::ink(std::uint32_t glyph) const {
  {
    std::lock_guard lock(cacheMutex_);
    auto it = inks_.find(glyph);
    if (it != inks_.end()) return it->second;
  }
  hb_glyph_extents_t e{};
  GlyphInk ink;
  // When the extents query fails, the cache stores an all-zero ink box for that glyph.
  if (hb_font_get_glyph_extents(font_, glyph, &e)) {
    // HarfBuzz reports y_bearing as the top and a negative height.
    ink.left = e.x_bearing;
    ink.right = e.x_bearing + e.width;
    ink.top = e.y_bearing;
    // The bottom is the top plus a negative height. For example, y_bearing 700 with height -720
    // gives top 700 and bottom -20.
    ink.bottom = e.y_bearing + e.height;
  }
  std::lock_guard lock(cacheMutex_);
  inks_.emplace(glyph, ink);
  return ink;
}

double MathFont::advance(std::uint32_t glyph) const {
  return hb_font_get_glyph_h_advance(font_, glyph);
}

double MathFont::verticalAdvanceOfInk(std::uint32_t glyph) const {
  GlyphInk i = ink(glyph);
  // Top minus bottom: with the numbers above, 700 - (-20) = 720 font units.
  return i.top - i.bottom;
}

double MathFont::italicCorrection(std::uint32_t glyph) const {
  return hb_ot_math_get_glyph_italics_correction(font_, glyph);
}

double MathFont::topAccentAttachment(std::uint32_t glyph) const {
  return hb_ot_math_get_glyph_top_accent_attachment(font_, glyph);
}

bool MathFont::isExtendedShape(std::uint32_t glyph) const {
  return hb_ot_math_is_glyph_extended_shape(face_, glyph);
}

std::vector<GlyphVariant> MathFont::variants(std::uint32_t glyph, bool horizontal) const {
  std::vector<GlyphVariant> out;
  // HarfBuzz reads the MATH table's horizontal construction for LTR and its vertical construction
  // for BTT.
  const hb_direction_t dir = horizontal ? HB_DIRECTION_LTR : HB_DIRECTION_BTT;
  hb_ot_math_glyph_variant_t buf[16];
  unsigned offset = 0;
  for (;;) {
    unsigned count = 16;
    // Variants are fetched in pages of 16 starting at `offset`. A page shorter than 16 ends the
    // loop, so a total that is an exact multiple of 16 costs one extra empty call.
    hb_ot_math_get_glyph_variants(font_, glyph, dir, offset, &count, buf);
    for (unsigned i = 0; i < count; ++i) out.push_back({buf[i].glyph, double(buf[i].advance)});
    if (count < 16) break;
    offset += count;
  }
  return out;
}

std::vector<AssemblyPart> MathFont::assembly(std::uint32_t glyph, bool horizontal,
                                             double* italicsCorrection) const {
  std::vector<AssemblyPart> out;
  const hb_direction_t dir = horizontal ? HB_DIRECTION_LTR : HB_DIRECTION_BTT;
  hb_ot_math_glyph_part_t buf[16];
  hb_position_t italics = 0;
  unsigned offset = 0;
  for (;;) {
    unsigned count = 16;
    // The same paging as in variants. Each call also rewrites `italics`, so the value from the
    // last page is the one reported.
    hb_ot_math_get_glyph_assembly(font_, glyph, dir, offset, &count, buf, &italics);
    for (unsigned i = 0; i < count; ++i) {
      out.push_back({buf[i].glyph, double(buf[i].start_connector_length),
                     double(buf[i].end_connector_length), double(buf[i].full_advance),
                     (buf[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0});
    }
    if (count < 16) break;
    offset += count;
  }
  if (italicsCorrection != nullptr) *italicsCorrection = italics;
  return out;
}

double MathFont::minConnectorOverlap(bool horizontal) const {
  // The result is in font units along the chosen direction.
  return hb_ot_math_get_min_connector_overlap(font_,
                                              horizontal ? HB_DIRECTION_LTR : HB_DIRECTION_BTT);
}

const std::vector<MathFont::PathOp>& MathFont::outline(std::uint32_t glyph) const {
  // The lock is held for the whole lookup and build, so two threads never build the same outline
  // at once.
  std::lock_guard lock(cacheMutex_);
  auto it = outlines_.find(glyph);
  if (it != outlines_.end()) return it->second;

  // Quadratic segments become cubic ones so that one Cairo call replays each segment.
  std::vector<PathOp> ops;
  // A function-local static, initialised once and thread-safely on first use, then shared by every
  // font. The `data` pointer carries the vector that receives the ops.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
          static_cast<std::vector<PathOp>*>(data)->push_back({PathOp::Move, {x, y}});
        },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
          static_cast<std::vector<PathOp>*>(data)->push_back({PathOp::Line, {x, y}});
        },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t* st, float cx, float cy, float x, float y,
           void*) {
          // The quadratic's control point becomes two cubic control points at 2/3.
          const float x0 = st->current_x, y0 = st->current_y;
          // Example: from (0,0) with control point (30,60) to (90,0), the cubic's controls are
          // (20,40) and (90 - 40, 40) = (50,40).
          static_cast<std::vector<PathOp>*>(data)->push_back(
              {PathOp::Cubic,
               {x0 + 2.f / 3.f * (cx - x0), y0 + 2.f / 3.f * (cy - y0), x + 2.f / 3.f * (cx - x),
                y + 2.f / 3.f * (cy - y), x, y}});
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x,
           float c2y, float x, float y, void*) {
          static_cast<std::vector<PathOp>*>(data)->push_back(
              {PathOp::Cubic, {c1x, c1y, c2x, c2y, x, y}});
        },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f,
        [](hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
          static_cast<std::vector<PathOp>*>(data)->push_back({PathOp::Close, {}});
        },
        nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
#if HB_VERSION_ATLEAST(7, 0, 0)
  // hb_font_draw_glyph and hb_font_get_glyph_shape feed the same callbacks; which one is called
  // depends on the HarfBuzz version found at build time.
  hb_font_draw_glyph(font_, glyph, funcs, &ops);
#else
  hb_font_get_glyph_shape(font_, glyph, funcs, &ops);
#endif
  // emplace returns the stored vector. References to unordered_map elements stay valid when the
  // map rehashes.
  return outlines_.emplace(glyph, std::move(ops)).first->second;
}

void MathFont::appendOutline(cairo_t* cr, std::uint32_t glyph, double x, double y,
                             double scale) const {
  // Entries of the cache are never removed, so the reference stays valid unlocked.
  const std::vector<PathOp>& ops = outline(glyph);
  for (const PathOp& op : ops) {
    switch (op.kind) {
      case PathOp::Move:
        // Each point maps to (x + px * scale, y - py * scale). For example, (100, 200) with origin
        // (10, 50) and scale 0.02 lands at (12, 46).
        cairo_move_to(cr, x + op.p[0] * scale, y - op.p[1] * scale);
        break;
      case PathOp::Line:
        cairo_line_to(cr, x + op.p[0] * scale, y - op.p[1] * scale);
        break;
      case PathOp::Cubic:
        cairo_curve_to(cr, x + op.p[0] * scale, y - op.p[1] * scale, x + op.p[2] * scale,
                       y - op.p[3] * scale, x + op.p[4] * scale, y - op.p[5] * scale);
        break;
      case PathOp::Close:
        // A close adds no point; it ends the subpath back at its start.
        cairo_close_path(cr);
        break;
    }
  }
}

}  // namespace peltrix::common::math
