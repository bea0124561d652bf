#include "features/map_view/detail_hover.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/util/text.h"

namespace peltrix::map_view {
namespace {

using painting::Rect;
using painting::Size;

// Monospaced stand-in for Pango: each character is half the font size wide
// (italic or not), lines are 1.25 × the size high and break at the width.
class MonoMeasurer : public painting::TextMeasurer {
 public:
  painting::TextExtent measure(std::string_view text, const painting::TextSpec& style) override {
    lastStyle = style;
    longest = std::max(longest, util::utf16Length(text));
    const double advance = style.fontSize / 2;
    const double chars = static_cast<double>(util::utf16Length(text));
    const double perLine = std::max(1.0, std::floor(style.wrapWidth / advance));
    int lines = std::max(1, static_cast<int>(std::ceil(chars / perLine)));
    if (style.maxLines > 0) lines = std::min(lines, style.maxLines);
    return {std::min(chars, perLine) * advance, lines * style.fontSize * 1.25};
  }
  painting::TextSpec lastStyle;
  std::size_t longest = 0;
};

TEST(DetailPreviewMetrics, FollowTheNodeStyleAndTheRoot) {
  models::MindMapNode node;
  const DetailPreviewMetrics plain = detailPreviewMetrics(node, false);
  EXPECT_EQ(plain.maxWidth, 200);
  EXPECT_EQ(plain.baseFontSize, 13);
  EXPECT_EQ(plain.previewFontSize, 11);
  EXPECT_EQ(plain.paddingX, 12);
  const DetailPreviewMetrics root = detailPreviewMetrics(node, true);
  EXPECT_EQ(root.maxWidth, 320);
  EXPECT_EQ(root.baseFontSize, 15);
  EXPECT_EQ(root.previewFontSize, 11);

  node.style.maxWidth = 150;
  node.style.fontSize = 10;
  node.style.horizontalMargin = 4;
  node.style.fontFamily = "Serif";
  const DetailPreviewMetrics styled = detailPreviewMetrics(node, false);
  EXPECT_EQ(styled.maxWidth, 150);
  EXPECT_EQ(styled.previewFontSize, 9);  // 10 - 2 = 8, raised to 9
  EXPECT_EQ(styled.paddingX, 4);
  EXPECT_EQ(styled.family, "Serif");
  EXPECT_EQ(detailPreviewMetrics(node, true).maxWidth, 320);
  node.style.fontSize = 30;
  EXPECT_EQ(detailPreviewMetrics(node, false).previewFontSize, 11);
}

TEST(DetailPreviewIsTruncated, OnlyWhenMoreThanTwoLinesAreNeeded) {
  // 200 wide, padding 12: 176 units, 32 characters a line at size 11.
  const DetailPreviewMetrics metrics;
  MonoMeasurer measurer;
  struct Case {
    std::string html;
    bool truncated;
  };
  const Case cases[] = {
      {"", false},
      {"<p> </p><br>", false},
      {"<p>" + std::string(64, 'x') + "</p>", false},
      {"<p>" + std::string(65, 'x') + "</p>", true},
      // Tags and entities do not count, paragraph ends are one space each.
      {"<p><b>" + std::string(30, 'x') + "</b></p><p>" + std::string(33, 'y') + "</p>", false},
      {"<p>" + std::string(60, 'x') + "&amp;&amp;&amp;&amp;&amp;</p>", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detailPreviewIsTruncated(c.html, metrics, measurer), c.truncated) << c.html;
  }
  EXPECT_TRUE(measurer.lastStyle.italic);
  EXPECT_EQ(measurer.lastStyle.wrapWidth, 176);
  // A node narrower than its padding still lays the text out, one unit wide.
  DetailPreviewMetrics narrow;
  narrow.maxWidth = 10;
  EXPECT_TRUE(detailPreviewIsTruncated("<p>abc</p>", narrow, measurer));
  EXPECT_EQ(measurer.lastStyle.wrapWidth, 1);
}

TEST(DetailPreviewIsTruncated, ALongDetailIsDecidedByItsBeginning) {
  MonoMeasurer measurer;
  std::string huge = "<p>";
  while (huge.size() < 1'000'000) huge += "word ";
  huge += "</p>";
  EXPECT_TRUE(detailPreviewIsTruncated(huge, DetailPreviewMetrics{}, measurer));
  // Three lines of the narrowest glyphs at most, not the megabyte.
  EXPECT_LT(measurer.longest, 2000u);
  // Text that only looks long: a few letters between thousands of
  // zero-width joiners fit in one line, and the whole of it is measured.
  std::string joiners;
  for (int i = 0; i < 3000; ++i) joiners += "\u200D";
  class ZeroWidth : public MonoMeasurer {
   public:
    painting::TextExtent measure(std::string_view text, const painting::TextSpec& style) override {
      std::string visible;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\u200D") == 0) {
          i += 2;
          continue;
        }
        visible += text[i];
      }
      longest = std::max(longest, util::utf16Length(text));
      return MonoMeasurer::measure(visible, style);
    }
  } zeroWidth;
  EXPECT_FALSE(
      detailPreviewIsTruncated("<p>ab" + joiners + "cd</p>", DetailPreviewMetrics{}, zeroWidth));
  EXPECT_EQ(zeroWidth.longest, 3004u);
}

TEST(HoverCardPlacement, BelowWhenThereIsRoomElseAboveAndAlwaysInside) {
  const Size overlay{1000, 700};
  struct Case {
    Rect node;
    double scale;
    HoverCardPlacement expected;
  };
  const Case cases[] = {
      // Plenty of room below.
      {{100, 100, 120, 40}, 1, {100, 320, 280, true, 148}},
      // Near the bottom: above, its bottom edge 8 over the node.
      {{100, 600, 120, 40}, 1, {100, 320, 280, false, 592}},
      // Little room either way: the larger side wins, and the height shrinks.
      {{100, 260, 120, 150}, 1, {100, 320, 274, true, 418}},
      {{100, 250, 120, 300}, 1, {100, 320, 234, false, 242}},
      // Clamped to the overlay's edges.
      {{-50, 100, 120, 40}, 1, {8, 320, 280, true, 148}},
      {{900, 100, 120, 40}, 1, {672, 320, 280, true, 148}},
      // The zoom scales width and height.
      {{100, 100, 60, 20}, 0.5, {100, 160, 140, true, 128}},
      {{100, 100, 240, 80}, 2, {100, 640, 504, true, 188}},
      {{500, 100, 240, 80}, 2, {352, 640, 504, true, 188}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placeHoverCard(c.node, overlay, c.scale), c.expected)
        << c.node.x << "," << c.node.y << " x" << c.scale;
  }
  // A narrow overlay: the card takes its width less the insets.
  const HoverCardPlacement narrow = placeHoverCard({50, 10, 40, 20}, {200, 700}, 1);
  EXPECT_EQ(narrow.width, 184);
  EXPECT_EQ(narrow.left, 8);
}

}  // namespace
}  // namespace peltrix::map_view
