// The chat bubble of a reply while it streams: a 5,000-token Markdown reply
// (about 20,000 characters at four per token) with headings, lists, a table,
// inline formulas and displayed ones. Each publication of the thread
// re-renders the bubble from the text received so far: the Markdown is read
// into a document, the layout is built (formulas typeset earlier come from
// the cache) and laid out at the bubble's width. Measured: one re-render at
// a quarter, half, three quarters and all of the reply. The chat publishes
// at most once per 33 ms, so a re-render well under that keeps the window
// responsive to the end of a long reply.
//
// The bubble updates incrementally: the reader keeps the Markdown it read
// for the text before, and the layout keeps the laid-out blocks that did not
// change, so one update costs about the tail that arrived since the last one.
// Measured: one update adding about 33 ms of tokens (40 tokens) to a quarter,
// half, three quarters and all of the reply. The ...Bubble variants also
// measure the natural width first, as the bubble in the window does.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "features/common/rich_content.h"
#include "features/common/ui/rich_text_layout.h"

namespace {

using peltrix::common::RichDocument;
using peltrix::ui::RichTextLayout;
using peltrix::ui::RichTextTheme;

// 78 % of a 1280-pixel window, less the bubble's padding.
constexpr double kBubbleWidth = 970;
constexpr size_t kTokens = 5000;
constexpr size_t kCharsPerToken = 4;

const std::vector<std::string>& formulas() {
  static const std::vector<std::string> all = {
      R"(\frac{A}{V} = \frac{3}{r})",
      R"(\sum_{i=1}^{n} i^2 = \frac{n(n+1)(2n+1)}{6})",
      R"(\int_0^{\infty} e^{-x^2}\,dx = \frac{\sqrt{\pi}}{2})",
      R"(P(A \mid B) = \frac{P(B \mid A)\,P(A)}{P(B)})",
      R"(E = mc^2)",
      R"(\Delta G = \Delta H - T\,\Delta S)",
  };
  return all;
}

// A reply the way a model writes one, grown until it is 5,000 tokens long.
const std::string& reply() {
  static const std::string text = [] {
    static const char* words[] = {"cells",   "exchange", "matter", "through", "their",
                                  "surface", "and",      "the",    "ratio",   "of",
                                  "area",    "to",       "volume", "decides", "how",
                                  "fast",    "this",     "works",  "for",     "each"};
    const size_t target = kTokens * kCharsPerToken;
    std::string out;
    int section = 0;
    int word = 0;
    while (out.size() < target) {
      out += "## Part " + std::to_string(++section) + "\n\n";
      for (int paragraph = 0; paragraph < 3; ++paragraph) {
        for (int w = 0; w < 60; ++w, ++word) {
          if (w == 30) out += "$" + formulas()[word % formulas().size()] + "$ ";
          out += w % 13 == 5 ? "**" + std::string(words[word % 20]) + "** "
                             : std::string(words[word % 20]) + " ";
        }
        out += "\n\n";
      }
      out += "$$" + formulas()[section % formulas().size()] + "$$\n\n";
      out += "- first point about " + std::string(words[section % 20]) + "\n";
      out += "- second point with $x_" + std::to_string(section) + "$\n\n";
      if (section % 4 == 0) {
        out += "| Cell | Diameter |\n|---|---|\n| Bacterium | 1 um |\n| Red cell | 8 um |\n\n";
      }
    }
    out.resize(target);
    return out;
  }();
  return text;
}

PangoContext* newContext() {
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(context, 96);
  return context;
}

RichTextTheme theme() {
  RichTextTheme t;
  t.fontFamily = "DejaVu Sans";
  t.fontSizePx = 16;
  return t;
}

constexpr size_t kUpdateTokens = 40;

// The bubble in the window also measures its natural width (nothing wraps)
// before it is laid out at its width.
double show(RichTextLayout& layout, bool naturalWidthFirst) {
  if (naturalWidthFirst) benchmark::DoNotOptimize(layout.naturalWidth());
  layout.layout(kBubbleWidth);
  return layout.height();
}

double render(const std::string& markdown, PangoContext* context, bool naturalWidthFirst) {
  RichDocument document = peltrix::common::mathMarkdownDocument(markdown);
  RichTextLayout layout(document, context, theme());
  return show(layout, naturalWidthFirst);
}

// One re-render with `percent` of the reply received; earlier frames have
// typeset its formulas already.
void rerender(benchmark::State& state, bool naturalWidthFirst) {
  const std::string received = reply().substr(0, reply().size() * state.range(0) / 100);
  PangoContext* context = newContext();
  render(received, context, naturalWidthFirst);
  for (auto _ : state) benchmark::DoNotOptimize(render(received, context, naturalWidthFirst));
  state.counters["chars"] = static_cast<double>(received.size());
  g_object_unref(context);
}

void BM_RerenderStreamingReply(benchmark::State& state) {
  rerender(state, false);
}
void BM_RerenderStreamingBubble(benchmark::State& state) {
  rerender(state, true);
}
BENCHMARK(BM_RerenderStreamingReply)
    ->Arg(25)
    ->Arg(50)
    ->Arg(75)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RerenderStreamingBubble)
    ->Arg(25)
    ->Arg(50)
    ->Arg(75)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

// What the bubble keeps from one update to the next.
struct StreamingBubble {
  peltrix::common::MathMarkdownReader reader;
  std::unique_ptr<RichTextLayout> layout;

  double update(const std::string& markdown, PangoContext* context, bool naturalWidthFirst) {
    const RichDocument document = reader.read(markdown);
    layout = RichTextLayout::rebuild(std::move(layout), document, context, theme());
    return show(*layout, naturalWidthFirst);
  }
};

// One update with `percent` of the reply received, the bubble showing the
// text up to 40 tokens before.
void update(benchmark::State& state, bool naturalWidthFirst) {
  const size_t end = reply().size() * state.range(0) / 100;
  const std::string before = reply().substr(0, end - kUpdateTokens * kCharsPerToken);
  const std::string received = reply().substr(0, end);
  PangoContext* context = newContext();
  render(received, context, naturalWidthFirst);
  for (auto _ : state) {
    state.PauseTiming();
    StreamingBubble bubble;
    bubble.update(before, context, naturalWidthFirst);
    state.ResumeTiming();
    benchmark::DoNotOptimize(bubble.update(received, context, naturalWidthFirst));
    state.PauseTiming();
    bubble = {};
    state.ResumeTiming();
  }
  state.counters["chars"] = static_cast<double>(received.size());
  g_object_unref(context);
}

void BM_UpdateStreamingReply(benchmark::State& state) {
  update(state, false);
}
void BM_UpdateStreamingBubble(benchmark::State& state) {
  update(state, true);
}
BENCHMARK(BM_UpdateStreamingReply)
    ->Arg(25)
    ->Arg(50)
    ->Arg(75)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateStreamingBubble)
    ->Arg(25)
    ->Arg(50)
    ->Arg(75)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
