// What the style panel offers and how each of its controls changes the
// working copy of a node's style, and the colour picker's palette and
// result: value rules that need no window.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/enums.h"
#include "core/models/styles.h"

namespace peltrix::editor {

struct ShapeChoice {
  models::NodeShape shape;
  std::string_view label;
};

// The shapes offered as chips, in order; the other shapes are kept when the
// node has one but are not offered.
const std::vector<ShapeChoice>& panelShapeChoices();

// Font sizes of the size drop-down; the one shown for a style (13 when the
// style has none, or one not in the list).
const std::vector<double>& panelFontSizes();
double shownFontSize(const models::NodeStyle& style);

// Border widths of the width drop-down and their labels ("0.5px", "1.0px");
// the one shown (1.0 when unset or not in the list).
const std::vector<double>& panelBorderWidths();
std::string borderWidthLabel(double width);
double shownBorderWidth(const models::NodeStyle& style);

// The three colours a node style has.
enum class StyleColor { background, text, border };

std::optional<std::string> styleColor(const models::NodeStyle& style, StyleColor which);
// Only that one colour replaced (none removes it); every other field kept.
models::NodeStyle replaceStyleColor(const models::NodeStyle& style, StyleColor which,
                                    std::optional<std::string> color);
// What a colour row shows: the stored text, or "default".
std::string colorRowText(const std::optional<std::string>& color);

// --- Colour picker -------------------------------------------------------

enum class ColorPickerDialogAction { apply, reset, cancel };

struct ColorPickerDialogResult {
  ColorPickerDialogAction action = ColorPickerDialogAction::cancel;
  // For `apply`: "#" and six upper-case hexadecimal digits (RRGGBB).
  std::string color;
  bool operator==(const ColorPickerDialogResult&) const = default;
};

struct PaletteColor {
  std::string_view name;
  models::Color color;
};

// The 20 colours of the grid: the primary shades of the Material palette
// from red to blue grey, then black.
const std::array<PaletteColor, 20>& pickerPalette();
// The palette's blue, which the picker starts with when the row has no
// colour (or one that does not parse).
models::Color pickerDefaultColor();
models::Color pickerInitialColor(std::string_view current);
// "#RRGGBB" of a colour, alpha dropped.
std::string pickerColorText(const models::Color& color);

}  // namespace peltrix::editor
