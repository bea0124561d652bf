// Draws the application icon: a two-sided mind map (a central node with curved,
// tapering branches to smaller nodes) on a soft rounded-square plate, in tones
// of the brand seed's palettes. Run through tools/icon/render.sh.
//
//   make_app_icon <output.png> <pixel size>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/theme/color_scheme.h"
#include "core/theme/tonal_palette.h"

namespace {

using peltrix::theme::Argb;
using peltrix::theme::kSeedColor;
using peltrix::theme::TonalPalette;

// The icon is designed on a 256-unit grid and scaled to the requested size.
constexpr double kGrid = 256.0;

void setSource(cairo_t* cr, Argb argb, double alpha = 1.0) {
  const auto rgba = peltrix::theme::toRgba(argb);
  cairo_set_source_rgba(cr, rgba.red, rgba.green, rgba.blue, alpha);
}

void addStop(cairo_pattern_t* pattern, double offset, Argb argb, double alpha = 1.0) {
  const auto rgba = peltrix::theme::toRgba(argb);
  cairo_pattern_add_color_stop_rgba(pattern, offset, rgba.red, rgba.green, rgba.blue, alpha);
}

// A rounded square whose corners blend into the sides (a superellipse-like
// continuous curve), rather than circular arcs that meet the sides abruptly.
void squirclePath(cairo_t* cr, double x, double y, double size, double radius) {
  const double k = 0.62;  // how far the control points reach along each side
  const double r = radius;
  const double x1 = x + size;
  const double y1 = y + size;
  cairo_new_path(cr);
  cairo_move_to(cr, x + r, y);
  cairo_line_to(cr, x1 - r, y);
  cairo_curve_to(cr, x1 - r * (1 - k), y, x1, y + r * (1 - k), x1, y + r);
  cairo_line_to(cr, x1, y1 - r);
  cairo_curve_to(cr, x1, y1 - r * (1 - k), x1 - r * (1 - k), y1, x1 - r, y1);
  cairo_line_to(cr, x + r, y1);
  cairo_curve_to(cr, x + r * (1 - k), y1, x, y1 - r * (1 - k), x, y1 - r);
  cairo_line_to(cr, x, y + r);
  cairo_curve_to(cr, x, y + r * (1 - k), x + r * (1 - k), y, x + r, y);
  cairo_close_path(cr);
}

// Three box-blur passes approximate a Gaussian blur of an alpha mask.
void blurAlpha(cairo_surface_t* surface, int radius) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<double> line(std::max(width, height));
  std::vector<double> out(line.size());
  auto boxPass = [&](int length, auto get, auto set) {
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
      sum += get(std::clamp(i, 0, length - 1));
    }
    for (int i = 0; i < length; ++i) {
      out[i] = sum / (2 * radius + 1);
      sum += get(std::min(i + radius + 1, length - 1)) - get(std::max(i - radius, 0));
    }
    for (int i = 0; i < length; ++i) {
      set(i, out[i]);
    }
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (int row = 0; row < height; ++row) {
      unsigned char* p = data + row * stride;
      boxPass(
          width, [&](int i) { return static_cast<double>(p[i]); },
          [&](int i, double v) { p[i] = static_cast<unsigned char>(std::lround(v)); });
    }
    for (int col = 0; col < width; ++col) {
      boxPass(
          height, [&](int i) { return static_cast<double>(data[i * stride + col]); },
          [&](int i, double v) {
            data[i * stride + col] = static_cast<unsigned char>(std::lround(v));
          });
    }
  }
  cairo_surface_mark_dirty(surface);
}

struct Node {
  double x;
  double y;
  double radius;
  Argb fill;
};

// A branch that leaves the centre horizontally and arrives level at the child,
// drawn as a filled band that narrows from the centre to the child.
void branchPath(cairo_t* cr, double x0, double y0, double x1, double y1, double w0, double w1) {
  const double mid = (x0 + x1) / 2.0;
  // Upper edge out, lower edge back.
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0 - w0 / 2);
  cairo_curve_to(cr, mid, y0 - w0 / 2, mid, y1 - w1 / 2, x1, y1 - w1 / 2);
  cairo_line_to(cr, x1, y1 + w1 / 2);
  cairo_curve_to(cr, mid, y1 + w1 / 2, mid, y0 + w0 / 2, x0, y0 + w0 / 2);
  cairo_close_path(cr);
}

void drawIcon(cairo_t* cr, int pixels) {
  const peltrix::theme::SchemePalettes palettes =
      peltrix::theme::SchemePalettes::tonalSpot(kSeedColor);
  // Vivid plate: the seed's own hue at a livelier chroma than the UI accents.
  const double seedHue = peltrix::theme::Hct::fromArgb(kSeedColor).hue();
  const TonalPalette plate(seedHue, 58.0);
  const TonalPalette accent(seedHue + 60.0, 40.0);
  const TonalPalette teal(seedHue - 55.0, 36.0);
  const double scale = pixels / kGrid;

  // Soft shadow of the plate, blurred at the output resolution.
  {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, pixels, pixels);
    cairo_t* m = cairo_create(mask);
    cairo_scale(m, scale, scale);
    squirclePath(m, 20, 26, 216, 54);
    cairo_set_source_rgba(m, 0, 0, 0, 0.42);
    cairo_fill(m);
    cairo_destroy(m);
    blurAlpha(mask, std::max(1, static_cast<int>(std::lround(4 * scale))));
    cairo_save(cr);
    cairo_identity_matrix(cr);
    setSource(cr, palettes.neutral.tone(5));
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
  }

  // The plate: a diagonal gradient, lighter at the top left.
  squirclePath(cr, 20, 18, 216, 54);
  {
    cairo_pattern_t* g = cairo_pattern_create_linear(40, 18, 200, 234);
    addStop(g, 0.0, plate.tone(62));
    addStop(g, 0.55, plate.tone(47));
    addStop(g, 1.0, plate.tone(34));
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
  }
  // A gentle sheen over the upper half gives the plate some depth.
  {
    cairo_pattern_t* sheen = cairo_pattern_create_radial(90, 30, 10, 110, 70, 190);
    cairo_pattern_add_color_stop_rgba(sheen, 0.0, 1, 1, 1, 0.20);
    cairo_pattern_add_color_stop_rgba(sheen, 1.0, 1, 1, 1, 0.0);
    cairo_set_source(cr, sheen);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(sheen);
  }
  // A hairline of light along the edge.
  cairo_save(cr);
  cairo_clip(cr);
  squirclePath(cr, 20, 18, 216, 54);
  cairo_set_line_width(cr, 3.0);
  {
    cairo_pattern_t* rim = cairo_pattern_create_linear(0, 18, 0, 234);
    cairo_pattern_add_color_stop_rgba(rim, 0.0, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(rim, 0.5, 1, 1, 1, 0.05);
    cairo_pattern_add_color_stop_rgba(rim, 1.0, 0, 0, 0, 0.12);
    cairo_set_source(cr, rim);
    cairo_stroke(cr);
    cairo_pattern_destroy(rim);
  }
  cairo_restore(cr);

  const double cx = 128;
  const double cy = 126;
  const double centreRadius = 33;
  const Node nodes[] = {
      {200, 70, 16, accent.tone(88)}, {210, 128, 13, plate.tone(84)}, {196, 184, 17, teal.tone(88)},
      {54, 88, 17, plate.tone(84)},   {60, 166, 14, accent.tone(88)},
  };

  // Shadows under the branches and nodes, so the white map lifts off the plate.
  {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, pixels, pixels);
    cairo_t* m = cairo_create(mask);
    cairo_scale(m, scale, scale);
    cairo_translate(m, 0, 3);
    cairo_set_source_rgba(m, 0, 0, 0, 0.45);
    for (const Node& n : nodes) {
      const double dir = n.x > cx ? 1.0 : -1.0;
      branchPath(m, cx, cy, n.x - dir * n.radius * 0.5, n.y, 13, 6);
      cairo_fill(m);
      cairo_arc(m, n.x, n.y, n.radius, 0, 2 * M_PI);
      cairo_fill(m);
    }
    cairo_arc(m, cx, cy, centreRadius, 0, 2 * M_PI);
    cairo_fill(m);
    cairo_destroy(m);
    blurAlpha(mask, std::max(1, static_cast<int>(std::lround(3 * scale))));
    cairo_save(cr);
    cairo_identity_matrix(cr);
    setSource(cr, plate.tone(15), 0.55);
    cairo_mask_surface(cr, mask, 0, 0);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
  }

  // Branches.
  setSource(cr, plate.tone(97));
  for (const Node& n : nodes) {
    const double dir = n.x > cx ? 1.0 : -1.0;
    branchPath(cr, cx, cy, n.x - dir * n.radius * 0.5, n.y, 13, 6);
    cairo_fill(cr);
  }

  // Child nodes: white discs with a coloured core.
  for (const Node& n : nodes) {
    cairo_arc(cr, n.x, n.y, n.radius, 0, 2 * M_PI);
    setSource(cr, plate.tone(99));
    cairo_fill(cr);
    cairo_arc(cr, n.x, n.y, n.radius - 4.5, 0, 2 * M_PI);
    cairo_pattern_t* g = cairo_pattern_create_linear(n.x, n.y - n.radius, n.x, n.y + n.radius);
    addStop(g, 0.0, n.fill);
    addStop(g, 1.0, peltrix::theme::Hct::fromArgb(n.fill).withTone(76).toArgb());
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  }

  // The central node, with a four-pointed spark for the assistant.
  cairo_arc(cr, cx, cy, centreRadius, 0, 2 * M_PI);
  {
    cairo_pattern_t* g = cairo_pattern_create_linear(cx, cy - centreRadius, cx, cy + centreRadius);
    addStop(g, 0.0, plate.tone(100));
    addStop(g, 1.0, plate.tone(93));
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  }
  {
    const double r = 19;       // tip distance
    const double waist = 4.2;  // how far the curved sides pull in
    cairo_new_path(cr);
    cairo_move_to(cr, cx, cy - r);
    cairo_curve_to(cr, cx + waist * 0.6, cy - waist, cx + waist, cy - waist * 0.6, cx + r, cy);
    cairo_curve_to(cr, cx + waist, cy + waist * 0.6, cx + waist * 0.6, cy + waist, cx, cy + r);
    cairo_curve_to(cr, cx - waist * 0.6, cy + waist, cx - waist, cy + waist * 0.6, cx - r, cy);
    cairo_curve_to(cr, cx - waist, cy - waist * 0.6, cx - waist * 0.6, cy - waist, cx, cy - r);
    cairo_close_path(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
    addStop(g, 0.0, plate.tone(58));
    addStop(g, 1.0, plate.tone(36));
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  }
  // A small companion spark.
  {
    const double sx = cx + 16;
    const double sy = cy - 15;
    const double r = 6.5;
    const double waist = 1.6;
    cairo_new_path(cr);
    cairo_move_to(cr, sx, sy - r);
    cairo_curve_to(cr, sx + waist * 0.6, sy - waist, sx + waist, sy - waist * 0.6, sx + r, sy);
    cairo_curve_to(cr, sx + waist, sy + waist * 0.6, sx + waist * 0.6, sy + waist, sx, sy + r);
    cairo_curve_to(cr, sx - waist * 0.6, sy + waist, sx - waist, sy + waist * 0.6, sx - r, sy);
    cairo_curve_to(cr, sx - waist, sy - waist * 0.6, sx - waist * 0.6, sy - waist, sx, sy - r);
    cairo_close_path(cr);
    setSource(cr, accent.tone(55));
    cairo_fill(cr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <output.png> <pixel size>\n", argv[0]);
    return 2;
  }
  const int pixels = std::atoi(argv[2]);
  if (pixels < 16 || pixels > 4096) {
    std::fprintf(stderr, "pixel size must be 16..4096\n");
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, pixels / kGrid, pixels / kGrid);
  drawIcon(cr, pixels);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, argv[1]);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
