// A long note as the properties sheet shows it: 5,000 words with 50 formulas
// (40 inline, 10 displayed), headings, lists and a table, stored as an HTML
// fragment. Measured: reading the fragment into a document; building the
// layout (Pango paragraphs, formulas typeset) and laying it out at a window's
// width, first with no formula typeset before (a note opened for the first
// time) and then with the formulas already known (the view opened again);
// laying the built note out again at another width (a resize); and drawing
// it. The goal for reading, building and laying out a fresh note is under
// 50 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "features/common/rich_content.h"
#include "features/common/ui/rich_text_layout.h"

namespace {

using peltrix::common::RichDocument;
using peltrix::ui::RichTextLayout;
using peltrix::ui::RichTextTheme;

constexpr double kWidth = 720;

const std::vector<std::string>& formulaKinds() {
  static const std::vector<std::string> kinds = {
      R"(\frac{a_{N}}{b_{N}} + \frac{1}{2})",
      R"(\sum_{i=1}^{N} i^2 = \frac{N(N+1)(2N+1)}{6})",
      R"(\int_0^{\infty} e^{-x^2}\,dx = \frac{\sqrt{\pi}}{2})",
      R"(\lim_{n \to \infty} \left(1 + \frac{1}{n}\right)^{n} = e)",
      R"(\sqrt{x^2 + y^2} \le \sqrt[3]{N})",
      R"(f(x) = \begin{cases} x^2 & x \ge 0 \\ -x & x < 0 \end{cases})",
      R"(A = \begin{pmatrix} a & b \\ c & N \end{pmatrix})",
      R"(P(A \mid B) = \frac{P(B \mid A)\,P(A)}{P(B)})",
      R"(\binom{n}{k} = \frac{n!}{k!\,(n-k)!})",
      R"(\alpha + \beta = \gamma_{N}, \quad \Delta x \to 0)",
  };
  return kinds;
}

std::string formula(int index) {
  std::string tex = formulaKinds()[index % formulaKinds().size()];
  // Each formula differs, as in a real note.
  const std::string n = std::to_string(index + 2);
  for (size_t at = tex.find('N'); at != std::string::npos; at = tex.find('N', at + n.size())) {
    tex.replace(at, 1, n);
  }
  return tex;
}

// 5,000 words in 50 paragraphs of 100, with a formula in 40 of them and a
// displayed one after every fifth, a heading every tenth, a list and a table.
const std::string& noteHtml() {
  static const std::string html = [] {
    static const char* words[] = {"the",    "model",   "predicts", "values", "across",    "several",
                                  "layers", "within",  "each",     "step",   "carefully", "and",
                                  "then",   "reports", "its",      "error",  "bound",     "for"};
    std::string out;
    int word = 0;
    int formulas = 0;
    for (int p = 0; p < 50; ++p) {
      if (p % 10 == 0) out += "<p>## Section " + std::to_string(p / 10 + 1) + "</p>";
      out += "<p>";
      for (int w = 0; w < 100; ++w, ++word) {
        if (w == 50 && p % 5 != 4) {
          out += "$" + formula(formulas++) + "$ ";
        }
        if (w % 17 == 3) {
          out += "<b>" + std::string(words[word % 18]) + "</b> ";
        } else {
          out += std::string(words[word % 18]) + " ";
        }
      }
      out += "</p>";
      if (p % 5 == 4) out += "<p>$$" + formula(formulas++) + "$$</p>";
      if (p == 20) {
        out += "<p></p><p>- first point</p><p>- second point</p><p>- third point</p><p></p>";
      }
      if (p == 30) {
        out +=
            "<p></p><p>| Name | Value |</p><p>|---|--:|</p><p>| alpha | 1 |</p>"
            "<p>| beta | 2 |</p><p></p>";
      }
    }
    return out;
  }();
  return html;
}

PangoContext* newContext() {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(context, 96);
  return context;
}

RichTextTheme theme() {
  RichTextTheme t;
  t.fontFamily = "DejaVu Sans";
  t.fontSizePx = 14;
  return t;
}

void BM_ReadNote(benchmark::State& state) {
  const std::string& html = noteHtml();
  for (auto _ : state) {
    RichDocument document = peltrix::common::richContentDocument(html);
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_ReadNote)->Unit(benchmark::kMillisecond);

// Reading, building and laying out a note never shown before: its formulas
// are typeset too.
void BM_OpenNoteFirstTime(benchmark::State& state) {
  const std::string& html = noteHtml();
  PangoContext* context = newContext();
  int formulas = 0;
  for (auto _ : state) {
    RichDocument document = peltrix::common::richContentDocument(html);
    state.PauseTiming();
    RichTextLayout::clearFormulaCache();
    state.ResumeTiming();
    RichTextLayout layout(document, context, theme());
    layout.layout(kWidth);
    formulas = static_cast<int>(layout.formulas().size());
    benchmark::DoNotOptimize(layout.height());
  }
  state.counters["formulas"] = formulas;
  g_object_unref(context);
}
BENCHMARK(BM_OpenNoteFirstTime)->Unit(benchmark::kMillisecond);

// The same note opened again (hover card, properties sheet): formulas known.
void BM_OpenNoteAgain(benchmark::State& state) {
  const std::string& html = noteHtml();
  PangoContext* context = newContext();
  for (auto _ : state) {
    RichDocument document = peltrix::common::richContentDocument(html);
    RichTextLayout layout(document, context, theme());
    layout.layout(kWidth);
    benchmark::DoNotOptimize(layout.height());
  }
  g_object_unref(context);
}
BENCHMARK(BM_OpenNoteAgain)->Unit(benchmark::kMillisecond);

// A window resize: the built note laid out at another width.
void BM_RelayoutAtNewWidth(benchmark::State& state) {
  PangoContext* context = newContext();
  RichTextLayout layout(peltrix::common::richContentDocument(noteHtml()), context, theme());
  bool narrow = false;
  for (auto _ : state) {
    layout.layout(narrow ? kWidth - 80 : kWidth);
    narrow = !narrow;
    benchmark::DoNotOptimize(layout.height());
  }
  g_object_unref(context);
}
BENCHMARK(BM_RelayoutAtNewWidth)->Unit(benchmark::kMillisecond);

// One frame of the whole note drawn into an image (the part a window shows
// is less).
void BM_DrawNote(benchmark::State& state) {
  PangoContext* context = newContext();
  RichTextLayout layout(peltrix::common::richContentDocument(noteHtml()), context, theme());
  layout.layout(kWidth);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, 1000);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    layout.draw(cr);
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(context);
}
BENCHMARK(BM_DrawNote)->Unit(benchmark::kMillisecond);

// A hostile megabyte: one paragraph of unclosed delimiters, tags and
// emphasis runs. Not a goal, a bound: it must finish.
void BM_OpenMegabyteNote(benchmark::State& state) {
  std::string html = "<p>";
  const std::string unit = "\\( $ <b>*_ [x](javascript:y) &lt;i&gt; ";
  while (html.size() < 1'000'000) html += unit;
  PangoContext* context = newContext();
  for (auto _ : state) {
    RichTextLayout layout(peltrix::common::richContentDocument(html), context, theme());
    layout.layout(kWidth);
    benchmark::DoNotOptimize(layout.height());
  }
  g_object_unref(context);
}
BENCHMARK(BM_OpenMegabyteNote)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
