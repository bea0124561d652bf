// How one node looks on the canvas: its style fields resolved against the
// theme and its state (selected, root, pending AI change, drop target, search
// match), in the order the rules give them precedence.
#pragma once

#include <optional>
#include <string>

#include "core/models/mindmap_node.h"
#include "core/theme/color_scheme.h"
#include "features/map_view/painting/colors.h"

namespace peltrix::painting {

// Fixed colours of the search and AI states.
inline constexpr Argb kCurrentResultAmber = 0xFFFFB300u;
inline constexpr Argb kMatchAmber = 0xFFFFC107u;
inline constexpr Argb kAiViolet = 0xFF7C4DFFu;

struct NodeFlags {
  bool selected = false;
  bool root = false;
  bool pending = false;
  bool dropTarget = false;
  bool searchMatch = false;
  bool currentResult = false;
  bool operator==(const NodeFlags&) const = default;
};

// A soft shadow around the box: the box grown by `spread`, blurred by `blur`.
struct Glow {
  Argb color = 0;
  double spread = 0;
  double blur = 0;
  bool operator==(const Glow&) const = default;
};

enum class BoxShape {
  // A rectangle with `cornerRadius` (clamped to half the shorter side).
  roundedRect,
  // A circle centred in the box, its diameter the box's shorter side.
  circle,
};

struct ResolvedNodeStyle {
  Argb background = 0;
  Argb text = 0;
  Argb border = 0;
  double borderWidth = 1;
  double fontSize = 13;
  bool bold = false;
  bool italic = false;
  // Empty: the platform's default family.
  std::string fontFamily;
  models::TextAlign align = models::TextAlign::left;
  double maxWidth = 200;
  double minWidth = 40;
  double minHeight = 28;
  double paddingX = 12;
  double paddingY = 6;
  BoxShape shape = BoxShape::roundedRect;
  double cornerRadius = 6;
  std::optional<Glow> glow;
  std::optional<Argb> cloud;
  // The detail preview line and the icons row.
  double detailFontSize = 11;
  double iconSize = 13;
  // The root shows every line of its title; other nodes at most this many.
  int maxTitleLines = 4;

  bool operator==(const ResolvedNodeStyle&) const = default;
};

inline constexpr double kDefaultMaxWidth = 200;
inline constexpr double kRootMinMaxWidth = 320;
inline constexpr double kRootFontSize = 15;
inline constexpr double kNodeFontSize = 13;

ResolvedNodeStyle resolveNodeStyle(const models::MindMapNode& node, const NodeFlags& flags,
                                   const theme::ColorScheme& scheme);

// The pieces of the style that decide the box's size and text layout (no
// colours, no state), so that size caches survive selection and theme changes.
struct NodeMetricsKey {
  double fontSize = 13;
  bool bold = false;
  bool italic = false;
  std::string fontFamily;
  models::TextAlign align = models::TextAlign::left;
  double maxWidth = 200;
  double paddingX = 12;
  double paddingY = 6;
  int maxTitleLines = 4;
  bool operator==(const NodeMetricsKey&) const = default;
};
NodeMetricsKey metricsKey(const ResolvedNodeStyle& style);

}  // namespace peltrix::painting
