// Rules of the detail hover card: whether a node's two-line detail preview
// is cut off (only then does hovering show the card), and where the card
// goes beside the node.
#pragma once

#include <string>
#include <string_view>

#include "core/models/mindmap_node.h"
#include "features/map_view/painting/geometry.h"
#include "features/map_view/painting/node_box.h"

namespace peltrix::map_view {

// How long the pointer rests on a node before its card shows.
inline constexpr int kHoverDelayMs = 400;

// What the canvas hands the hover region of a node: the widths and sizes its
// preview is drawn with and the card's base font size.
struct DetailPreviewMetrics {
  double maxWidth = 200;
  double previewFontSize = 11;
  double baseFontSize = 13;
  double paddingX = 12;
  // Empty: the canvas's default family.
  std::string family;
};
DetailPreviewMetrics detailPreviewMetrics(const models::MindMapNode& node, bool isRoot);

// The detail as plain text, laid out in italic at the preview size in the
// node's inner width, needs more than two lines. Empty text never does.
bool detailPreviewIsTruncated(std::string_view detailHtml, const DetailPreviewMetrics& metrics,
                              painting::TextMeasurer& measurer);

struct HoverCardPlacement {
  double left = 0;
  double width = 0;
  double maxHeight = 0;
  bool below = true;
  // Below the node: the card's top. Above it: the card's bottom edge.
  double edge = 0;
  bool operator==(const HoverCardPlacement&) const = default;
};

// `node` is the node's box in the overlay's coordinates, `scale` the zoom.
HoverCardPlacement placeHoverCard(const painting::Rect& node, const painting::Size& overlay,
                                  double scale);

}  // namespace peltrix::map_view
