// Enumerations of the map model and styles, with their stored value names.
// Values are exchanged by name (case-sensitive); an unknown name reads as the
// enumeration's fallback.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace peltrix::models {

enum class SourceFormat { freeplane, xmind, native };
enum class NodeType { normal, callout, summary, floating };
enum class PositionSide { topOrLeft, bottomOrRight };
enum class MessageRole { system, user, assistant };

enum class NodeShape { fork, oval, bubble, roundRect, diamond, parallelogram, hexagon, callout };
enum class DashPattern { solid, dashed, dotted, closeDots };
enum class TextAlign { left, center, right };
enum class EdgeStyleType { linear, bezier, sharp, hidden };
enum class ArrowLinkShape { cubicCurve, straight, linearPath };
enum class ArrowType { none, defaultArrow, circle, square };
enum class CloudShape { arc, roundRect, rect, star };

// Value names in declaration order, and the value an unknown name reads as.
template <typename E>
struct EnumInfo;

template <>
struct EnumInfo<SourceFormat> {
  static constexpr std::array<std::string_view, 3> names{"freeplane", "xmind", "native"};
  static constexpr SourceFormat fallback = SourceFormat::native;
};
template <>
struct EnumInfo<NodeType> {
  static constexpr std::array<std::string_view, 4> names{"normal", "callout", "summary",
                                                         "floating"};
  static constexpr NodeType fallback = NodeType::normal;
};
template <>
struct EnumInfo<PositionSide> {
  static constexpr std::array<std::string_view, 2> names{"topOrLeft", "bottomOrRight"};
  static constexpr PositionSide fallback = PositionSide::bottomOrRight;
};
template <>
struct EnumInfo<MessageRole> {
  static constexpr std::array<std::string_view, 3> names{"system", "user", "assistant"};
  static constexpr MessageRole fallback = MessageRole::user;
};
template <>
struct EnumInfo<NodeShape> {
  static constexpr std::array<std::string_view, 8> names{
      "fork", "oval", "bubble", "roundRect", "diamond", "parallelogram", "hexagon", "callout"};
  static constexpr NodeShape fallback = NodeShape::fork;
};
template <>
struct EnumInfo<DashPattern> {
  static constexpr std::array<std::string_view, 4> names{"solid", "dashed", "dotted", "closeDots"};
  static constexpr DashPattern fallback = DashPattern::solid;
};
template <>
struct EnumInfo<TextAlign> {
  static constexpr std::array<std::string_view, 3> names{"left", "center", "right"};
  static constexpr TextAlign fallback = TextAlign::left;
};
template <>
struct EnumInfo<EdgeStyleType> {
  static constexpr std::array<std::string_view, 4> names{"linear", "bezier", "sharp", "hidden"};
  static constexpr EdgeStyleType fallback = EdgeStyleType::bezier;
};
template <>
struct EnumInfo<ArrowLinkShape> {
  static constexpr std::array<std::string_view, 3> names{"cubicCurve", "straight", "linearPath"};
  static constexpr ArrowLinkShape fallback = ArrowLinkShape::cubicCurve;
};
// The fallback depends on the end of the link: `none` at the start (the
// default here), `defaultArrow` at the end (pass it explicitly).
template <>
struct EnumInfo<ArrowType> {
  static constexpr std::array<std::string_view, 4> names{"none", "defaultArrow", "circle",
                                                         "square"};
  static constexpr ArrowType fallback = ArrowType::none;
};
template <>
struct EnumInfo<CloudShape> {
  static constexpr std::array<std::string_view, 4> names{"arc", "roundRect", "rect", "star"};
  static constexpr CloudShape fallback = CloudShape::arc;
};

template <typename E>
concept NamedEnum = requires {
  EnumInfo<E>::names;
};

template <NamedEnum E>
constexpr std::string_view toName(E value) {
  return EnumInfo<E>::names[static_cast<std::size_t>(value)];
}

// The value whose name equals `name` exactly, or none.
template <NamedEnum E>
constexpr std::optional<E> tryFromName(std::string_view name) {
  const auto& names = EnumInfo<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The value whose name equals `name` exactly, else `fallback`.
template <NamedEnum E>
constexpr E fromName(std::string_view name, E fallback = EnumInfo<E>::fallback) {
  return tryFromName<E>(name).value_or(fallback);
}

}  // namespace peltrix::models
