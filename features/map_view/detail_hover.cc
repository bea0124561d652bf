#include "features/map_view/detail_hover.h"

#include <algorithm>

#include "core/util/text.h"
#include "features/map_view/painting/html_text.h"

namespace peltrix::map_view {

namespace {

constexpr double kCardWidth = 320;
constexpr double kCardHeight = 280;
constexpr double kInset = 8;
constexpr int kPreviewLines = 2;
// The advance of the narrowest usual glyph (a thin space, "i"), in ems.
constexpr double kNarrowestGlyph = 0.15;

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
  painting::TextSpec preview;
  preview.fontSize = metrics.previewFontSize;
  preview.italic = true;
  preview.family = metrics.family;
  preview.wrapWidth = std::max(metrics.maxWidth - 2 * metrics.paddingX, 1.0);
  // All lines, against at most two: more height means lines were cut.
  auto needsMoreLines = [&](std::string_view part) {
    preview.maxLines = 0;
    const double all = measurer.measure(part, preview).height;
    preview.maxLines = kPreviewLines;
    return all > measurer.measure(part, preview).height + 0.5;
  };
  // A long detail (a pasted page, a megabyte from a file) is not laid out
  // whole each time the pointer passes: a beginning long enough to fill
  // three lines of the narrowest glyphs settles it. Only when even that
  // fits in two lines (zero-width characters) is the whole text measured.
  const std::size_t prefix =
      static_cast<std::size_t>(3 * preview.wrapWidth / (kNarrowestGlyph * preview.fontSize)) + 16;
  if (util::utf16Length(text) > prefix && needsMoreLines(util::utf16Substring(text, 0, prefix))) {
    return true;
  }
  return needsMoreLines(text);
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
