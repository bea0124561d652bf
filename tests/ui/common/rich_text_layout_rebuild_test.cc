// A reply laid out while it streams in: a layout rebuilt from the one before
// takes over the unchanged leading blocks, and must be the layout a fresh
// build gives (same pieces, boxes, heights and pixels) after every piece,
// including pieces that change a block already shown (a paragraph turning
// into a table or a heading, display math closed later). The chat bubble's
// view fed piece by piece in a window draws what a view given the whole
// reply at once draws.
#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "features/common/rich_content.h"
#include "features/common/ui/rich_content_view.h"
#include "features/common/ui/rich_text_layout.h"
#include "support/ui/ui_harness.h"

namespace peltrix::ui {
namespace {

using common::MathMarkdownReader;
using common::RichDocument;

constexpr double kWidth = 520;

RichTextTheme testTheme() {
  RichTextTheme theme;
  theme.fontFamily = "DejaVu Sans";
  theme.fontSizePx = 15;
  return theme;
}

struct PangoContextHolder {
  PangoContext* context = nullptr;
  PangoContextHolder() {
    context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context, 96);
  }
  ~PangoContextHolder() { g_object_unref(context); }
};

std::string box(const Box& b) {
  std::ostringstream out;
  out << b.x << "," << b.y << " " << b.width << "x" << b.height;
  return out.str();
}

// Everything the layout tells about where things are.
std::string describe(const RichTextLayout& layout) {
  std::ostringstream out;
  out << "size " << layout.width() << "x" << layout.height() << "\n";
  for (const auto& leaf : layout.leaves()) {
    out << "leaf [" << leaf.text << "] " << box(leaf.box) << " visible " << leaf.visible
        << " baseline " << leaf.firstBaseline << "\n";
  }
  for (const auto& formula : layout.formulas()) {
    out << "formula " << formula.tex << " display " << formula.display << " typeset "
        << formula.typeset << " " << box(formula.box) << "\n";
  }
  for (const auto& link : layout.links()) {
    out << "link " << link.url;
    for (const Box& b : link.boxes) out << " " << box(b);
    out << "\n";
  }
  out << "text [" << layout.allText() << "]\n";
  return out.str();
}

std::vector<unsigned char> pixels(const RichTextLayout& layout) {
  const int width = static_cast<int>(std::ceil(layout.width())) + 1;
  const int height = static_cast<int>(std::ceil(layout.height())) + 1;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  layout.draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<unsigned char> out(
      data, data + static_cast<size_t>(cairo_image_surface_get_stride(surface)) * height);
  cairo_surface_destroy(surface);
  return out;
}

struct Stream {
  const char* name;
  std::string text;
  size_t piece;  // bytes per piece
};

const std::vector<Stream>& streams() {
  static const std::vector<Stream> all = {
      {"display math opened in one piece and closed later",
       "Intro with $x^2$ inline.\n\nA paragraph before.\n\n$$\\frac{a}{b}$$\n\nAfter $$ open "
       "math that closes\nlater $$ and text.\n\nEnd with [a link](https://example.com).",
       3},
      {"paragraph that becomes a table, then more rows",
       "# Sizes\n\nName | Size\n---|--:\nCell | $8\\,\\mu m$\nBacterium | 1 um\n\nAfter the "
       "table.",
       2},
      {"list growing, a heading underlined later",
       "- one\n- two with **bold**\n\n  continued\n- three\n\nTitle line\n===\n\nSub\n---\n\n1. a\n"
       "2. b",
       2},
      {"fenced code with blank lines, CRLF line ends",
       "Text\r\n\r\n```python\r\ndef f():\r\n\r\n    return 1\r\n```\r\n\r\n> quoted\r\n\r\nend",
       3},
      {"emphasis split across pieces and a rule",
       "Some **bold words** and *it* ~~strike~~ `code` end.\n\n---\n\nMore **bold** text.", 1},
  };
  return all;
}

// Feeds the stream piece by piece, rebuilding from the layout before, and
// compares each step with a fresh layout. The natural width is measured
// first, as the view does.
void expectStreamLaysOutAsFresh(const Stream& stream, PangoContext* context, size_t* reused) {
  MathMarkdownReader reader;
  std::unique_ptr<RichTextLayout> streamed;
  for (size_t end = stream.piece;; end += stream.piece) {
    const std::string text = stream.text.substr(0, std::min(end, stream.text.size()));
    const RichDocument document = reader.read(text);
    streamed = RichTextLayout::rebuild(std::move(streamed), document, context, testTheme());
    RichTextLayout fresh(document, context, testTheme());
    EXPECT_EQ(streamed->naturalWidth(), fresh.naturalWidth()) << stream.name << " at " << end;
    streamed->layout(kWidth);
    fresh.layout(kWidth);
    *reused += streamed->reusedBlocks();
    // Drawn first: inline formulas report where they were last drawn.
    ASSERT_TRUE(pixels(*streamed) == pixels(fresh)) << stream.name << " after: " << text;
    ASSERT_EQ(describe(*streamed), describe(fresh)) << stream.name << " after: " << text;
    if (end >= stream.text.size()) break;
  }
}

TEST(RichTextLayoutRebuild, StreamedReplyLaysOutAsAFreshLayoutAfterEveryPiece) {
  PangoContextHolder holder;
  for (size_t i = 0; i < streams().size(); ++i) {
    size_t reused = 0;
    expectStreamLaysOutAsFresh(streams()[i], holder.context, &reused);
    // The blocks before the one growing were taken over, not built again.
    EXPECT_GT(reused, 0u) << streams()[i].name;
  }
}

// Only the leading blocks that are equal are taken over: a block changed in
// the middle is built again, and so is everything after it.
TEST(RichTextLayoutRebuild, TakesOverOnlyTheEqualLeadingBlocks) {
  PangoContextHolder holder;
  struct Case {
    const char* before;
    const char* after;
    size_t reused;
  };
  const Case cases[] = {
      {"First.\n\nSecond.\n\nThird.", "First.\n\nSecond.\n\nThird. More.", 2},
      {"First.\n\nSecond.\n\nThird.", "First.\n\nChanged.\n\nThird.", 1},
      {"First.\n\nSecond\n\nThird.", "First.\n\nSecond\n---\n\nThird.", 1},
      {"First.\n\n- a\n- b", "First.\n\n- a\n- b\n\n  more of b", 1},
      {"First.\n\n$$x", "First.\n\n$$x$$", 1},
      {"Same.\n\nText.", "Same.\n\nText.", 2},
      {"One.\n\nTwo.", "Other.\n\nTwo.", 0},
  };
  for (const Case& c : cases) {
    auto before = std::make_unique<RichTextLayout>(common::mathMarkdownDocument(c.before),
                                                   holder.context, testTheme());
    before->layout(kWidth);
    const RichDocument document = common::mathMarkdownDocument(c.after);
    auto after = RichTextLayout::rebuild(std::move(before), document, holder.context, testTheme());
    after->layout(kWidth);
    RichTextLayout fresh(document, holder.context, testTheme());
    fresh.layout(kWidth);
    EXPECT_EQ(after->reusedBlocks(), c.reused) << c.before << " -> " << c.after;
    EXPECT_EQ(describe(*after), describe(fresh)) << c.before << " -> " << c.after;
  }
}

// Blocks taken over were wrapped, measured or cut at a line limit for the
// layout before; laid out again at other widths they must wrap as new ones.
TEST(RichTextLayoutRebuild, TakenOverBlocksFollowWidthAndLineLimit) {
  PangoContextHolder holder;
  const std::string before =
      "A first paragraph long enough to wrap at a narrow width, with $x^2$ in it.\n\n"
      "| Name | Meaning |\n|---|---|\n| $a$ | a coefficient written out at length |\n\n"
      "- an item\n- another item that is rather long as well";
  const std::string after = before + "\n\nThe last paragraph, just arrived.";
  struct Case {
    const char* name;
    int maxLines;
    std::vector<double> widths;  // the layout before, then the new one, at each
  };
  const Case cases[] = {
      {"narrower", 0, {520, 180}},
      {"wider", 0, {180, 900}},
      {"natural width in between", 0, {520, 0, 240}},
      {"line limit", 4, {520, 300}},
      {"line limit reached earlier", 2, {180, 700}},
  };
  for (const Case& c : cases) {
    RichLayoutOptions options;
    options.maxLines = c.maxLines;
    auto previous = std::make_unique<RichTextLayout>(common::mathMarkdownDocument(before),
                                                     holder.context, testTheme(), options);
    for (double width : c.widths) previous->layout(width);
    const RichDocument document = common::mathMarkdownDocument(after);
    auto rebuilt = RichTextLayout::rebuild(std::move(previous), document, holder.context,
                                           testTheme(), options);
    EXPECT_EQ(rebuilt->reusedBlocks(), 3u) << c.name;
    RichTextLayout fresh(document, holder.context, testTheme(), options);
    for (double width : c.widths) {
      rebuilt->layout(width);
      fresh.layout(width);
      ASSERT_TRUE(pixels(*rebuilt) == pixels(fresh)) << c.name << " at " << width;
      EXPECT_EQ(rebuilt->truncated(), fresh.truncated()) << c.name << " at " << width;
      EXPECT_EQ(describe(*rebuilt), describe(fresh)) << c.name << " at " << width;
    }
  }
}

// A different theme, option or context: nothing laid out before fits.
TEST(RichTextLayoutRebuild, NothingIsTakenOverWhenTheLookChanged) {
  PangoContextHolder holder;
  PangoContextHolder other;
  const RichDocument document = common::mathMarkdownDocument("# Title\n\nText $x$.\n\nMore.");
  RichTextTheme larger = testTheme();
  larger.fontSizePx = 20;
  RichTextTheme coloured = testTheme();
  coloured.link = Rgba{1, 0, 0, 1};
  RichLayoutOptions limited;
  limited.maxLines = 2;
  struct Case {
    const char* name;
    PangoContext* context;
    RichTextTheme theme;
    RichLayoutOptions options;
  };
  const Case cases[] = {
      {"font size", holder.context, larger, {}},
      {"link colour", holder.context, coloured, {}},
      {"line limit", holder.context, testTheme(), limited},
      {"context", other.context, testTheme(), {}},
  };
  for (const Case& c : cases) {
    auto before = std::make_unique<RichTextLayout>(document, holder.context, testTheme());
    before->layout(kWidth);
    auto after =
        RichTextLayout::rebuild(std::move(before), document, c.context, c.theme, c.options);
    after->layout(kWidth);
    RichTextLayout fresh(document, c.context, c.theme, c.options);
    fresh.layout(kWidth);
    EXPECT_EQ(after->reusedBlocks(), 0u) << c.name;
    EXPECT_EQ(describe(*after), describe(fresh)) << c.name;
  }
}

// The chat bubble's view given a reply piece by piece draws what a view
// given the whole reply draws.
TEST(RichTextLayoutRebuild, StreamedViewDrawsLikeAViewGivenTheWholeReply) {
  peltrix::testing::TestWindow window(760, 900);
  Gtk::Box box(Gtk::ORIENTATION_VERTICAL, 12);
  box.set_margin_start(16);
  box.set_margin_end(16);
  RichViewOptions options;
  options.name = "streamed";
  options.maxNaturalWidthEm = 60;
  MathMarkdownView streamed("", {}, options);
  options.name = "whole";
  MathMarkdownView whole("", {}, options);
  box.pack_start(streamed, Gtk::PACK_SHRINK);
  box.pack_start(whole, Gtk::PACK_SHRINK);
  window.setContent(box);
  window.window().show_all();

  const std::string reply =
      "## Surface and volume\n\nA cell exchanges matter through its **surface**, so the ratio "
      "$\\frac{A}{V} = \\frac{3}{r}$ decides how fast.\n\n$$\\frac{A}{V} = \\frac{3}{r}$$\n\n"
      "| Cell | Diameter |\n|---|---:|\n| Bacterium | 1 um |\n| Red cell | 8 um |\n\n- small "
      "cells exchange faster\n- large cells fold their surface\n\nDone.";
  size_t reused = 0;
  for (size_t end = 9; end < reply.size() + 9; end += 9) {
    streamed.setMarkdown(reply.substr(0, std::min(end, reply.size())));
    peltrix::testing::drainEvents();
    reused += streamed.textLayout().reusedBlocks();
  }
  // The view took its leading blocks over from the update before.
  EXPECT_GT(reused, 10u);
  ASSERT_GT(streamed.textLayout().reusedBlocks(), 0u);
  const int streamedWidth = streamed.get_allocated_width();
  const auto streamedPixels = pixels(streamed.textLayout());
  const std::string streamedLayout = describe(streamed.textLayout());

  whole.setMarkdown(reply);
  ASSERT_TRUE(peltrix::testing::runUntil([&] {
    return whole.get_allocated_height() > 100 &&
           streamed.get_allocated_height() == whole.get_allocated_height();
  }));
  window.screenshot("rich_text_streamed_reply");
  EXPECT_EQ(streamedWidth, whole.get_allocated_width());
  EXPECT_TRUE(streamedPixels == pixels(whole.textLayout()));
  EXPECT_EQ(streamedLayout, describe(whole.textLayout()));
}

}  // namespace
}  // namespace peltrix::ui
