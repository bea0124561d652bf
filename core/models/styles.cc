/*
 * Parses and prints colour texts and converts the four style types to and from JSON, with changed
 * copies of each. Reading goes through one template reader per style, shared by the plain-JSON,
 * ordered-JSON and JSON-text entry points; the text entry points run parseText first, so malformed
 * text, a non-object and a field of the wrong type all surface as JsonFormatException. Writers
 * always emit enumeration names and flags and emit optional fields only when set, through
 * putIfSet, which mirrors the readers' treatment of missing keys.
 */
#include "core/models/styles.h"

#include <algorithm>

#include "core/models/json_fields.h"

namespace peltrix::models {

using namespace json_fields;

namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character, which parseColor
// treats as invalid.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr const char* kNodeStyle = "NodeStyle";
constexpr const char* kEdgeStyle = "EdgeStyle";
constexpr const char* kCloudStyle = "CloudStyle";
constexpr const char* kArrowLinkStyle = "ArrowLinkStyle";

// Writes nothing for none, so the key is absent rather than null; the readers treat both the same
// way.
template <typename T>
void putIfSet(nlohmann::ordered_json& json, const char* key, const std::optional<T>& value) {
  if (value) json[key] = *value;
}

template <typename J>
NodeStyle readNodeStyle(const J& json) {
  // Only the enumerations are lenient: every optional colour, size and margin must hold its JSON
  // type when present, and each flag defaults to false. Colours are kept as stored text;
  // parseColor is not applied here.
  requireObject(json, kNodeStyle);
  NodeStyle style;
  style.shape = readEnum<NodeShape>(json, "shape");
  style.color = readOptionalText(json, "color", kNodeStyle);
  style.backgroundColor = readOptionalText(json, "backgroundColor", kNodeStyle);
  style.borderColor = readOptionalText(json, "borderColor", kNodeStyle);
  style.borderDash = readEnum<DashPattern>(json, "borderDash");
  style.borderWidth = readOptionalReal(json, "borderWidth", kNodeStyle);
  style.borderWidthLikeEdge = readBool(json, "borderWidthLikeEdge", kNodeStyle);
  style.borderColorLikeEdge = readBool(json, "borderColorLikeEdge", kNodeStyle);
  style.borderDashLikeEdge = readBool(json, "borderDashLikeEdge", kNodeStyle);
  style.fontFamily = readOptionalText(json, "fontFamily", kNodeStyle);
  style.fontSize = readOptionalReal(json, "fontSize", kNodeStyle);
  style.bold = readBool(json, "bold", kNodeStyle);
  style.italic = readBool(json, "italic", kNodeStyle);
  style.strikethrough = readBool(json, "strikethrough", kNodeStyle);
  style.underline = readBool(json, "underline", kNodeStyle);
  style.textAlign = readEnum<TextAlign>(json, "textAlign");
  style.maxWidth = readOptionalReal(json, "maxWidth", kNodeStyle);
  style.minWidth = readOptionalReal(json, "minWidth", kNodeStyle);
  style.uniformShape = readBool(json, "uniformShape", kNodeStyle);
  style.vgapQuantity = readOptionalReal(json, "vgapQuantity", kNodeStyle);
  style.horizontalMargin = readOptionalReal(json, "horizontalMargin", kNodeStyle);
  style.verticalMargin = readOptionalReal(json, "verticalMargin", kNodeStyle);
  style.iconSize = readOptionalReal(json, "iconSize", kNodeStyle);
  return style;
}

template <typename J>
EdgeStyle readEdgeStyle(const J& json) {
  requireObject(json, kEdgeStyle);
  EdgeStyle style;
  // Both enumerations fall back on their registered defaults; colour and width stay none when
  // absent or null.
  style.style = readEnum<EdgeStyleType>(json, "style");
  style.color = readOptionalText(json, "color", kEdgeStyle);
  style.width = readOptionalReal(json, "width", kEdgeStyle);
  style.dash = readEnum<DashPattern>(json, "dash");
  return style;
}

template <typename J>
CloudStyle readCloudStyle(const J& json) {
  // A cloud needs only an object: colour is optional and the shape falls back when missing or
  // unknown.
  requireObject(json, kCloudStyle);
  CloudStyle style;
  style.color = readOptionalText(json, "color", kCloudStyle);
  style.shape = readEnum<CloudShape>(json, "shape");
  return style;
}

template <typename J>
ArrowLinkStyle readArrowLinkStyle(const J& json) {
  // Transparency is read as an integer, 255 when missing or null, then clamped: 300 becomes 255
  // and -20 becomes 0, while a fractional value such as 0.5 still throws as not an integer.
  requireObject(json, kArrowLinkStyle);
  ArrowLinkStyle style;
  style.shape = readEnum<ArrowLinkShape>(json, "shape");
  style.color = readOptionalText(json, "color", kArrowLinkStyle);
  style.width = readOptionalReal(json, "width", kArrowLinkStyle);
  // Values outside the alpha range cannot be drawn; keep them in range so
  // painters can use the value as it is.
  style.transparency = static_cast<int>(
      std::clamp(readInteger(json, "transparency", kArrowLinkStyle, 255), 0LL, 255LL));
  style.dash = readEnum<DashPattern>(json, "dash");
  // The two arrow ends have different fallbacks: a missing or unknown start gives no arrow, a
  // missing or unknown end gives the default arrow.
  style.startArrow = readEnum<ArrowType>(json, "startArrow", ArrowType::none);
  style.endArrow = readEnum<ArrowType>(json, "endArrow", ArrowType::defaultArrow);
  style.labelFontSize = readOptionalReal(json, "labelFontSize", kArrowLinkStyle);
  style.labelFontFamily = readOptionalText(json, "labelFontFamily", kArrowLinkStyle);
  return style;
}

}  // namespace

std::optional<Color> parseColor(std::string_view text) {
  // Up to eight digit values are collected; a '#' is skipped wherever it appears, and the count is
  // checked before each write, so text with more than eight digits returns none without writing
  // past the eighth slot.
  std::uint8_t digits[8];
  std::size_t count = 0;
  for (char c : text) {
    if (c == '#') continue;
    int value = hexValue(c);
    if (value < 0 || count == 8) return std::nullopt;
    digits[count++] = static_cast<std::uint8_t>(value);
  }
  // Combines two adjacent digit values into one byte: F then 0 give 15 * 16 + 0 = 240.
  auto byteAt = [&](std::size_t i) {
    return static_cast<std::uint8_t>(digits[i] * 16 + digits[i + 1]);
  };
  // Six digits fill the last three members and set the first to 255; eight digits supply all four.
  // #FF8000 gives 255, 255, 128, 0. Any other count, including empty text or three-digit
  // shorthand, gives none.
  if (count == 6) return Color{255, byteAt(0), byteAt(2), byteAt(4)};
  if (count == 8) return Color{byteAt(0), byteAt(2), byteAt(4), byteAt(6)};
  return std::nullopt;
}

std::string colorToText(Color color) {
  // Only red, green and blue are written, each as two uppercase digits: 128 gives 8 then 0. The
  // text is always # plus six digits, and any other member of Color is not written.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "#";
  for (std::uint8_t channel : {color.red, color.green, color.blue}) {
    text += kDigits[channel >> 4];
    text += kDigits[channel & 0x0F];
  }
  return text;
}

// --- NodeStyle ---

nlohmann::ordered_json NodeStyle::toJson() const {
  // Keys follow the reader's order; the shape, border dash and text alignment names and all flags
  // are always present, optional numbers and texts only when set.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["shape"] = toName(shape);
  putIfSet(json, "color", color);
  putIfSet(json, "backgroundColor", backgroundColor);
  putIfSet(json, "borderColor", borderColor);
  json["borderDash"] = toName(borderDash);
  putIfSet(json, "borderWidth", borderWidth);
  json["borderWidthLikeEdge"] = borderWidthLikeEdge;
  json["borderColorLikeEdge"] = borderColorLikeEdge;
  json["borderDashLikeEdge"] = borderDashLikeEdge;
  putIfSet(json, "fontFamily", fontFamily);
  putIfSet(json, "fontSize", fontSize);
  json["bold"] = bold;
  json["italic"] = italic;
  json["strikethrough"] = strikethrough;
  json["underline"] = underline;
  json["textAlign"] = toName(textAlign);
  putIfSet(json, "maxWidth", maxWidth);
  putIfSet(json, "minWidth", minWidth);
  json["uniformShape"] = uniformShape;
  putIfSet(json, "vgapQuantity", vgapQuantity);
  putIfSet(json, "horizontalMargin", horizontalMargin);
  putIfSet(json, "verticalMargin", verticalMargin);
  putIfSet(json, "iconSize", iconSize);
  return json;
}

// Compact single-line text of toJson, which fromJsonText reads back.
std::string NodeStyle::toJsonText() const {
  return toJson().dump();
}

NodeStyle NodeStyle::fromJson(const nlohmann::json& json) {
  return readNodeStyle(json);
}
NodeStyle NodeStyle::fromJson(const nlohmann::ordered_json& json) {
  return readNodeStyle(json);
}
// parseText yields plain JSON, so this uses the same reader as fromJson; text that parses to
// something other than an object fails in requireObject.
NodeStyle NodeStyle::fromJsonText(std::string_view text) {
  return readNodeStyle(parseText(text, kNodeStyle));
}

// Starts from a copy and passes each field to its matching Change in declaration order; this style
// is not modified.
NodeStyle NodeStyle::copyWith(const NodeStyleChanges& changes) const {
  NodeStyle copy = *this;
  changes.shape.applyTo(copy.shape);
  changes.color.applyTo(copy.color);
  changes.backgroundColor.applyTo(copy.backgroundColor);
  changes.borderColor.applyTo(copy.borderColor);
  changes.borderDash.applyTo(copy.borderDash);
  changes.borderWidth.applyTo(copy.borderWidth);
  changes.borderWidthLikeEdge.applyTo(copy.borderWidthLikeEdge);
  changes.borderColorLikeEdge.applyTo(copy.borderColorLikeEdge);
  changes.borderDashLikeEdge.applyTo(copy.borderDashLikeEdge);
  changes.fontFamily.applyTo(copy.fontFamily);
  changes.fontSize.applyTo(copy.fontSize);
  changes.bold.applyTo(copy.bold);
  changes.italic.applyTo(copy.italic);
  changes.strikethrough.applyTo(copy.strikethrough);
  changes.underline.applyTo(copy.underline);
  changes.textAlign.applyTo(copy.textAlign);
  changes.maxWidth.applyTo(copy.maxWidth);
  changes.minWidth.applyTo(copy.minWidth);
  changes.uniformShape.applyTo(copy.uniformShape);
  changes.vgapQuantity.applyTo(copy.vgapQuantity);
  changes.horizontalMargin.applyTo(copy.horizontalMargin);
  changes.verticalMargin.applyTo(copy.verticalMargin);
  changes.iconSize.applyTo(copy.iconSize);
  return copy;
}

// --- EdgeStyle ---

nlohmann::ordered_json EdgeStyle::toJson() const {
  // style and dash are always written as names; colour and width only when set.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["style"] = toName(style);
  putIfSet(json, "color", color);
  putIfSet(json, "width", width);
  json["dash"] = toName(dash);
  return json;
}

std::string EdgeStyle::toJsonText() const {
  return toJson().dump();
}

EdgeStyle EdgeStyle::fromJson(const nlohmann::json& json) {
  return readEdgeStyle(json);
}
EdgeStyle EdgeStyle::fromJson(const nlohmann::ordered_json& json) {
  return readEdgeStyle(json);
}
EdgeStyle EdgeStyle::fromJsonText(std::string_view text) {
  // Malformed text and valid text of the wrong shape both end as JsonFormatException, naming
  // EdgeStyle.
  return readEdgeStyle(parseText(text, kEdgeStyle));
}

// Same pattern as the other copyWith methods: a copy is changed field by field and returned.
EdgeStyle EdgeStyle::copyWith(const EdgeStyleChanges& changes) const {
  EdgeStyle copy = *this;
  changes.style.applyTo(copy.style);
  changes.color.applyTo(copy.color);
  changes.width.applyTo(copy.width);
  changes.dash.applyTo(copy.dash);
  return copy;
}

// --- CloudStyle ---

nlohmann::ordered_json CloudStyle::toJson() const {
  // The colour is written only when set; the shape name is always written.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  putIfSet(json, "color", color);
  json["shape"] = toName(shape);
  return json;
}

std::string CloudStyle::toJsonText() const {
  return toJson().dump();
}

CloudStyle CloudStyle::fromJson(const nlohmann::json& json) {
  return readCloudStyle(json);
}
CloudStyle CloudStyle::fromJson(const nlohmann::ordered_json& json) {
  return readCloudStyle(json);
}
CloudStyle CloudStyle::fromJsonText(std::string_view text) {
  // Parses the text first, then applies the same rules as fromJson.
  return readCloudStyle(parseText(text, kCloudStyle));
}

CloudStyle CloudStyle::copyWith(const CloudStyleChanges& changes) const {
  CloudStyle copy = *this;
  changes.color.applyTo(copy.color);
  changes.shape.applyTo(copy.shape);
  return copy;
}

// --- ArrowLinkStyle ---

nlohmann::ordered_json ArrowLinkStyle::toJson() const {
  // transparency is written as stored, while fromJson clamps what it reads to 0 to 255; both arrow
  // ends are always written by name, so their differing fallbacks only matter for input that lacks
  // them.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["shape"] = toName(shape);
  putIfSet(json, "color", color);
  putIfSet(json, "width", width);
  json["transparency"] = transparency;
  json["dash"] = toName(dash);
  json["startArrow"] = toName(startArrow);
  json["endArrow"] = toName(endArrow);
  putIfSet(json, "labelFontSize", labelFontSize);
  putIfSet(json, "labelFontFamily", labelFontFamily);
  return json;
}

std::string ArrowLinkStyle::toJsonText() const {
  return toJson().dump();
}

ArrowLinkStyle ArrowLinkStyle::fromJson(const nlohmann::json& json) {
  return readArrowLinkStyle(json);
}
ArrowLinkStyle ArrowLinkStyle::fromJson(const nlohmann::ordered_json& json) {
  return readArrowLinkStyle(json);
}
ArrowLinkStyle ArrowLinkStyle::fromJsonText(std::string_view text) {
  // Parses the text first; the resulting plain JSON goes through the same reader, including the
  // transparency clamp.
  return readArrowLinkStyle(parseText(text, kArrowLinkStyle));
}

ArrowLinkStyle ArrowLinkStyle::copyWith(const ArrowLinkStyleChanges& changes) const {
  // A copy is changed field by field, transparency included without any clamp; this style is not
  // modified.
  ArrowLinkStyle copy = *this;
  changes.shape.applyTo(copy.shape);
  changes.color.applyTo(copy.color);
  changes.width.applyTo(copy.width);
  changes.transparency.applyTo(copy.transparency);
  changes.dash.applyTo(copy.dash);
  changes.startArrow.applyTo(copy.startArrow);
  changes.endArrow.applyTo(copy.endArrow);
  changes.labelFontSize.applyTo(copy.labelFontSize);
  changes.labelFontFamily.applyTo(copy.labelFontFamily);
  return copy;
}

}  // namespace peltrix::models
