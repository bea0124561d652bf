// Renders a gallery of typical formulas into a PNG (test artifact math-gallery.png) and
// checks that each formula's ink stays inside the box it reports.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "features/common/math/math_renderer.h"

namespace peltrix::common::math {
namespace {

// Uses PELTRIX_ARTIFACTS when it is set and non-empty, else a peltrix-artifacts folder in the
// system temp directory. create_directories makes missing parents, does nothing if the folder
// exists and throws filesystem_error on failure.
std::filesystem::path artifactDir() {
  const char* env = std::getenv("PELTRIX_ARTIFACTS");
  std::filesystem::path dir = env != nullptr && *env != '\0'
                                  ? std::filesystem::path(env)
                                  : std::filesystem::temp_directory_path() / "peltrix-artifacts";
  std::filesystem::create_directories(dir);
  return dir;
}

// Counts dark pixels of an ARGB32 surface inside a rectangle.
int inkPixels(cairo_surface_t* s, int x0, int y0, int x1, int y1) {
  // The flush makes pending cairo drawing reach the pixel memory before it is read directly.
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  int count = 0;
  // The rectangle is half-open and clipped to the surface, so bounds outside it, such as x0 = -1,
  // just shrink the area counted.
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
    // Rows are stride bytes apart, which can exceed width * 4, so each row starts at data + y *
    // stride.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
      if ((row[x] & 0xFF) < 128) ++count;  // blue channel of a black-on-white drawing
    }
  }
  return count;
}

TEST(MathGalleryTest, GalleryRendersEveryFormulaInsideItsBox) {
  // MathRenderer::shared() is one process-wide renderer; the test stops here if it found no math
  // font.
  const MathRenderer& r = MathRenderer::shared();
  ASSERT_TRUE(r.available());
  const std::vector<std::string> display = {
      R"(\frac{1}{2} + \frac{a+b}{c-d} = \dfrac{x^2}{y_1}, \quad \tfrac12)",
      R"(\sum_{i=1}^{n} i = \frac{n(n+1)}{2}, \quad \prod_{k=1}^{\infty} \left(1 - \frac{1}{p_k^2}\right))",
      R"(\int_0^1 x^2\,dx = \frac13, \quad \oint_C \mathbf{F}\cdot d\mathbf{r}, \quad \iint_D f\,dA)",
      R"(\lim_{x \to 0} \frac{\sin x}{x} = 1, \quad \max_{1\le i\le n} a_i, \quad \sqrt{x^2+y^2}, \quad \sqrt[3]{8} = 2)",
      R"(\left( \sum_{k=1}^n a_k b_k \right)^2 \le \left(\sum a_k^2\right)\left(\sum b_k^2\right))",
      R"(f(x) = \begin{cases} x^2 & x \ge 0 \\ -x & x < 0 \end{cases}, \quad A = \begin{pmatrix} 1 & 2 \\ 3 & 4 \end{pmatrix})",
      R"(\det\begin{vmatrix} a & b \\ c & d \end{vmatrix} = ad - bc, \quad \begin{bmatrix} 1 & 0 & 0 \\ 0 & 1 & 0 \\ 0 & 0 & 1 \end{bmatrix})",
      R"(\hat{x} + \bar{y} + \vec{v} + \tilde{n} + \dot{a} + \overline{AB} + \widehat{xyz} + \underline{u})",
      R"(\alpha\beta\gamma\Delta\Omega \in \mathbb{R}^n, \mathcal{L}, \mathrm{d}x, \text{for all } x > 0)",
      R"(e^{i\pi} + 1 = 0, \quad x_{i,j}^{(k)}, \quad f'(x), \quad \binom{n}{k} = \frac{n!}{k!(n-k)!})",
      R"(\left\{ x \in \mathbb{Z} \;\middle|\; x^2 < 10 \right\}, \quad \left\langle \psi \middle| \phi \right\rangle)",
      R"(\begin{aligned} a &= b + c \\ &= d \end{aligned}, \quad \nabla \times \mathbf{B} = \mu_0 \mathbf{J})",
      R"(\underbrace{a + \cdots + a}_{n \text{ times}} = na, \quad \overbrace{1+2+3}^{6}, \quad A \xrightarrow{f} B \xrightarrow[\text{iso}]{g} C)",
      R"(\sum_{\substack{0 \le i < n \\ i \ne j}} a_{ij}, \quad \boxed{E = mc^2}, \quad a \not\equiv b, \quad \bigl( \Bigl[ \biggl\{ \Biggl\langle x \Biggr\rangle \biggr\} \Bigr] \bigr))",
      R"(\begin{array}{lcr} 1 & 22 & 333 \\ 4444 & 5 & 6 \end{array}, \quad \begin{Vmatrix} x \\ y \end{Vmatrix}, \quad \begin{smallmatrix} a & b \\ c & d \end{smallmatrix}, \quad \overset{\text{def}}{=}, \quad \sqrt{\sqrt{\sqrt{x}}})",
  };
  const std::vector<std::string> inline_ = {
      R"(x^2 + y^2 = r^2)", R"(\frac{a}{b})", R"(\sum_{i=1}^n i)",
      R"(\sqrt{2})",        R"(\int_0^1 f)",  R"(\alpha_i)",
  };
  const double size = 24;
  const int width = 1100;
  std::vector<LaidOutFormula> laid;
  // The height starts at the top margin of 20. Each display formula adds ascent + descent + 24, so
  // ascent 30 and descent 10 add 64, and the inline row adds 80 at the end.
  int height = 20;
  for (const std::string& tex : display) {
    laid.push_back(r.layout(tex, true, size));
    // An ASSERT inside the loop ends the test at the first formula that fails to lay out, printing
    // its error message.
    ASSERT_TRUE(laid.back().ok()) << tex << ": " << laid.back().error().message;
    height += static_cast<int>(laid.back().ascent() + laid.back().descent()) + 24;
  }
  std::vector<LaidOutFormula> inl;
  for (const std::string& tex : inline_) {
    inl.push_back(r.layout(tex, false, size));
    ASSERT_TRUE(inl.back().ok()) << tex << ": " << inl.back().error().message;
  }
  height += 80;

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The white background makes every dark pixel formula ink.
  cairo_paint(cr);

  double y = 20;
  for (std::size_t i = 0; i < laid.size(); ++i) {
    const LaidOutFormula& f = laid[i];
    // Each formula's top sits at y, so its baseline is y plus its ascent.
    const double baseline = y + f.ascent();
    const double x = 20;
    f.draw(cr, x, baseline, {0, 0, 0, 1});
    // Ink inside the reported box, none just outside it.
    const int inside = inkPixels(surface, static_cast<int>(x) - 1, static_cast<int>(y) - 1,
                                 static_cast<int>(x + f.width()) + 2,
                                 static_cast<int>(baseline + f.descent()) + 2);
    // More than 50 dark pixels shows that the formula was actually drawn.
    EXPECT_GT(inside, 50) << display[i];
    // The strip from 3 to 20 pixels below the box must be blank, which catches ink under the
    // reported descent; later formulas are not drawn yet, so only this formula's ink can be there.
    const int below = inkPixels(surface, 0, static_cast<int>(baseline + f.descent()) + 3, width,
                                static_cast<int>(baseline + f.descent()) + 20);
    EXPECT_EQ(below, 0) << display[i];
    // The next formula's top is 24 px below this one's descent.
    y = baseline + f.descent() + 24;
  }
  // One line of inline formulas on a common baseline, with a faint baseline guide.
  const double baseline = y + 40;
  cairo_set_source_rgb(cr, 0.8, 0.85, 1.0);
  // The half-pixel guide is filled before the formulas so they are drawn over it.
  cairo_rectangle(cr, 10, baseline, width - 20, 0.5);
  cairo_fill(cr);
  double x = 20;
  for (const LaidOutFormula& f : inl) {
    f.draw(cr, x, baseline, {0.1, 0.1, 0.5, 1});
    // Inline formulas are placed side by side, each advancing x by its width plus a 30 px gap.
    x += f.width() + 30;
  }
  // The context is released before the PNG is written; the surface is still owned and freed
  // afterwards.
  cairo_destroy(cr);
  const std::filesystem::path png = artifactDir() / "math-gallery.png";
  ASSERT_EQ(cairo_surface_write_to_png(surface, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

// Owns a white ARGB32 surface and its context and frees both in the destructor, so an early return
// from a failed ASSERT still releases them.
struct Surface {
  Surface(int w, int h)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Pixels in a rectangle whose colour is close to (r, g, b) in 0..255.
  int count(int x0, int y0, int x1, int y1, int r, int g, int b) {
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(cairo_image_surface_get_height(surface), y1); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
      for (int x = std::max(0, x0); x < std::min(cairo_image_surface_get_width(surface), x1); ++x) {
        // ARGB32 is read as one native-endian 32-bit word: red in bits 16 to 23, green in 8 to 15,
        // blue in 0 to 7. Alpha is ignored because the surface was painted opaque white.
        const int pr = (row[x] >> 16) & 0xFF, pg = (row[x] >> 8) & 0xFF, pb = row[x] & 0xFF;
        // Each channel must be within 39 of the target, so only near-solid ink counts and pale
        // anti-aliased fringes mostly do not.
        if (std::abs(pr - r) < 40 && std::abs(pg - g) < 40 && std::abs(pb - b) < 40) ++n;
      }
    }
    return n;
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

TEST(MathDrawTest, FractionInkLandsWhereTheLayoutSaysInTheGivenColour) {
  const MathRenderer& r = MathRenderer::shared();
  ASSERT_TRUE(r.available());
  // Large enough that the bar covers whole pixel rows.
  LaidOutFormula f = r.layout(R"(\frac{1}{2})", true, 100);
  ASSERT_TRUE(f.ok());
  Surface s(200, 300);
  const double x = 50, baseline = 150;
  // Drawn in red so the checks below can tell formula ink from the white ground.
  f.draw(s.cr, x, baseline, {1, 0, 0, 1});
  ASSERT_EQ(f.rules().size(), 1u);
  const MathRuleItem& bar = f.rules()[0];
  // bar.bottom and bar.height are measured upward from the baseline while device y grows downward,
  // so the bar's middle row is baseline - (bottom + height / 2).
  const int barY = static_cast<int>(baseline - (bar.bottom + bar.height / 2));
  // One pixel is trimmed off each end to skip anti-aliased ends of the bar.
  const int left = static_cast<int>(x + bar.x) + 1,
            right = static_cast<int>(x + bar.x + bar.width) - 1;
  // The bar: one solid red row across its width.
  EXPECT_EQ(s.count(left, barY, right, barY + 1, 255, 0, 0), right - left);
  // Numerator above it, denominator below it, nothing outside the formula's box.
  EXPECT_GT(s.count(0, 0, 200, barY - 4, 255, 0, 0), 100);
  // More than 100 red pixels above the bar and below it show the numerator and the denominator.
  EXPECT_GT(s.count(0, barY + 4, 200, 300, 255, 0, 0), 100);
  // No red left of the drawing origin, above the ascent, or more than two pixels below the
  // descent.
  EXPECT_EQ(s.count(0, 0, static_cast<int>(x) - 1, 300, 255, 0, 0), 0);
  EXPECT_EQ(s.count(0, 0, 200, static_cast<int>(baseline - f.ascent()) - 1, 255, 0, 0), 0);
  EXPECT_EQ(s.count(0, static_cast<int>(baseline + f.descent()) + 2, 200, 300, 255, 0, 0), 0);
  // No black pixels at all, so the given colour was used rather than the context's own source.
  EXPECT_EQ(s.count(0, 0, 200, 300, 0, 0, 0), 0) << "drawn in another colour";
}

TEST(MathDrawTest, ErrorResultsDrawNothingAndLeaveTheContextAlone) {
  const MathRenderer& r = MathRenderer::shared();
  Surface s(100, 100);
  // A blue source and a (3, 4) translation are the context state that draw must leave as found.
  cairo_set_source_rgb(s.cr, 0, 0, 1);
  cairo_translate(s.cr, 3, 4);
  // An unknown command makes layout fail, and drawing the failed result must leave every pixel
  // white.
  r.layout(R"(\nosuch)", false, 20).draw(s.cr, 10, 50, {0, 0, 0, 1});
  EXPECT_EQ(s.count(0, 0, 100, 100, 255, 255, 255), 100 * 100);
  LaidOutFormula ok = r.layout("x", false, 20);
  ok.draw(s.cr, 10, 50, {0, 1, 0, 1});
  double tx = 0, ty = 0;
  // Mapping user (0, 0) to device space reads back the current translation, which must still be
  // (3, 4) after a successful draw.
  cairo_user_to_device(s.cr, &tx, &ty);
  EXPECT_EQ(tx, 3);
  EXPECT_EQ(ty, 4);
  cairo_pattern_t* source = cairo_get_source(s.cr);
  double red = 0, green = 0, blue = 0, alpha = 0;
  ASSERT_EQ(cairo_pattern_get_rgba(source, &red, &green, &blue, &alpha), CAIRO_STATUS_SUCCESS);
  // The source is still the blue set before both draws.
  EXPECT_EQ(blue, 1);
  // The green x was drawn, so the successful draw still happened through the translated context.
  EXPECT_GT(s.count(0, 0, 100, 100, 0, 255, 0), 5);
}

}  // namespace
}  // namespace peltrix::common::math
