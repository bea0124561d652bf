// Colour rules of the canvas: reading colour texts from styles with a
// fallback, opacity, and the "is this background dark" test that picks the
// text colour on a styled node.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/theme/argb.h"

namespace peltrix::painting {

using theme::Argb;

// The colour a style text names ("#RRGGBB" or "#AARRGGBB", every "#"
// ignored), or none for no text and for anything that is not 6 or 8
// hexadecimal digits.
std::optional<Argb> styleColor(const std::optional<std::string>& text);

// styleColor, or `fallback` when the text names no colour.
Argb resolveColor(const std::optional<std::string>& text, Argb fallback);

// The colour with its alpha replaced by `opacity` (0..1) of full.
Argb withOpacity(Argb color, double opacity);

// WCAG relative luminance, 0..1.
double relativeLuminance(Argb color);

// Dark when (L + 0.05)² ≤ 0.15: light text reads better on it than dark text.
bool isDark(Argb color);

}  // namespace peltrix::painting
