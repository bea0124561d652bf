/*
 * Turns colour texts from styles into ARGB values, replaces a colour's alpha, and computes the
 * WCAG relative luminance that the darkness test compares with a fixed threshold.
 */
#include "features/map_view/painting/colors.h"

#include <algorithm>
#include <cmath>

#include "core/models/styles.h"

namespace peltrix::painting {

std::optional<Argb> styleColor(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto color = models::parseColor(*text);
  if (!color) return std::nullopt;
  return color->argb();
}

Argb resolveColor(const std::optional<std::string>& text, Argb fallback) {
  return styleColor(text).value_or(fallback);
}

Argb withOpacity(Argb color, double opacity) {
  // Opacity is clamped to 0..1 first, so 0.5 gives lround(127.5) = 128, alpha 0x80; the colour's
  // old alpha byte is masked off before the new one is set.
  const auto alpha = static_cast<Argb>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
  return (color & 0x00FFFFFFu) | (alpha << 24);
}

namespace {

double channel(int value) {
  const double c = value / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(Argb color) {
  return 0.2126 * channel(theme::redOf(color)) + 0.7152 * channel(theme::greenOf(color)) +
         0.0722 * channel(theme::blueOf(color));
}

bool isDark(Argb color) {
  const double l = relativeLuminance(color) + 0.05;
  // Black (L = 0) gives 0.0025, dark; white (L = 1) gives 1.1025, light.
  return l * l <= 0.15;
}

}  // namespace peltrix::painting
