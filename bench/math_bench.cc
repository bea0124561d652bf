// TeX math layout: the formulas of a long note (50 of them, the kinds models write) laid
// out, and laid out and drawn, as a note view does when it opens.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>
#include <vector>

#include "features/common/math/math_renderer.h"

namespace {

using peltrix::common::math::LaidOutFormula;
using peltrix::common::math::MathRenderer;

// One formula of the note: its TeX source and whether it is laid out displayed (true) or inline
// (false).
struct Formula {
  std::string tex;
  bool display;
};

// 25 kinds, each once inline and once displayed (with a varied index) = 50 formulas.
std::vector<Formula> noteFormulas() {
  // Every capital N in these strings is a placeholder that noteFormulas replaces with a digit.
  const std::vector<std::string> kinds = {
      R"(\frac{a_{N}}{b_{N}} + \frac{1}{2})",
      R"(\sum_{i=1}^{N} i^2 = \frac{N(N+1)(2N+1)}{6})",
      R"(\int_0^{\infty} e^{-x^2}\,dx = \frac{\sqrt{\pi}}{2})",
      R"(\lim_{n \to \infty} \left(1 + \frac{1}{n}\right)^{n} = e)",
      R"(\sqrt{x^2 + y^2} \le \sqrt[3]{N})",
      R"(\left( \sum_{k=1}^{N} a_k b_k \right)^2 \le \sum a_k^2 \sum b_k^2)",
      R"(f(x) = \begin{cases} x^2 & x \ge 0 \\ -x & x < 0 \end{cases})",
      R"(A = \begin{pmatrix} a_{11} & a_{12} & a_{13} \\ a_{21} & a_{22} & a_{23} \\ a_{31} & a_{32} & a_{N} \end{pmatrix})",
      R"(\det\begin{vmatrix} a & b \\ c & d \end{vmatrix} = ad - bc)",
      R"(\hat{\theta} = \operatorname*{arg\,max}_{\theta} \mathcal{L}(\theta; x_N))",
      R"(\nabla \cdot \mathbf{E} = \frac{\rho}{\varepsilon_0})",
      R"(P(A \mid B) = \frac{P(B \mid A)\,P(A)}{P(B)})",
      R"(\mathbb{E}[X] = \sum_{x} x\,p(x), \quad \operatorname{Var}(X) = \mathbb{E}[X^2] - \mathbb{E}[X]^2)",
      R"(\binom{n}{k} = \frac{n!}{k!\,(n-k)!})",
      R"(e^{i\pi} + 1 = 0)",
      R"(\alpha + \beta = \gamma_{N}, \quad \Delta x \to 0)",
      R"(\vec{F} = m\vec{a}, \quad \overline{AB} \perp \overline{CD})",
      R"(\left\{ x \in \mathbb{Z} \;\middle|\; x^2 < N \right\})",
      R"(\begin{aligned} (a+b)^2 &= a^2 + 2ab + b^2 \\ &\ge 4ab \end{aligned})",
      R"(\prod_{p \text{ prime}} \frac{1}{1 - p^{-s}} = \zeta(s))",
      R"(\oint_{\partial \Omega} \omega = \int_{\Omega} d\omega)",
      R"(x_{1,2} = \frac{-b \pm \sqrt{b^2 - 4ac}}{2a})",
      R"(\sigma(z)_j = \frac{e^{z_j}}{\sum_{k=1}^{K} e^{z_k}})",
      R"(\|x\|_2 = \left( \sum_{i=1}^{n} |x_i|^2 \right)^{1/2})",
      R"(\text{softmax}(x)_i \propto \exp(x_i / T), \quad T > 0)",
  };
  std::vector<Formula> out;
  // Round 0 yields the 25 inline formulas with N as 3, and round 1 yields the 25 displayed ones
  // with N as 4. A kind without N, such as e^{i\pi} + 1 = 0, appears twice with the same text and
  // differs only in display mode.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& k : kinds) {
      std::string tex = k;
      // The search resumes one past the replaced character, and the replacement digit is one
      // character long, so inserted text is never scanned again.
      for (std::size_t at = tex.find('N'); at != std::string::npos; at = tex.find('N', at + 1)) {
        tex.replace(at, 1, std::to_string(round + 3));
      }
      out.push_back({tex, round == 1});
    }
  }
  return out;
}

// Every iteration uses the one shared renderer, so whatever it keeps from earlier layouts is
// reused. BM_FirstNoteWithFreshFont builds a new renderer per iteration instead.
void BM_LayoutFiftyFormulas(benchmark::State& state) {
  const MathRenderer& renderer = MathRenderer::shared();
  const std::vector<Formula> formulas = noteFormulas();
  for (auto _ : state) {
    for (const Formula& f : formulas) {
      LaidOutFormula laid = renderer.layout(f.tex, f.display, 16);
      // A formula that fails to lay out makes the run report an error with the renderer's message
      // instead of a time.
      if (!laid.ok()) state.SkipWithError(laid.error().message.c_str());
      benchmark::DoNotOptimize(laid);
    }
  }
  // Items are formulas, 50 per iteration, so the rate reads as formulas per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(formulas.size()));
}
BENCHMARK(BM_LayoutFiftyFormulas)->Unit(benchmark::kMillisecond);

void BM_LayoutAndDrawFiftyFormulas(benchmark::State& state) {
  const MathRenderer& renderer = MathRenderer::shared();
  const std::vector<Formula> formulas = noteFormulas();
  // One 800 by 80 surface and context are reused for every formula. Each formula is drawn at (4,
  // 50) in opaque black over the previous one, so only drawing cost is measured.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 80);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    for (const Formula& f : formulas) {
      LaidOutFormula laid = renderer.layout(f.tex, f.display, 16);
      laid.draw(cr, 4, 50, {0, 0, 0, 1});
    }
    // Flushing once per iteration makes the surface finish pending drawing of all 50 formulas
    // inside the timed region.
    cairo_surface_flush(surface);
  }
  // The context is destroyed before the surface it was created on.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(formulas.size()));
}
BENCHMARK(BM_LayoutAndDrawFiftyFormulas)->Unit(benchmark::kMillisecond);

// The first note after start: the font is opened and no glyph metrics are cached yet.
void BM_FirstNoteWithFreshFont(benchmark::State& state) {
  const std::vector<Formula> formulas = noteFormulas();
  for (auto _ : state) {
    // A new renderer per iteration makes every iteration pay for opening the font and filling its
    // caches from empty.
    MathRenderer renderer;
    for (const Formula& f : formulas) {
      LaidOutFormula laid = renderer.layout(f.tex, f.display, 16);
      benchmark::DoNotOptimize(laid);
    }
  }
}
BENCHMARK(BM_FirstNoteWithFreshFont)->Unit(benchmark::kMillisecond);

}  // namespace
