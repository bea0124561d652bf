// Automatic two-sided tree layout of one sheet: where the canvas draws each
// node's centre, and on which side of the root the root's children stand.
// Pure and stateless; heights are estimated from content, never measured.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/models/mindmap_node.h"

namespace peltrix::layout {

struct Offset {
  double x = 0;
  double y = 0;
  bool operator==(const Offset&) const = default;
};

struct LayoutSize {
  double width = 0;
  double height = 0;
  bool operator==(const LayoutSize&) const = default;
};

// Centre point of every placed node in canvas coordinates, and the extent of
// the canvas holding them plus the margin. A node missing from `positions` is
// not drawn (hidden under a collapsed node, or unreachable from the root).
struct LayoutResult {
  std::unordered_map<std::string, Offset> positions;
  LayoutSize size;
};

class TreeLayout {
 public:
  // Root centre before the final shift; also the reference x for the side test.
  static constexpr double kRootCentre = 3000;
  static constexpr double kLevelStep = 220;
  static constexpr double kSiblingGap = 18;
  static constexpr double kDefaultNodeHeight = 44;
  static constexpr int kCharsPerLine = 26;
  static constexpr double kLineHeight = 16;
  static constexpr double kBaseAllowance = 20;
  static constexpr double kDetailAllowance = 32;
  static constexpr double kTagsAllowance = 18;
  static constexpr double kIconsAllowance = 14;
  static constexpr int kMaxLines = 12;
  static constexpr double kFloatingColumnOffset = 440;
  static constexpr double kFloatingRowFactor = 3;
  static constexpr double kCanvasMargin = 140;
  static constexpr LayoutSize kEmptySize{800, 600};

  TreeLayout() = delete;

  // `nodes` in the sheet's order (sibling order follows it); `rootNodeId`
  // falls back to the first node when it names none. A collapsed node takes
  // only its own height among its siblings, as folding is there to make the
  // map compact; nothing below it is placed. Linear in the number of nodes;
  // deep trees and parent cycles in damaged data are handled without
  // recursion and without looping.
  static LayoutResult compute(const std::vector<models::MindMapNode>& nodes,
                              const std::optional<std::string>& rootNodeId);
  // The same over the nodes where they stand, so a caller holding the map
  // need not copy a sheet's nodes for each layout.
  using NodeRefs = std::span<const models::MindMapNode* const>;
  static LayoutResult computeOver(NodeRefs nodes, const std::optional<std::string>& rootNodeId);

  // Spreads the root's children over both sides when they all stand on one
  // side: the first half (rounded up) goes right, the rest left. Returns the
  // list unchanged when there is nothing to spread.
  static std::vector<models::MindMapNode> balanceRootChildren(
      const std::vector<models::MindMapNode>& nodes, const std::optional<std::string>& rootNodeId);

 private:
  friend class LayoutPass;
  // Height of a node from its content alone (text length in UTF-16 code
  // units, detail, tags, icons), at least 44; no text is shaped.
  static double estimateNodeHeight(const models::MindMapNode& node);
};

}  // namespace peltrix::layout
