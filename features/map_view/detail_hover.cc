#include "features/map_view/detail_hover.h"

#include <algorithm>

#include "features/map_view/painting/html_text.h"

namespace peltrix::map_view {

namespace {

constexpr double kCardWidth = 320;
constexpr double kCardHeight = 280;
constexpr double kInset = 8;
constexpr int kPreviewLines = 2;

}  // namespace

DetailPreviewMetrics detailPreviewMetrics(const models::MindMapNode& node, bool isRoot) {
  DetailPreviewMetrics m;
  m.maxWidth = node.style.maxWidth.value_or(painting::kDefaultMaxWidth);
  if (isRoot) m.maxWidth = std::max(m.maxWidth, painting::kRootMinMaxWidth);
  m.baseFontSize =
      node.style.fontSize.value_or(isRoot ? painting::kRootFontSize : painting::kNodeFontSize);
  m.previewFontSize = std::clamp(m.baseFontSize - 2, 9.0, 11.0);
  m.paddingX = node.style.horizontalMargin.value_or(12);
  m.family = node.style.fontFamily.value_or("");
  return m;
}

bool detailPreviewIsTruncated(std::string_view detailHtml, const DetailPreviewMetrics& metrics,
                              painting::TextMeasurer& measurer) {
  const std::string text = painting::stripHtmlToText(detailHtml);
  if (text.empty()) return false;
  painting::TextSpec spec;
  spec.fontSize = metrics.previewFontSize;
  spec.italic = true;
  spec.family = metrics.family;
  spec.wrapWidth = std::max(metrics.maxWidth - 2 * metrics.paddingX, 1.0);
  // All lines, against at most two: more height means lines were cut.
  spec.maxLines = 0;
  const double full = measurer.measure(text, spec).height;
  spec.maxLines = kPreviewLines;
  const double two = measurer.measure(text, spec).height;
  return full > two + 0.5;
}

HoverCardPlacement placeHoverCard(const painting::Rect& node, const painting::Size& overlay,
                                  double scale) {
  HoverCardPlacement p;
  p.width = std::min(kCardWidth * scale, overlay.width - 2 * kInset);
  p.left = std::clamp(node.left(), kInset, std::max(overlay.width - p.width - kInset, kInset));
  const double topBelow = node.bottom() + kInset;
  const double roomBelow = overlay.height - topBelow - kInset;
  const double roomAbove = node.top() - 2 * kInset;
  p.below = roomBelow >= kCardHeight * scale || roomBelow >= roomAbove;
  const double room = p.below ? roomBelow : roomAbove;
  p.maxHeight = std::min(kCardHeight * scale, room);
  p.edge = p.below ? topBelow : node.top() - kInset;
  return p;
}

}  // namespace peltrix::map_view
