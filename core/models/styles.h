// The visual styles of a map: node frames and text, parent connectors, clouds
// and free arrow links. Each style is an immutable value with a JSON object
// form, which is how styles are stored and how importers produce them.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/change.h"
#include "core/models/enums.h"

namespace peltrix::models {

// A colour parsed from a colour text.
struct Color {
  std::uint8_t alpha = 255;
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  std::uint32_t argb() const {
    return (std::uint32_t{alpha} << 24) | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) |
           std::uint32_t{blue};
  }
  bool operator==(const Color&) const = default;
};

// Colour text: every "#" is removed, then 6 hexadecimal digits are RRGGBB
// (opaque) and 8 are AARRGGBB. Anything else is no colour, so the caller's
// default applies.
std::optional<Color> parseColor(std::string_view text);

// "#RRGGBB" in upper case, the form the style editor writes (alpha dropped).
std::string colorToText(Color color);

struct NodeStyleChanges;

struct NodeStyle {
  NodeShape shape = NodeShape::fork;
  std::optional<std::string> color;
  std::optional<std::string> backgroundColor;
  std::optional<std::string> borderColor;
  DashPattern borderDash = DashPattern::solid;
  std::optional<double> borderWidth;
  bool borderWidthLikeEdge = false;
  bool borderColorLikeEdge = false;
  bool borderDashLikeEdge = false;
  std::optional<std::string> fontFamily;
  std::optional<double> fontSize;
  bool bold = false;
  bool italic = false;
  bool strikethrough = false;
  bool underline = false;
  TextAlign textAlign = TextAlign::left;
  std::optional<double> maxWidth;
  std::optional<double> minWidth;
  bool uniformShape = false;
  std::optional<double> vgapQuantity;
  std::optional<double> horizontalMargin;
  std::optional<double> verticalMargin;
  std::optional<double> iconSize;

  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;
  // Throws JsonFormatException for a non-object or a field of the wrong type.
  static NodeStyle fromJson(const nlohmann::json& json);
  static NodeStyle fromJson(const nlohmann::ordered_json& json);
  // Also throws JsonFormatException when the text is not valid JSON.
  static NodeStyle fromJsonText(std::string_view text);

  NodeStyle copyWith(const NodeStyleChanges& changes) const;
  bool operator==(const NodeStyle&) const = default;
};

struct NodeStyleChanges {
  Change<NodeShape> shape{};
  Change<std::optional<std::string>> color{};
  Change<std::optional<std::string>> backgroundColor{};
  Change<std::optional<std::string>> borderColor{};
  Change<DashPattern> borderDash{};
  Change<std::optional<double>> borderWidth{};
  Change<bool> borderWidthLikeEdge{};
  Change<bool> borderColorLikeEdge{};
  Change<bool> borderDashLikeEdge{};
  Change<std::optional<std::string>> fontFamily{};
  Change<std::optional<double>> fontSize{};
  Change<bool> bold{};
  Change<bool> italic{};
  Change<bool> strikethrough{};
  Change<bool> underline{};
  Change<TextAlign> textAlign{};
  Change<std::optional<double>> maxWidth{};
  Change<std::optional<double>> minWidth{};
  Change<bool> uniformShape{};
  Change<std::optional<double>> vgapQuantity{};
  Change<std::optional<double>> horizontalMargin{};
  Change<std::optional<double>> verticalMargin{};
  Change<std::optional<double>> iconSize{};
};

struct EdgeStyleChanges;

// The connector from a node's parent to the node.
struct EdgeStyle {
  EdgeStyleType style = EdgeStyleType::bezier;
  std::optional<std::string> color;
  std::optional<double> width;
  DashPattern dash = DashPattern::solid;

  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;
  static EdgeStyle fromJson(const nlohmann::json& json);
  static EdgeStyle fromJson(const nlohmann::ordered_json& json);
  static EdgeStyle fromJsonText(std::string_view text);

  EdgeStyle copyWith(const EdgeStyleChanges& changes) const;
  bool operator==(const EdgeStyle&) const = default;
};

struct EdgeStyleChanges {
  Change<EdgeStyleType> style{};
  Change<std::optional<std::string>> color{};
  Change<std::optional<double>> width{};
  Change<DashPattern> dash{};
};

struct CloudStyleChanges;

// A cloud outline drawn around a node.
struct CloudStyle {
  std::optional<std::string> color;
  CloudShape shape = CloudShape::arc;

  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;
  static CloudStyle fromJson(const nlohmann::json& json);
  static CloudStyle fromJson(const nlohmann::ordered_json& json);
  static CloudStyle fromJsonText(std::string_view text);

  CloudStyle copyWith(const CloudStyleChanges& changes) const;
  bool operator==(const CloudStyle&) const = default;
};

struct CloudStyleChanges {
  Change<std::optional<std::string>> color{};
  Change<CloudShape> shape{};
};

struct ArrowLinkStyleChanges;

// Line and arrowheads of a free arrow link between two nodes.
struct ArrowLinkStyle {
  ArrowLinkShape shape = ArrowLinkShape::cubicCurve;
  std::optional<std::string> color;
  std::optional<double> width;
  // 0..255, 255 is opaque.
  int transparency = 255;
  DashPattern dash = DashPattern::solid;
  ArrowType startArrow = ArrowType::none;
  ArrowType endArrow = ArrowType::defaultArrow;
  std::optional<double> labelFontSize;
  std::optional<std::string> labelFontFamily;

  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;
  static ArrowLinkStyle fromJson(const nlohmann::json& json);
  static ArrowLinkStyle fromJson(const nlohmann::ordered_json& json);
  static ArrowLinkStyle fromJsonText(std::string_view text);

  ArrowLinkStyle copyWith(const ArrowLinkStyleChanges& changes) const;
  bool operator==(const ArrowLinkStyle&) const = default;
};

struct ArrowLinkStyleChanges {
  Change<ArrowLinkShape> shape{};
  Change<std::optional<std::string>> color{};
  Change<std::optional<double>> width{};
  Change<int> transparency{};
  Change<DashPattern> dash{};
  Change<ArrowType> startArrow{};
  Change<ArrowType> endArrow{};
  Change<std::optional<double>> labelFontSize{};
  Change<std::optional<std::string>> labelFontFamily{};
};

}  // namespace peltrix::models
