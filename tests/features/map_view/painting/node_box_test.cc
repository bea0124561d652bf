/*
 * Checks how a node's text, icons, tags, badges and detail become drawable content (nodeContent)
 * and how that content is placed inside a sized box (layoutNodeBox). Each layout test resolves a
 * style first with resolveNodeStyle, builds content from the node, then lays it out with
 * FixedMeasurer so every width and height can be worked out by hand. The last test checks that
 * maxBoxSize, which needs no measurer, is never exceeded by the measured box.
 */
#include "features/map_view/painting/node_box.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/util/text.h"

namespace peltrix::painting {
namespace {

using models::MindMapNode;

// A monospaced stand-in for Pango: every character is half the font size
// wide, lines are 1.25 × the font size high and break at the wrap width.
class FixedMeasurer : public TextMeasurer {
 public:
  TextExtent measure(std::string_view text, const TextSpec& textStyle) override {
    ++calls;
    const double advance = textStyle.fontSize / 2;
    const double chars = static_cast<double>(util::utf16Length(text));
    // With no wrap width the whole text is one line; the max with 1 keeps a very narrow wrap width
    // from dividing by zero below.
    const double perLine =
        textStyle.wrapWidth > 0 ? std::max(1.0, std::floor(textStyle.wrapWidth / advance)) : chars;
    int lines = std::max(1, static_cast<int>(std::ceil(chars / perLine)));
    if (textStyle.maxLines > 0) lines = std::min(lines, textStyle.maxLines);
    // The width is that of the longest line, which is a full line whenever the text wraps; the
    // height counts only the lines left after the maxLines clamp.
    return {std::min(chars, perLine) * advance, lines * textStyle.fontSize * 1.25};
  }
  int calls = 0;
};

// Built once and shared by every test, so all tests compare against the same colours.
const theme::ColorScheme& scheme() {
  static const theme::ColorScheme s =
      theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::light);
  return s;
}

MindMapNode named(std::string text) {
  MindMapNode n;
  n.id = "n";
  n.text = std::move(text);
  return n;
}

TEST(NodeContent, TitleIconsBadgesChipsAndDetail) {
  MindMapNode n = named("");
  // Only truly empty text gets the placeholder.
  EXPECT_EQ(nodeContent(n, false).title, "(untitled)");
  n.text = "   ";
  EXPECT_EQ(nodeContent(n, false).title, "   ");  // not trimmed

  // Seven icon names give five glyphs; "priority_1" carries the number 1, while "priority_" with
  // no digit and "rocket" both get the plain outlined circle.
  n.icons = {"checkmark", "priority_1", "priority_", "rocket", "star", "flag", "idea"};
  const auto icons = nodeContent(n, false).icons;
  ASSERT_EQ(icons.size(), 5u);
  EXPECT_EQ(icons[0], (IconGlyph{0xE86C, std::nullopt}));
  EXPECT_EQ(icons[1], (IconGlyph{glyph::kOutlinedCircle, 1}));
  EXPECT_EQ(icons[2], (IconGlyph{glyph::kOutlinedCircle, std::nullopt}));
  EXPECT_EQ(icons[3], (IconGlyph{glyph::kOutlinedCircle, std::nullopt}));

  // Past four tags the chips show the first three and a "+N" count of the rest, so five tags give
  // "+2"; exactly three tags are shown as they are.
  n.tags = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(nodeContent(n, false).chips, (std::vector<std::string>{"a", "b", "c", "+2"}));
  n.tags = {"a", "b", "c"};
  EXPECT_EQ(nodeContent(n, false).chips, (std::vector<std::string>{"a", "b", "c"}));

  EXPECT_TRUE(nodeContent(n, false).badges.empty());
  n.link = "https://example.org";
  n.noteHtml = "";  // an empty note still counts as a note
  // Badges come in the order note, link, ai, and the ai badge follows the second argument of
  // nodeContent, not any node field.
  EXPECT_EQ(nodeContent(n, true).badges, (std::vector<Badge>{Badge::note, Badge::link, Badge::ai}));

  n.detailHtml = "<p>a</p><p>b</p>";
  // Paragraphs are flattened to plain text joined by a space, and a paragraph holding only a line
  // break gives an empty detail.
  EXPECT_EQ(nodeContent(n, false).detail, "a b");
  n.detailHtml = "<p><br></p>";
  EXPECT_EQ(nodeContent(n, false).detail, "");
}

TEST(LayoutNodeBox, ShortTextsGetTheMinimumBoxWithTheTextInTheMiddle) {
  FixedMeasurer m;
  const auto style = resolveNodeStyle(named("A"), {}, scheme());
  const auto box = layoutNodeBox(nodeContent(named("A"), false), style, m);
  EXPECT_EQ(box.size.width, 40);
  // "A" is 6.5 wide, far under the 40 minimum; its height 13 × 1.25 + 2 × 6 = 28.25 beats the 28
  // minimum.
  EXPECT_EQ(box.size.height, std::max(28.0, 13 * 1.25 + 12));
  EXPECT_NEAR(box.title.x + box.title.width / 2, 20, 1e-9);
}

TEST(LayoutNodeBox, TitlesWrapAtTheMaximumWidthLessPadding) {
  FixedMeasurer m;
  MindMapNode n = named(std::string(200, 'x'));
  n.style.maxWidth = 150;
  const auto style = resolveNodeStyle(n, {}, scheme());
  const auto box = layoutNodeBox(nodeContent(n, false), style, m);
  // Wrap width 126 fits 19 characters, so 200 characters would need 11 lines; the limit of 4 gives
  // 4 × 16.25 = 65, and the width 19 × 6.5 = 123.5 plus padding stays under 150.
  EXPECT_EQ(box.titleSpec.wrapWidth, 150 - 24);
  EXPECT_EQ(box.titleSpec.maxLines, 4);
  EXPECT_LE(box.size.width, 150);
  EXPECT_EQ(box.title.height, 4 * 13 * 1.25);

  // The root shows every line and may be 320 wide.
  const auto rootStyle = resolveNodeStyle(n, {.root = true}, scheme());
  const auto root = layoutNodeBox(nodeContent(n, false), rootStyle, m);
  EXPECT_EQ(root.titleSpec.wrapWidth, 320 - 24);
  EXPECT_EQ(root.titleSpec.maxLines, 0);
  // At font 15 the advance is 7.5, 296 fits 39 characters, and 200 characters take 6 unclamped
  // lines, 112.5 high.
  EXPECT_GT(root.title.height, 4 * 15 * 1.25);
}

// Icons above the title, badges at the top right of the title row, chips and
// then the detail line below; all inside the padding.
TEST(LayoutNodeBox, PiecesStackInsideThePadding) {
  FixedMeasurer m;
  MindMapNode n = named("Release plan");
  n.icons = {"flag", "star"};
  n.noteHtml = "<p>x</p>";
  n.link = "https://example.org";
  n.tags = {"alpha", "beta", "gamma", "delta"};
  n.detailHtml = "<p>Ship the first build to testers</p>";
  const auto style = resolveNodeStyle(n, {}, scheme());
  const auto content = nodeContent(n, false);
  const auto box = layoutNodeBox(content, style, m);

  ASSERT_EQ(box.icons.size(), 2u);
  // The badges share the top row with the icons; icons sit 2 apart and the title starts 2 below
  // them.
  EXPECT_EQ(box.icons[0].y, box.badges[0].y);
  EXPECT_NEAR(box.icons[1].x - box.icons[0].x, style.iconSize + 2, 1e-9);
  EXPECT_EQ(box.title.y, box.icons[0].bottom() + 2);
  ASSERT_EQ(box.badges.size(), 2u);
  EXPECT_EQ(box.badges[1].x - box.badges[0].right(), 2);
  EXPECT_GE(box.badges[0].x, box.title.right() + 4);
  ASSERT_EQ(box.chips.size(), 4u);
  EXPECT_EQ(box.chips[0].y, box.title.bottom() + 3);
  for (std::size_t i = 1; i < box.chips.size(); ++i) {
    // Chips flow in runs 3 apart and, when a run is full, start a new run 2 below the last chip.
    if (box.chips[i].y == box.chips[i - 1].y) {
      EXPECT_EQ(box.chips[i].x, box.chips[i - 1].right() + 3);
    } else {
      EXPECT_EQ(box.chips[i].y, box.chips[i - 1].bottom() + 2);  // next run
    }
  }
  ASSERT_TRUE(box.detail.has_value());
  EXPECT_EQ(box.detailSpec.fontSize, 11);
  EXPECT_TRUE(box.detailSpec.italic);
  EXPECT_EQ(box.detailSpec.maxLines, 2);
  double lowest = 0;
  for (const Rect& chip : box.chips) lowest = std::max(lowest, chip.bottom());
  // The detail sits 2 below the lowest chip, and the box ends one bottom padding below the detail.
  EXPECT_EQ(box.detail->y, lowest + 2);
  EXPECT_EQ(box.size.height, box.detail->bottom() + style.paddingY);
  const Rect inner{style.paddingX, style.paddingY, box.size.width - 2 * style.paddingX,
                   box.size.height - 2 * style.paddingY};
  for (const Rect& r : box.icons) EXPECT_TRUE(inner.contains(r.centre()));
  for (const Rect& r : box.badges) EXPECT_LE(r.right(), inner.right() + 1e-9);
  for (const Rect& r : box.chips) EXPECT_LE(r.right(), inner.right() + 1e-9);
  EXPECT_LE(box.size.width, style.maxWidth);
}

TEST(LayoutNodeBox, CentredAndRightAlignedTitlesFollowTheAlignment) {
  FixedMeasurer m;
  MindMapNode n = named("Hi");
  n.detailHtml = "a much longer detail line";  // makes the box wider than the title
  for (auto [align, expectedOffset] :
       {std::pair{models::TextAlign::left, 0.0}, std::pair{models::TextAlign::center, 0.5},
        std::pair{models::TextAlign::right, 1.0}}) {
    n.style.textAlign = align;
    const auto style = resolveNodeStyle(n, {}, scheme());
    const auto box = layoutNodeBox(nodeContent(n, false), style, m);
    // The free space beside the title inside the padding; left, centre and right alignment put the
    // title at 0, half and all of it.
    const double span = box.size.width - 2 * style.paddingX - box.title.width;
    EXPECT_NEAR(box.title.x - style.paddingX, span * expectedOffset, 1e-9);
  }
}

// The bound used before a node is measured holds whatever the content; the
// root, whose title has no line limit, has none.
TEST(MaxBoxSize, BoundsTheMeasuredBox) {
  FixedMeasurer m;
  std::vector<MindMapNode> nodes;
  nodes.push_back(named(""));
  nodes.push_back(named(std::string(500, 'w')));
  MindMapNode full = named(std::string(300, 'q'));
  full.icons = {"a", "b", "c", "d", "e", "f"};
  full.tags = {"one tag that is long", "two tags that are longer", "three", "four", "five"};
  full.noteHtml = "<p>n</p>";
  full.link = "x:y";
  full.detailHtml = "<p>" + std::string(400, 'd') + "</p>";
  full.style.maxWidth = 60;
  full.style.fontSize = 22;
  nodes.push_back(full);
  for (const MindMapNode& n : nodes) {
    for (bool ai : {false, true}) {
      const auto style = resolveNodeStyle(n, {}, scheme());
      // The bound is taken from the node and style alone, before any text is measured, and must
      // hold for empty, very long and fully loaded nodes, with or without the ai badge.
      const auto bound = maxBoxSize(n, style);
      ASSERT_TRUE(bound.has_value());
      const auto box = layoutNodeBox(nodeContent(n, ai), style, m);
      EXPECT_LE(box.size.width, bound->width) << n.text.size();
      EXPECT_LE(box.size.height, bound->height) << n.text.size();
    }
  }
  // The root has no title line limit, so no size bound can be given in advance.
  EXPECT_FALSE(maxBoxSize(full, resolveNodeStyle(full, {.root = true}, scheme())).has_value());
}

}  // namespace
}  // namespace peltrix::painting
