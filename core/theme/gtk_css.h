// The application's GTK 3 style sheet in the Material 3 look, generated from a
// colour scheme and the user's text-scale multiplier. Kept as plain text so it
// is built and checked without a display.
#pragma once

#include <string>
#include <string_view>

#include "core/theme/color_scheme.h"

namespace peltrix::theme {

// The whole style sheet. Every colour role is defined as a named colour
// (see cssColorName) that other style sheets of the application may use too,
// and the rules refer to those names.
//
// Font sizes are the Material type scale in points times textScale. GTK turns
// points into pixels through the desktop's font resolution, which already
// carries the desktop's own text scaling, so pass the user's multiplier alone.
// Widgets can take a type-scale size with the style classes "display-large"
// … "label-small" (e.g. "title-large", "body-small").
std::string gtkCss(const ColorScheme& scheme, double textScale);

// The named-colour identifier of a role: "md_" and the role name in snake case,
// e.g. "onPrimaryContainer" → "md_on_primary_container".
std::string cssColorName(std::string_view roleName);

// The multiplier gtkCss applies: a value that is not a number or that would
// make text unreadable (≤ 0, tiny, huge) falls back to 1.0 or is clamped to
// 0.5..3.0.
double effectiveTextScale(double textScale);

}  // namespace peltrix::theme
