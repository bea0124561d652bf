/*
 * Turns a model node's style fields and its state flags into the concrete colours, metrics and
 * shape the painter uses. An explicit style field wins; otherwise the theme supplies a default,
 * and the root, selection, search and drop states override border, border width and glow in a
 * fixed order of precedence. metricsKey then keeps only the fields that decide size and text
 * layout, so caches keyed on it outlive colour and state changes.
 */
#include "features/map_view/painting/node_style.h"

#include <algorithm>

namespace peltrix::painting {

using models::NodeShape;

namespace {

// Only a root can reach the oval case here, since other ovals become circles; 999 gives it a pill
// because the radius is clamped to half the box's shorter side.
double cornerRadiusOf(NodeShape shape) {
  switch (shape) {
    case NodeShape::fork:
    case NodeShape::parallelogram:
      return 6;
    case NodeShape::bubble:
    case NodeShape::roundRect:
      return 20;
    case NodeShape::diamond:
    case NodeShape::hexagon:
    case NodeShape::callout:
      return 8;
    case NodeShape::oval:
      return 999;
  }
  // Reached only for a value outside the listed enumerators.
  return 6;
}

// Gives a node at most one glow, the first matching state winning: a drop target outranks
// selection, which outranks the current result, then a match or pending change. The numbers are
// spread then blur.
std::optional<Glow> glowOf(const NodeFlags& flags, const theme::ColorScheme& scheme) {
  if (flags.dropTarget) return Glow{withOpacity(scheme.primary, 0.75), 5, 4};
  if (flags.selected) return Glow{withOpacity(scheme.primary, 0.35), 2, 10};
  if (flags.currentResult) return Glow{withOpacity(kCurrentResultAmber, 0.55), 3, 12};
  if (flags.searchMatch || flags.pending) return Glow{withOpacity(kMatchAmber, 0.45), 2, 10};
  return std::nullopt;
}

}  // namespace

ResolvedNodeStyle resolveNodeStyle(const models::MindMapNode& node, const NodeFlags& flags,
                                   const theme::ColorScheme& scheme) {
  const models::NodeStyle& style = node.style;
  ResolvedNodeStyle r;

  // A style background is kept apart from the fallback because it also decides the text colour
  // below.
  const std::optional<Argb> background = styleColor(style.backgroundColor);
  r.background = background.value_or(flags.root ? scheme.primary : scheme.surfaceContainerHighest);
  if (const auto text = styleColor(style.color)) {
    r.text = *text;
  } else if (!background) {
    r.text = flags.root ? scheme.onPrimary : scheme.onSurface;
  } else {
    r.text = isDark(*background) ? 0xFFFFFFFFu : 0xFF000000u;
  }

  // Same precedence as the glow, except that a drop target alone leaves the border untouched.
  if (flags.selected) {
    r.border = scheme.primary;
  } else if (flags.currentResult) {
    r.border = kCurrentResultAmber;
  } else if (flags.searchMatch || flags.pending) {
    r.border = kMatchAmber;
  } else {
    r.border = styleColor(style.borderColor).value_or(withOpacity(scheme.outline, 0.4));
  }
  const bool emphasised =
      flags.selected || flags.pending || flags.currentResult || flags.searchMatch;
  // Any emphasised state forces a 2-wide border whatever the style asks for.
  r.borderWidth = emphasised ? 2 : style.borderWidth.value_or(1);

  r.fontSize = style.fontSize.value_or(flags.root ? kRootFontSize : kNodeFontSize);
  r.bold = style.bold || flags.root;
  r.italic = style.italic;
  r.fontFamily = style.fontFamily.value_or("");
  r.align = style.textAlign;
  r.maxWidth = style.maxWidth.value_or(kDefaultMaxWidth);
  // A root with a style max width of 150 still gets 320.
  if (flags.root) r.maxWidth = std::max(r.maxWidth, kRootMinMaxWidth);
  r.paddingX = style.horizontalMargin.value_or(12);
  r.paddingY = style.verticalMargin.value_or(6);

  // Only non-root ovals are drawn as circles; the root keeps a rounded box.
  if (style.shape == NodeShape::oval && !flags.root) {
    r.shape = BoxShape::circle;
    r.cornerRadius = 0;
  } else {
    r.shape = BoxShape::roundedRect;
    r.cornerRadius = cornerRadiusOf(style.shape);
  }
  r.glow = glowOf(flags, scheme);
  if (node.cloud) {
    r.cloud = resolveColor(node.cloud->color, withOpacity(scheme.tertiary, 0.3));
  }
  // Font 13 gives detail 11, font 15 clamps down to 11, font 10 clamps up to 9.
  r.detailFontSize = std::clamp(r.fontSize - 2, 9.0, 11.0);
  // Font 13 gives icons 11.7, font 15 gives 13.5, font 30 clamps to 18.
  r.iconSize = std::clamp(r.fontSize * 0.9, 10.0, 18.0);
  // Zero means no line limit, which is why maxBoxSize has no bound for a root.
  r.maxTitleLines = flags.root ? 0 : 4;
  return r;
}

// The detail and icon sizes are derived from fontSize alone, so the key still covers them without
// listing them.
NodeMetricsKey metricsKey(const ResolvedNodeStyle& style) {
  return {style.fontSize, style.bold,     style.italic,   style.fontFamily,   style.align,
          style.maxWidth, style.paddingX, style.paddingY, style.maxTitleLines};
}

}  // namespace peltrix::painting
