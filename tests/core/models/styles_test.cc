/*
 * Tests colour text parsing and writing, and the JSON forms of NodeStyle, EdgeStyle, CloudStyle
 * and ArrowLinkStyle. The tests check which keys a default style writes, and that styles
 * round-trip through both objects and text. On reading, unknown or non-text enum names fall back
 * to defaults, integers are accepted for reals, nulls mean absent, and unknown keys are ignored. A
 * value of the wrong JSON type, a non-object root or unparseable text throws JsonFormatException.
 */
#include "core/models/styles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/models/model_exceptions.h"

namespace peltrix::models {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// An expected value of std::nullopt means the text must be rejected.
struct ColorCase {
  std::string text;
  std::optional<Color> expected;
};

TEST(ColorTextTest, ParsesSixAndEightDigitFormsOnly) {
  // Color fields run alpha, red, green, blue; six digits get alpha 255, while eight digits carry
  // alpha first. The "##12#34#56" case expects every '#' to be removed, wherever it is, before the
  // digits are counted. Only exactly 6 or 8 hex digits are accepted, so spaces, signs and an "0x"
  // prefix are rejected.
  const std::vector<ColorCase> cases = {
      {"#FF0000", Color{255, 255, 0, 0}},
      {"ff0000", Color{255, 255, 0, 0}},
      {"#0a0B0c", Color{255, 10, 11, 12}},
      {"#80112233", Color{0x80, 0x11, 0x22, 0x33}},
      {"00112233", Color{0x00, 0x11, 0x22, 0x33}},
      {"##12#34#56", Color{255, 0x12, 0x34, 0x56}},
      {"#F00", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"12345", std::nullopt},
      {"1234567", std::nullopt},
      {"123456789", std::nullopt},
      {"#GG0000", std::nullopt},
      {" 123456", std::nullopt},
      {"+12345", std::nullopt},
      {"0x123456", std::nullopt},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(parseColor(testCase.text), testCase.expected)
        << "colour text \"" << testCase.text << "\"";
  }
}

TEST(ColorTextTest, WritesUpperCaseRgbThatParsesBack) {
  Color color{255, 0x0a, 0xbc, 0xf0};
  // Output is "#RRGGBB" in upper case and leaves out alpha, which reads back as 255, matching this
  // colour.
  EXPECT_EQ(colorToText(color), "#0ABCF0");
  EXPECT_EQ(parseColor(colorToText(color)), color);
  // argb packs alpha into the top byte: 0x80, 1, 2, 3 gives 0x80010203.
  EXPECT_EQ(Color({0x80, 1, 2, 3}).argb(), 0x80010203u);
}

// Every field is moved off its default; the colour texts are stored as given, mixed case and eight
// digits included.
NodeStyle fullNodeStyle() {
  NodeStyle style;
  style.shape = NodeShape::parallelogram;
  style.color = "#112233";
  style.backgroundColor = "#aabbcc";
  style.borderColor = "80FFFFFF";
  style.borderDash = DashPattern::closeDots;
  style.borderWidth = 2.5;
  style.borderWidthLikeEdge = true;
  style.borderColorLikeEdge = true;
  style.borderDashLikeEdge = true;
  style.fontFamily = "DejaVu Sans";
  style.fontSize = 13.5;
  style.bold = true;
  style.italic = true;
  style.strikethrough = true;
  style.underline = true;
  style.textAlign = TextAlign::right;
  style.maxWidth = 300;
  style.minWidth = 40;
  style.uniformShape = true;
  style.vgapQuantity = 7;
  style.horizontalMargin = 4;
  style.verticalMargin = 3;
  style.iconSize = 18;
  return style;
}

TEST(NodeStyleTest, DefaultWritesOnlyTheAlwaysWrittenKeysInOrder) {
  ordered_json json = NodeStyle().toJson();
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The 11 non-optional fields are always written, in this fixed order; every optional field is
  // left out while absent.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"shape", "borderDash", "borderWidthLikeEdge",
                                      "borderColorLikeEdge", "borderDashLikeEdge", "bold", "italic",
                                      "strikethrough", "underline", "textAlign", "uniformShape"}));
  EXPECT_EQ(json["shape"], "fork");
  EXPECT_EQ(json["borderDash"], "solid");
  EXPECT_EQ(json["textAlign"], "left");
}

TEST(NodeStyleTest, FullStyleRoundTripsThroughObjectAndText) {
  NodeStyle style = fullNodeStyle();
  EXPECT_EQ(NodeStyle::fromJson(style.toJson()), style);
  EXPECT_EQ(NodeStyle::fromJsonText(style.toJsonText()), style);
  // A default style also survives the trip through text.
  EXPECT_EQ(NodeStyle::fromJsonText(NodeStyle().toJsonText()), NodeStyle());
  ordered_json written = style.toJson();
  EXPECT_EQ(written["shape"], "parallelogram");
  EXPECT_EQ(written["borderDash"], "closeDots");
  EXPECT_EQ(written["fontSize"], 13.5);
}

TEST(NodeStyleTest, ShapeAloneReadsWithEveryOtherFieldAtDefault) {
  NodeStyle style = NodeStyle::fromJsonText(R"({"shape":"hexagon"})");
  // Keys that are missing read as the default value of their field.
  EXPECT_EQ(style, NodeStyle().copyWith({.shape = NodeShape::hexagon}));
}

TEST(NodeStyleTest, UnknownEnumNamesAndNonTextEnumsFallBack) {
  NodeStyle style =
      NodeStyle::fromJsonText(R"({"shape":"triangle","borderDash":3,"textAlign":"Center"})");
  EXPECT_EQ(style.shape, NodeShape::fork);
  EXPECT_EQ(style.borderDash, DashPattern::solid);
  EXPECT_EQ(style.textAlign, TextAlign::left);
}

TEST(NodeStyleTest, IntegerRealsAndNullsAndUnknownKeys) {
  NodeStyle style = NodeStyle::fromJsonText(
      R"({"fontSize":12,"maxWidth":null,"bold":null,"color":null,"extra":[1]})");
  ASSERT_TRUE(style.fontSize.has_value());
  EXPECT_DOUBLE_EQ(*style.fontSize, 12.0);
  EXPECT_FALSE(style.maxWidth.has_value());
  EXPECT_FALSE(style.bold);
  EXPECT_FALSE(style.color.has_value());
}

TEST(NodeStyleTest, WrongJsonTypeAbortsTheWholeRead) {
  // Each text is a field of the wrong type, a root that is not an object, a truncated object or
  // empty text; every one must throw rather than return a partly filled style.
  const std::vector<std::string> texts = {
      R"({"fontSize":"12"})",
      R"({"fontSize":true})",
      R"({"color":5})",
      R"({"backgroundColor":{}})",
      R"({"fontFamily":["a"]})",
      R"({"bold":1})",
      R"({"uniformShape":"true"})",
      R"({"iconSize":[12]})",
      R"([])",
      R"("shape")",
      R"(3)",
      R"(null)",
      R"({"shape":"oval")",
      R"()",
  };
  for (const auto& text : texts) {
    EXPECT_THROW(NodeStyle::fromJsonText(text), JsonFormatException) << text;
  }
}

TEST(NodeStyleTest, ErrorNamesTheField) {
  try {
    // "oval" only falls back, so the exception here comes from fontSize, and its message must name
    // that key.
    NodeStyle::fromJson(json::parse(R"({"shape":"oval","fontSize":"big"})"));
    FAIL() << "expected an error";
  } catch (const JsonFormatException& error) {
    EXPECT_NE(std::string(error.what()).find("fontSize"), std::string::npos) << error.what();
  }
}

TEST(NodeStyleTest, CopyWithReplacesOnlyNamedFieldsAndCanClear) {
  NodeStyle style = fullNodeStyle();
  // std::nullopt clears the optional colour, and bold is set to false explicitly; the other fields
  // are kept.
  NodeStyle copy = style.copyWith({.color = std::nullopt, .bold = false, .iconSize = 24.0});
  EXPECT_FALSE(copy.color.has_value());
  EXPECT_FALSE(copy.bold);
  EXPECT_EQ(copy.iconSize, 24.0);
  NodeStyle restored =
      copy.copyWith({.color = std::string("#112233"), .bold = true, .iconSize = 18.0});
  EXPECT_EQ(restored, style);
  // An empty argument yields an unchanged copy.
  EXPECT_EQ(style.copyWith({}), style);
}

TEST(EdgeStyleTest, RoundTripDefaultsAndFallbacks) {
  EdgeStyle style{EdgeStyleType::sharp, "#00ff00", 3.0, DashPattern::dashed};
  EXPECT_EQ(EdgeStyle::fromJsonText(style.toJsonText()), style);
  EXPECT_EQ(EdgeStyle::fromJsonText("{}"), EdgeStyle());
  // A default EdgeStyle writes only its two enum keys; its colour and width are optional and left
  // out.
  EXPECT_EQ(EdgeStyle().toJson().dump(), R"({"style":"bezier","dash":"solid"})");
  // "Sharp" is in the wrong case and "wavy" is unknown, so each takes its field's default.
  EdgeStyle fallback = EdgeStyle::fromJsonText(R"({"style":"Sharp","dash":"wavy"})");
  EXPECT_EQ(fallback.style, EdgeStyleType::bezier);
  EXPECT_EQ(fallback.dash, DashPattern::solid);
  EXPECT_THROW(EdgeStyle::fromJsonText(R"({"width":"2"})"), JsonFormatException);
  EXPECT_EQ(style.copyWith({.width = std::nullopt}).width, std::nullopt);
}

TEST(CloudStyleTest, RoundTripDefaultsAndFallbacks) {
  CloudStyle style{"#ABCDEF", CloudShape::star};
  EXPECT_EQ(CloudStyle::fromJson(style.toJson()), style);
  // A default cloud writes only its shape, arc; the colour is left out while absent.
  EXPECT_EQ(CloudStyle().toJson().dump(), R"({"shape":"arc"})");
  EXPECT_EQ(CloudStyle::fromJsonText(R"({"shape":"blob"})").shape, CloudShape::arc);
  EXPECT_THROW(CloudStyle::fromJsonText(R"({"color":1})"), JsonFormatException);
}

TEST(ArrowLinkStyleTest, EmptyObjectReadsWithEndArrowOnly) {
  ArrowLinkStyle style = ArrowLinkStyle::fromJsonText("{}");
  // An empty object gives full opacity 255, no start arrow and the default end arrow.
  EXPECT_EQ(style.transparency, 255);
  EXPECT_EQ(style.startArrow, ArrowType::none);
  EXPECT_EQ(style.endArrow, ArrowType::defaultArrow);
  EXPECT_EQ(style, ArrowLinkStyle());
}

TEST(ArrowLinkStyleTest, UnknownArrowNamesFallBackPerEnd) {
  // Each end falls back to its own default: none for the start and defaultArrow for the end.
  ArrowLinkStyle style =
      ArrowLinkStyle::fromJsonText(R"({"startArrow":"DEFAULT","endArrow":"triangle"})");
  EXPECT_EQ(style.startArrow, ArrowType::none);
  EXPECT_EQ(style.endArrow, ArrowType::defaultArrow);
  style = ArrowLinkStyle::fromJsonText(R"({"startArrow":"circle","endArrow":"none"})");
  EXPECT_EQ(style.startArrow, ArrowType::circle);
  EXPECT_EQ(style.endArrow, ArrowType::none);
}

TEST(ArrowLinkStyleTest, TransparencyMustBeAnInteger) {
  EXPECT_EQ(ArrowLinkStyle::fromJsonText(R"({"transparency":80})").transparency, 80);
  EXPECT_EQ(ArrowLinkStyle::fromJsonText(R"({"transparency":null})").transparency, 255);
  // transparency must be a JSON integer: 80.0 is rejected even though it equals 80, while null
  // counts as absent and gives 255.
  EXPECT_THROW(ArrowLinkStyle::fromJsonText(R"({"transparency":80.0})"), JsonFormatException);
  EXPECT_THROW(ArrowLinkStyle::fromJsonText(R"({"transparency":"80"})"), JsonFormatException);
  EXPECT_THROW(ArrowLinkStyle::fromJsonText(R"({"transparency":true})"), JsonFormatException);
}

TEST(ArrowLinkStyleTest, FullRoundTrip) {
  ArrowLinkStyle style;
  style.shape = ArrowLinkShape::linearPath;
  style.color = "#102030";
  style.width = 1.5;
  style.transparency = 128;
  style.dash = DashPattern::dotted;
  style.startArrow = ArrowType::square;
  style.endArrow = ArrowType::circle;
  style.labelFontSize = 9;
  style.labelFontFamily = "Serif";
  EXPECT_EQ(ArrowLinkStyle::fromJsonText(style.toJsonText()), style);
  // Besides the enums, the default output always writes transparency; colour, width and the label
  // font are left out while absent.
  EXPECT_EQ(ArrowLinkStyle().toJson().dump(),
            R"({"shape":"cubicCurve","transparency":255,"dash":"solid",)"
            R"("startArrow":"none","endArrow":"defaultArrow"})");
}

}  // namespace
}  // namespace peltrix::models
