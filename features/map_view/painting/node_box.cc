/*
 * Prepares a node for painting in two steps. nodeContent reduces the model node to what is shown:
 * the title or a placeholder, at most kMaxIcons icons, badges, chips with a "+n" overflow chip,
 * and flattened detail text. layoutNodeBox measures that content through the TextMeasurer and
 * places every piece in box coordinates, keeping the text specs it measured with in the result.
 * maxBoxSize bounds the box from the model and style alone, without measuring, or gives none when
 * title lines are not capped.
 */
#include "features/map_view/painting/node_box.h"

#include <algorithm>

#include "features/map_view/painting/html_text.h"

namespace peltrix::painting {

using models::TextAlign;

NodeContent nodeContent(const models::MindMapNode& node, bool hasAiContributions) {
  NodeContent content;
  // An empty title is shown as kUntitled.
  content.title = node.text.empty() ? std::string(kUntitled) : node.text;
  const std::size_t icons = std::min(node.icons.size(), kMaxIcons);
  content.icons.reserve(icons);
  for (std::size_t i = 0; i < icons; ++i) content.icons.push_back(iconGlyph(node.icons[i]));
  // Badges follow a fixed order of note, link and AI, which is also their left-to-right order in
  // the layout.
  if (node.noteHtml) content.badges.push_back(Badge::note);
  if (node.link) content.badges.push_back(Badge::link);
  if (hasAiContributions) content.badges.push_back(Badge::ai);
  const std::size_t chips = std::min(node.tags.size(), kMaxChips);
  content.chips.assign(node.tags.begin(), node.tags.begin() + static_cast<std::ptrdiff_t>(chips));
  // With kMaxChips + 2 tags, the first kMaxChips are shown and a chip "+2" follows them.
  if (node.tags.size() > kMaxChips) {
    content.chips.push_back("+" + std::to_string(node.tags.size() - kMaxChips));
  }
  // An empty detail stays empty, so the layout neither measures nor places it.
  if (node.detailHtml && !node.detailHtml->empty()) {
    content.detail = stripHtmlToText(*node.detailHtml);
  }
  return content;
}

TextSpec titleSpec(const ResolvedNodeStyle& style, double wrapWidth) {
  TextSpec textStyle;
  textStyle.fontSize = style.fontSize;
  textStyle.bold = style.bold;
  textStyle.italic = style.italic;
  textStyle.family = style.fontFamily;
  textStyle.align = style.align;
  textStyle.wrapWidth = wrapWidth;
  textStyle.maxLines = style.maxTitleLines;
  return textStyle;
}

TextSpec detailSpec(const ResolvedNodeStyle& style, double wrapWidth) {
  TextSpec textStyle;
  textStyle.fontSize = style.detailFontSize;
  // The detail is always italic and left-aligned, whatever the node's own alignment, and capped at
  // kDetailMaxLines.
  textStyle.italic = true;
  textStyle.family = style.fontFamily;
  textStyle.align = TextAlign::left;
  textStyle.wrapWidth = wrapWidth;
  textStyle.maxLines = kDetailMaxLines;
  return textStyle;
}

TextSpec chipSpec() {
  TextSpec textStyle;
  textStyle.fontSize = kChipFontSize;
  textStyle.maxLines = 1;
  return textStyle;
}

std::optional<Size> maxBoxSize(const models::MindMapNode& node, const ResolvedNodeStyle& style) {
  // With no positive title-line cap there is no height bound to give.
  if (style.maxTitleLines <= 0) return std::nullopt;
  // Lines of any font stay well within 1.6 × its size.
  constexpr double kLineBound = 1.6;
  const double icons = static_cast<double>(std::min(node.icons.size(), kMaxIcons));
  // The trailing 1 reserves room for the AI badge, which the model node alone does not reveal.
  const double badges = (node.noteHtml ? 1 : 0) + (node.link ? 1 : 0) + 1;
  // The width is the larger of the style's width limits and one unwrapped row of icons and badges
  // inside the padding.
  const double width = std::max({style.maxWidth, style.minWidth,
                                 2 * style.paddingX + icons * (style.iconSize + kIconGap) +
                                     badges * (kBadgeSize + kFirstBadgeGap)});
  double height = 2 * style.paddingY + (icons > 0 ? style.iconSize + kIconRowGap : 0) +
                  std::max(style.maxTitleLines * style.fontSize * kLineBound, kBadgeSize);
  if (!node.tags.empty()) {
    // The overflow chip is counted too, and every chip is given a run of its own, the tallest
    // possible wrapping.
    const double chips = static_cast<double>(std::min(node.tags.size(), kMaxChips + 1));
    height += kTagsGap + chips * (kChipFontSize * kLineBound + 2 * kChipPaddingY + kChipRunSpacing);
  }
  if (node.detailHtml && !node.detailHtml->empty()) {
    height += kDetailGap + kDetailMaxLines * style.detailFontSize * kLineBound;
  }
  // The style's minimum height still applies as a floor.
  return Size{width, std::max(height, style.minHeight)};
}

namespace {

// Where a piece of `width` starts in a span of `span` under an alignment.
double aligned(TextAlign align, double span, double width) {
  switch (align) {
    case TextAlign::left:
      return 0;
    case TextAlign::center:
      return (span - width) / 2;
    case TextAlign::right:
      return span - width;
  }
  return 0;
}

}  // namespace

NodeBoxLayout layoutNodeBox(const NodeContent& content, const ResolvedNodeStyle& style,
                            TextMeasurer& measurer) {
  NodeBoxLayout box;
  // The box's maximum width includes its padding.
  const double innerMax = std::max(style.maxWidth - 2 * style.paddingX, 1.0);

  double badgesWidth = 0;
  for (std::size_t i = 0; i < content.badges.size(); ++i) {
    // The first badge is set off from the title by kFirstBadgeGap, and later badges by kBadgeGap.
    badgesWidth += (i == 0 ? kFirstBadgeGap : kBadgeGap) + kBadgeSize;
  }

  // The title wraps within the width left beside the badge column.
  box.titleSpec = titleSpec(style, std::max(innerMax - badgesWidth, 1.0));
  const TextExtent title = measurer.measure(content.title, box.titleSpec);
  const double iconStep = style.iconSize + kIconGap;
  const double iconsWidth = static_cast<double>(content.icons.size()) * iconStep;
  const double iconsHeight = content.icons.empty() ? 0 : style.iconSize + kIconRowGap;
  const double columnWidth = std::max(title.width, iconsWidth);
  // The row holds the icon line over the title, beside the badges; a badge taller than that text
  // sets the height.
  const double rowHeight =
      std::max(iconsHeight + title.height, content.badges.empty() ? 0.0 : kBadgeSize);

  // Chips wrap within the content's maximum width.
  box.chipSpec = chipSpec();
  std::vector<Size> chipSizes;
  chipSizes.reserve(content.chips.size());
  for (const auto& chip : content.chips) {
    const TextExtent text = measurer.measure(chip, box.chipSpec);
    chipSizes.push_back(
        {std::min(text.width + 2 * kChipPaddingX, innerMax), text.height + 2 * kChipPaddingY});
  }
  double tagsWidth = 0;
  double tagsHeight = 0;
  {
    double x = 0, y = 0, runHeight = 0;
    for (const Size& chip : chipSizes) {
      // Flow layout: a chip that would overrun starts a new run, except at the start of a run, so
      // an over-wide chip gets a run to itself.
      if (x > 0 && x + kChipSpacing + chip.width > innerMax) {
        y += runHeight + kChipRunSpacing;
        x = 0;
        runHeight = 0;
      }
      if (x > 0) x += kChipSpacing;
      box.chips.push_back({x, y, chip.width, chip.height});
      x += chip.width;
      runHeight = std::max(runHeight, chip.height);
      tagsWidth = std::max(tagsWidth, x);
    }
    if (!chipSizes.empty()) tagsHeight = y + runHeight;
  }

  TextExtent detail;
  box.detailSpec = detailSpec(style, innerMax);
  // Left unmeasured, the detail keeps a zero extent.
  if (!content.detail.empty()) detail = measurer.measure(content.detail, box.detailSpec);

  const double contentWidth =
      std::max({columnWidth + badgesWidth, tagsWidth, content.detail.empty() ? 0.0 : detail.width});
  double contentHeight = rowHeight;
  if (!content.chips.empty()) contentHeight += kTagsGap + tagsHeight;
  if (!content.detail.empty()) contentHeight += kDetailGap + detail.height;

  // The upper bound of max(maxWidth, minWidth) keeps the clamp valid when minWidth exceeds
  // maxWidth.
  box.size.width = std::clamp(contentWidth + 2 * style.paddingX, style.minWidth,
                              std::max(style.maxWidth, style.minWidth));
  box.size.height = std::max(contentHeight + 2 * style.paddingY, style.minHeight);
  // Content narrower (or lower) than the minimum box sits in its middle.
  const double left =
      style.paddingX + std::max(0.0, (box.size.width - 2 * style.paddingX - contentWidth) / 2);
  const double top =
      style.paddingY + std::max(0.0, (box.size.height - 2 * style.paddingY - contentHeight) / 2);
  // The room left of the badges, at least the column itself: icons and title are aligned within
  // it, and the badges follow it.
  const double columnSpan = std::max(contentWidth - badgesWidth, columnWidth);

  double iconX = left + aligned(style.align, columnSpan, iconsWidth);
  for (std::size_t i = 0; i < content.icons.size(); ++i) {
    box.icons.push_back({iconX, top, style.iconSize, style.iconSize});
    iconX += iconStep;
  }
  box.title = {left + aligned(style.align, columnSpan, title.width), top + iconsHeight, title.width,
               title.height};
  double badgeX = left + columnSpan;
  for (std::size_t i = 0; i < content.badges.size(); ++i) {
    badgeX += i == 0 ? kFirstBadgeGap : kBadgeGap;
    box.badges.push_back({badgeX, top, kBadgeSize, kBadgeSize});
    badgeX += kBadgeSize;
  }
  double y = top + rowHeight;
  if (!content.chips.empty()) {
    y += kTagsGap;
    // The chips were flowed from the origin and are now moved to the content's left edge, below
    // the row.
    for (Rect& chip : box.chips) chip = chip.translated({left, y});
    y += tagsHeight;
  }
  if (!content.detail.empty()) {
    y += kDetailGap;
    // The detail sits at the content's left edge at its measured size.
    box.detail = Rect{left, y, detail.width, detail.height};
  }
  return box;
}

}  // namespace peltrix::painting
