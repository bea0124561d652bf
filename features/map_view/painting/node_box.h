// What a node box holds and where each piece sits: the title, the icon row
// above it, the note/link/AI badges beside it, the tag chips and the detail
// preview line below. Text is measured through an interface so the geometry
// stays headless; the canvas measures with Pango.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/mindmap_node.h"
#include "features/map_view/painting/geometry.h"
#include "features/map_view/painting/icon_glyphs.h"
#include "features/map_view/painting/node_style.h"

namespace peltrix::painting {

enum class Badge { note, link, ai };

// The content of a node box, from the node alone.
struct NodeContent {
  // The node's text, or "(untitled)" when it is empty.
  std::string title;
  // The first five icons.
  std::vector<IconGlyph> icons;
  // In drawing order: note, link, AI.
  std::vector<Badge> badges;
  // The first three tags, then "+" and the number of the others if any.
  std::vector<std::string> chips;
  // The detail as one line of plain text; empty: no detail line.
  std::string detail;
  bool operator==(const NodeContent&) const = default;
};

inline constexpr std::string_view kUntitled = "(untitled)";
inline constexpr std::size_t kMaxIcons = 5;
inline constexpr std::size_t kMaxChips = 3;

NodeContent nodeContent(const models::MindMapNode& node, bool hasAiContributions);

// Text as the measurer lays it out.
struct TextSpec {
  double fontSize = 13;
  bool bold = false;
  bool italic = false;
  std::string family;
  models::TextAlign align = models::TextAlign::left;
  // Wrap width; text longer than that wraps at word boundaries.
  double wrapWidth = 0;
  // 0: every line; otherwise at most that many, the last ending in "…".
  int maxLines = 0;
};

struct TextExtent {
  double width = 0;
  double height = 0;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual TextExtent measure(std::string_view text, const TextSpec& textStyle) = 0;
};

// Sizes of the fixed pieces.
inline constexpr double kBadgeSize = 12;
inline constexpr double kFirstBadgeGap = 4;
inline constexpr double kBadgeGap = 2;
inline constexpr double kIconGap = 2;
inline constexpr double kIconRowGap = 2;
inline constexpr double kTagsGap = 3;
inline constexpr double kChipSpacing = 3;
inline constexpr double kChipRunSpacing = 2;
inline constexpr double kChipFontSize = 9;
inline constexpr double kChipPaddingX = 4;
inline constexpr double kChipPaddingY = 1;
inline constexpr double kChipRadius = 8;
inline constexpr double kDetailGap = 2;
inline constexpr int kDetailMaxLines = 2;

// Every piece's rectangle relative to the box's top-left corner.
struct NodeBoxLayout {
  Size size;
  Rect title;
  TextSpec titleSpec;
  std::vector<Rect> icons;
  // Parallel to NodeContent::badges.
  std::vector<Rect> badges;
  std::vector<Rect> chips;
  TextSpec chipSpec;
  std::optional<Rect> detail;
  TextSpec detailSpec;
};

NodeBoxLayout layoutNodeBox(const NodeContent& content, const ResolvedNodeStyle& style,
                            TextMeasurer& measurer);

// An upper bound of the box size from the node and its style alone, without
// measuring any text (for culling before a node is measured); none when the
// box has no bound (a title shown with every line).
std::optional<Size> maxBoxSize(const models::MindMapNode& node, const ResolvedNodeStyle& style);

// Text specs of the three kinds of text of a box.
TextSpec titleSpec(const ResolvedNodeStyle& style, double wrapWidth);
TextSpec detailSpec(const ResolvedNodeStyle& style, double wrapWidth);
TextSpec chipSpec();

}  // namespace peltrix::painting
