/*
 * Checks resolveNodeStyle, which combines a node's own style, its state flags and the theme colour
 * scheme into the concrete values used to paint and lay out a box. The tests cover theme defaults
 * for ordinary nodes and the root, text colour chosen from the background, the order in which
 * states set the border and glow, shapes, clamped sizes and cloud colour. The last test checks
 * that metricsKey, which keys measured sizes, changes with layout settings but not with colours or
 * states.
 */
#include "features/map_view/painting/node_style.h"

#include <gtest/gtest.h>

namespace peltrix::painting {
namespace {

using models::MindMapNode;
using models::NodeShape;

const theme::ColorScheme& scheme() {
  static const theme::ColorScheme s =
      theme::ColorScheme::tonalSpot(theme::kSeedColor, theme::Brightness::light);
  return s;
}

MindMapNode plain() {
  MindMapNode n;
  n.id = "n";
  n.text = "Node";
  return n;
}

TEST(ResolveNodeStyle, DefaultsForOrdinaryNodesAndTheRoot) {
  const auto child = resolveNodeStyle(plain(), {}, scheme());
  // Ordinary nodes use theme surface colours and a faint outline; the root switches to primary
  // colours, a larger bold font, a 320 width limit and no title line limit.
  EXPECT_EQ(child.background, scheme().surfaceContainerHighest);
  EXPECT_EQ(child.text, scheme().onSurface);
  EXPECT_EQ(child.border, withOpacity(scheme().outline, 0.4));
  EXPECT_EQ(child.borderWidth, 1);
  EXPECT_EQ(child.fontSize, 13);
  EXPECT_FALSE(child.bold);
  EXPECT_EQ(child.maxWidth, 200);
  EXPECT_EQ(child.paddingX, 12);
  EXPECT_EQ(child.paddingY, 6);
  EXPECT_EQ(child.cornerRadius, 6);
  EXPECT_EQ(child.maxTitleLines, 4);
  EXPECT_FALSE(child.glow.has_value());
  EXPECT_EQ(child.detailFontSize, 11);
  // At font 13 the icon size is 11.7; the shapes test shows it clamped to 10 and 18 at fonts 8 and
  // 30.
  EXPECT_NEAR(child.iconSize, 11.7, 1e-9);

  const auto root = resolveNodeStyle(plain(), {.root = true}, scheme());
  EXPECT_EQ(root.background, scheme().primary);
  EXPECT_EQ(root.text, scheme().onPrimary);
  EXPECT_EQ(root.fontSize, 15);
  EXPECT_TRUE(root.bold);
  EXPECT_EQ(root.maxWidth, 320);
  EXPECT_EQ(root.maxTitleLines, 0);
}

// Text on a styled background is white on dark and black on light colours,
// unless the style names a text colour; unreadable colour texts are ignored.
TEST(ResolveNodeStyle, TextColourFollowsTheBackground) {
  struct Case {
    std::optional<std::string> background;
    std::optional<std::string> color;
    Argb expectedBackground;
    Argb expectedText;
  };
  const Case cases[] = {
      {"#000000", std::nullopt, 0xFF000000u, 0xFFFFFFFFu},
      {"#FFFFFF", std::nullopt, 0xFFFFFFFFu, 0xFF000000u},
      {"#1565C0", std::nullopt, 0xFF1565C0u, 0xFFFFFFFFu},
      {"#FFFFFF", "#FF0000", 0xFFFFFFFFu, 0xFFFF0000u},
      {"#GGGGGG", std::nullopt, scheme().surfaceContainerHighest, scheme().onSurface},
      {std::nullopt, "#00FF00", scheme().surfaceContainerHighest, 0xFF00FF00u},
  };
  for (const Case& c : cases) {
    MindMapNode n = plain();
    n.style.backgroundColor = c.background;
    n.style.color = c.color;
    const auto r = resolveNodeStyle(n, {}, scheme());
    EXPECT_EQ(r.background, c.expectedBackground) << c.background.value_or("-");
    EXPECT_EQ(r.text, c.expectedText) << c.background.value_or("-");
  }
}

// The first matching state wins, for the border and for the glow.
TEST(ResolveNodeStyle, StatesPickBorderAndGlowInOrder) {
  MindMapNode n = plain();
  n.style.borderColor = "#123456";
  n.style.borderWidth = 4;
  struct Case {
    NodeFlags flags;
    Argb border;
    double width;
    std::optional<Glow> glow;
  };
  const Argb primary = scheme().primary;
  // Selection takes the border before the current result, and the current result before a search
  // match; pending draws like a search match. A drop target's glow overrides every other glow, but
  // it leaves the border to the other states or to the node's own style.
  const Case cases[] = {
      {{}, 0xFF123456u, 4, std::nullopt},
      {{.selected = true, .currentResult = true},
       primary,
       2,
       Glow{withOpacity(primary, 0.35), 2, 10}},
      {{.searchMatch = true, .currentResult = true},
       kCurrentResultAmber,
       2,
       Glow{withOpacity(kCurrentResultAmber, 0.55), 3, 12}},
      {{.searchMatch = true}, kMatchAmber, 2, Glow{withOpacity(kMatchAmber, 0.45), 2, 10}},
      {{.pending = true}, kMatchAmber, 2, Glow{withOpacity(kMatchAmber, 0.45), 2, 10}},
      // A drop target glows strongest but keeps its own border.
      {{.dropTarget = true}, 0xFF123456u, 4, Glow{withOpacity(primary, 0.75), 5, 4}},
      {{.selected = true, .dropTarget = true}, primary, 2, Glow{withOpacity(primary, 0.75), 5, 4}},
  };
  for (const Case& c : cases) {
    const auto r = resolveNodeStyle(n, c.flags, scheme());
    EXPECT_EQ(r.border, c.border);
    EXPECT_EQ(r.borderWidth, c.width);
    EXPECT_EQ(r.glow, c.glow);
  }
}

TEST(ResolveNodeStyle, ShapesAndWidths) {
  MindMapNode oval = plain();
  oval.style.shape = NodeShape::oval;
  // An oval is drawn as a circle, except on the root, where it becomes a rounded rectangle with a
  // 999 radius, i.e. a pill.
  EXPECT_EQ(resolveNodeStyle(oval, {}, scheme()).shape, BoxShape::circle);
  const auto pill = resolveNodeStyle(oval, {.root = true}, scheme());
  EXPECT_EQ(pill.shape, BoxShape::roundedRect);
  EXPECT_EQ(pill.cornerRadius, 999);

  // Each other shape gets a fixed corner radius independent of the node's font or width.
  const std::pair<NodeShape, double> radii[] = {
      {NodeShape::fork, 6},    {NodeShape::bubble, 20},       {NodeShape::roundRect, 20},
      {NodeShape::diamond, 8}, {NodeShape::parallelogram, 6}, {NodeShape::hexagon, 8},
      {NodeShape::callout, 8}};
  for (const auto& [shape, radius] : radii) {
    MindMapNode n = plain();
    n.style.shape = shape;
    EXPECT_EQ(resolveNodeStyle(n, {}, scheme()).cornerRadius, radius);
  }

  MindMapNode wide = plain();
  wide.style.maxWidth = 250;
  // The root's width limit stays 320 whatever the node asks for, while an ordinary node keeps its
  // own 150.
  EXPECT_EQ(resolveNodeStyle(wide, {.root = true}, scheme()).maxWidth, 320);
  wide.style.maxWidth = 150;
  EXPECT_EQ(resolveNodeStyle(wide, {}, scheme()).maxWidth, 150);

  MindMapNode big = plain();
  big.style.fontSize = 30;
  big.style.horizontalMargin = 20;
  const auto r = resolveNodeStyle(big, {}, scheme());
  // Font 30 pulls the detail font to 11 and icons to 18, font 8 gives 9 and 10, and
  // horizontalMargin becomes the horizontal padding directly.
  EXPECT_EQ(r.detailFontSize, 11);  // clamped
  EXPECT_EQ(r.iconSize, 18);        // clamped
  EXPECT_EQ(r.paddingX, 20);
  big.style.fontSize = 8;
  EXPECT_EQ(resolveNodeStyle(big, {}, scheme()).detailFontSize, 9);
  EXPECT_EQ(resolveNodeStyle(big, {}, scheme()).iconSize, 10);
}

TEST(ResolveNodeStyle, CloudColourFromTheStyleOrTheTheme) {
  MindMapNode n = plain();
  EXPECT_FALSE(resolveNodeStyle(n, {}, scheme()).cloud.has_value());
  n.cloud = models::CloudStyle{};
  n.cloud->shape = models::CloudShape::star;
  // A cloud with no colour takes the theme tertiary at 30% opacity; a colour in the cloud style
  // replaces it at full opacity.
  EXPECT_EQ(resolveNodeStyle(n, {}, scheme()).cloud, withOpacity(scheme().tertiary, 0.3));
  n.cloud->color = "#00AA00";
  EXPECT_EQ(resolveNodeStyle(n, {}, scheme()).cloud, 0xFF00AA00u);
}

TEST(MetricsKey, IgnoresColoursAndStates) {
  MindMapNode n = plain();
  const auto a = metricsKey(resolveNodeStyle(n, {}, scheme()));
  // Selected and pending change colours only, so the key is unchanged; bold changes text metrics,
  // so the key differs.
  const auto b = metricsKey(resolveNodeStyle(n, {.selected = true, .pending = true}, scheme()));
  EXPECT_EQ(a, b);
  n.style.bold = true;
  EXPECT_NE(metricsKey(resolveNodeStyle(n, {}, scheme())), a);
}

}  // namespace
}  // namespace peltrix::painting
