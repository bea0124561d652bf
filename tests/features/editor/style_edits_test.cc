/*
 * Tests value helpers behind the style panel and colour picker: which font sizes and border widths
 * the panel shows, which shapes it offers, replacing one colour of a NodeStyle, and how picker
 * colours are parsed from row text and written back. Everything here works on plain values, with
 * no database or widget involved. Each helper takes a NodeStyle, a string or a colour and returns
 * a new value, so the tests compare results directly, often checking a whole NodeStyle for
 * equality.
 */
#include "features/editor/style_edits.h"

#include <gtest/gtest.h>

#include <set>

namespace peltrix::editor {
namespace {

using models::NodeShape;
using models::NodeStyle;

// Fills most fields so that whole-value equality checks any change to one field against all the
// others.
NodeStyle richStyle() {
  NodeStyle style;
  style.shape = NodeShape::callout;
  style.color = "#112233";
  style.backgroundColor = "#FFEEDD";
  style.borderColor = "#00FF00";
  style.borderDash = models::DashPattern::dotted;
  style.borderWidth = 1.5;
  style.fontFamily = "Serif";
  style.fontSize = 18;
  style.bold = true;
  style.underline = true;
  style.maxWidth = 240;
  style.horizontalMargin = 7;
  return style;
}

TEST(StylePanelValues, ShownSizesFallBackWhenUnsetOrNotOffered) {
  struct Case {
    std::optional<double> fontSize;
    std::optional<double> borderWidth;
    double shownSize;
    double shownWidth;
  };
  // A value is shown only if the panel offers it; otherwise the fallback 13 or 1.0 is shown. So
  // fontSize 15 shows 13 and borderWidth 2.5 shows 1.0, because the offered widths below have no
  // 2.5, while 9/0.5 and 32/3.0 are shown as set. Negative and zero values also fall back.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 13, 1.0},
      {18, 2.0, 18, 2.0},
      {15, 2.5, 13, 1.0},
      {9, 0.5, 9, 0.5},
      {32, 3.0, 32, 3.0},
      {-4, 0, 13, 1.0},
  };
  for (const Case& c : cases) {
    NodeStyle style;
    style.fontSize = c.fontSize;
    style.borderWidth = c.borderWidth;
    // The streamed value only labels a failure; -1 marks an unset field.
    EXPECT_EQ(shownFontSize(style), c.shownSize) << c.fontSize.value_or(-1);
    EXPECT_EQ(shownBorderWidth(style), c.shownWidth) << c.borderWidth.value_or(-1);
  }
  std::vector<std::string> labels;
  for (double width : panelBorderWidths()) labels.push_back(borderWidthLabel(width));
  // Labels use one decimal place and a "px" suffix, so 1 reads "1.0px".
  EXPECT_EQ(labels, (std::vector<std::string>{"0.5px", "1.0px", "1.5px", "2.0px", "3.0px"}));
}

TEST(StylePanelValues, OffersFiveShapesAndNotTheOthers) {
  std::vector<std::string_view> labels;
  std::set<NodeShape> shapes;
  for (const ShapeChoice& choice : panelShapeChoices()) {
    labels.push_back(choice.label);
    shapes.insert(choice.shape);
  }
  // Labels come in this order, one per shape. The callout used by richStyle is not among them, and
  // the set comparison rules out any other shape.
  EXPECT_EQ(labels,
            (std::vector<std::string_view>{"Line", "Rounded", "Oval", "Diamond", "Hexagon"}));
  EXPECT_EQ(shapes, (std::set<NodeShape>{NodeShape::fork, NodeShape::roundRect, NodeShape::oval,
                                         NodeShape::diamond, NodeShape::hexagon}));
}

TEST(StylePanelValues, ReplacingOneColourKeepsEveryOtherField) {
  const NodeStyle style = richStyle();
  struct Case {
    StyleColor which;
    std::optional<std::string> color;
  };
  // The text case clears the colour to nullopt, so both setting and clearing are covered.
  for (const Case& c :
       {Case{StyleColor::background, "#ABCDEF"}, Case{StyleColor::text, std::nullopt},
        Case{StyleColor::border, "#000000"}}) {
    const NodeStyle changed = replaceStyleColor(style, c.which, c.color);
    // Every other field must be kept too, which the whole-value check on the next line covers by
    // putting the old colour back.
    EXPECT_EQ(styleColor(changed, c.which), c.color);
    // Put the old colour back: everything else must be untouched.
    EXPECT_EQ(replaceStyleColor(changed, c.which, styleColor(style, c.which)), style);
    for (StyleColor other : {StyleColor::background, StyleColor::text, StyleColor::border}) {
      if (other != c.which) {
        EXPECT_EQ(styleColor(changed, other), styleColor(style, other));
      }
    }
  }
  // An unset colour shows as "default", and a set one shows its text unchanged.
  EXPECT_EQ(colorRowText(std::nullopt), "default");
  EXPECT_EQ(colorRowText("#FF0000"), "#FF0000");
}

TEST(ColorPickerValues, StartsFromTheRowOrTheBlueAndWritesUpperCaseRgb) {
  ASSERT_EQ(pickerPalette().size(), 20u);
  EXPECT_EQ(pickerPalette().front().name, "Red");
  EXPECT_EQ(pickerPalette().back().name, "Black");
  struct Case {
    const char* current;
    const char* applied;
  };
  // Text that cannot be read (empty, "default", five or nine digits) falls back to "#2196F3".
  // Readable text is written upper case with one '#', so "##a1b2c3" gives "#A1B2C3". With eight
  // digits the first pair is left out of the written text: "80FF0000" gives "#FF0000".
  const Case cases[] = {
      {"", "#2196F3"},          {"default", "#2196F3"},    {"#12345", "#2196F3"},
      {"#a1b2c3", "#A1B2C3"},   {"##a1b2c3", "#A1B2C3"},   {"80FF0000", "#FF0000"},
      {"#FF00FF00", "#00FF00"}, {"#123456789", "#2196F3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pickerColorText(pickerInitialColor(c.current)), c.applied) << c.current;
  }
  std::set<std::string> distinct;
  // All twenty palette entries are opaque and write distinct texts; the set must also include the
  // default picker colour and black.
  for (const PaletteColor& entry : pickerPalette()) {
    distinct.insert(pickerColorText(entry.color));
    EXPECT_EQ(entry.color.alpha, 255) << entry.name;
  }
  EXPECT_EQ(distinct.size(), 20u);
  EXPECT_TRUE(distinct.contains(pickerColorText(pickerDefaultColor())));
  EXPECT_TRUE(distinct.contains("#000000"));
}

}  // namespace
}  // namespace peltrix::editor
