// libFuzzer target: the TeX math parser and layout on arbitrary bytes, drawn into a small
// Cairo surface. Errors are expected; crashes, hangs, leaks, non-finite geometry and
// exceptions are findings. The first byte picks display style and the em size.
#include <cairo.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/common/math/math_renderer.h"

namespace {

bool isFinite(double v) {
  return std::isfinite(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace peltrix::common::math;
  static const MathRenderer& renderer = MathRenderer::shared();
  if (!renderer.available()) __builtin_trap();
  if (size == 0) return 0;
  const bool display = (data[0] & 1) != 0;
  const double em = 4 + (data[0] >> 1);
  const std::string_view tex(reinterpret_cast<const char*>(data + 1), size - 1);
  LaidOutFormula f = renderer.layout(tex, display, em);
  if (!f.ok()) {
    if (f.error().kind == MathErrorKind::None || f.error().offset > tex.size()) __builtin_trap();
    return 0;
  }
  if (!isFinite(f.width()) || !isFinite(f.ascent()) || !isFinite(f.descent()) || f.width() < 0 ||
      f.ascent() < 0 || f.descent() < 0) {
    __builtin_trap();
  }
  for (const MathGlyphItem& g : f.glyphs()) {
    if (!isFinite(g.x) || !isFinite(g.y) || !(g.sizePx > 0)) __builtin_trap();
    // All ink inside the reported box (with a little slack for rounding).
    if (g.inkRight > g.inkLeft &&
        (g.inkLeft < -0.01 || g.inkRight > f.width() + 0.01 || g.inkTop > f.ascent() + 0.01 ||
         g.inkBottom < -f.descent() - 0.01)) {
      __builtin_trap();
    }
  }
  for (const MathRuleItem& r : f.rules()) {
    if (!isFinite(r.x) || !isFinite(r.bottom) || !(r.width >= 0) || !(r.height >= 0)) {
      __builtin_trap();
    }
  }
  static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 64);
  cairo_t* cr = cairo_create(surface);
  f.draw(cr, 0, 48, {0, 0, 0, 1});
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) __builtin_trap();
  cairo_destroy(cr);
  return 0;
}
