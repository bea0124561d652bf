/*
 * Supplies the fixed choices of the style panel and colour picker, and the functions that map a
 * node style to what each control shows or to an edited style. The lists are function-local
 * statics built on first use and returned by reference, so every caller shares one copy. Shown
 * values fall back to defaults whenever the stored value is missing or not one of the offered
 * ones.
 */
#include "features/editor/style_edits.h"

#include <algorithm>
#include <charconv>

namespace peltrix::editor {

namespace {

constexpr double kDefaultFontSize = 13;
constexpr double kDefaultBorderWidth = 1.0;

// Exact equality: a stored 13.5 is not found, and shownFontSize then shows 13.
bool listed(const std::vector<double>& values, double value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// The first component is fixed at 255, and the next three are bits 16-23, 8-15 and 0-7 of value;
// for 0x123456 they are 0x12, 0x34 and 0x56.
constexpr models::Color rgb(std::uint32_t value) {
  return models::Color{255, static_cast<std::uint8_t>(value >> 16),
                       static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

}  // namespace

const std::vector<ShapeChoice>& panelShapeChoices() {
  static const std::vector<ShapeChoice> choices{
      {models::NodeShape::fork, "Line"},       {models::NodeShape::roundRect, "Rounded"},
      {models::NodeShape::oval, "Oval"},       {models::NodeShape::diamond, "Diamond"},
      {models::NodeShape::hexagon, "Hexagon"},
  };
  return choices;
}

const std::vector<double>& panelFontSizes() {
  static const std::vector<double> sizes{9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 32};
  return sizes;
}

double shownFontSize(const models::NodeStyle& style) {
  if (style.fontSize && listed(panelFontSizes(), *style.fontSize)) return *style.fontSize;
  return kDefaultFontSize;
}

const std::vector<double>& panelBorderWidths() {
  static const std::vector<double> widths{0.5, 1.0, 1.5, 2.0, 3.0};
  return widths;
}

std::string borderWidthLabel(double width) {
  // "0.5px" in every locale.
  char text[32];
  // Fixed notation with one decimal, so 2.0 gives "2.0px" and 1.5 gives "1.5px"; to_chars writes
  // no terminator, so the string is built from the returned end pointer.
  const auto end = std::to_chars(text, text + sizeof text, width, std::chars_format::fixed, 1).ptr;
  return std::string(text, end) + "px";
}

double shownBorderWidth(const models::NodeStyle& style) {
  if (style.borderWidth && listed(panelBorderWidths(), *style.borderWidth)) {
    return *style.borderWidth;
  }
  return kDefaultBorderWidth;
}

std::optional<std::string> styleColor(const models::NodeStyle& style, StyleColor which) {
  switch (which) {
    case StyleColor::background:
      return style.backgroundColor;
    case StyleColor::text:
      return style.color;
    case StyleColor::border:
      return style.borderColor;
  }
  // Reached only for a value outside the three enumerators.
  return std::nullopt;
}

models::NodeStyle replaceStyleColor(const models::NodeStyle& style, StyleColor which,
                                    std::optional<std::string> color) {
  // Only the field named by which is set in changes; copyWith then builds the result from the
  // original style.
  models::NodeStyleChanges changes;
  switch (which) {
    case StyleColor::background:
      changes.backgroundColor = std::move(color);
      break;
    case StyleColor::text:
      changes.color = std::move(color);
      break;
    case StyleColor::border:
      changes.borderColor = std::move(color);
      break;
  }
  return style.copyWith(changes);
}

std::string colorRowText(const std::optional<std::string>& color) {
  return color ? *color : "default";
}

const std::array<PaletteColor, 20>& pickerPalette() {
  static const std::array<PaletteColor, 20> palette{{
      {"Red", rgb(0xF44336)},         {"Pink", rgb(0xE91E63)},        {"Purple", rgb(0x9C27B0)},
      {"Deep purple", rgb(0x673AB7)}, {"Indigo", rgb(0x3F51B5)},      {"Blue", rgb(0x2196F3)},
      {"Light blue", rgb(0x03A9F4)},  {"Cyan", rgb(0x00BCD4)},        {"Teal", rgb(0x009688)},
      {"Green", rgb(0x4CAF50)},       {"Light green", rgb(0x8BC34A)}, {"Lime", rgb(0xCDDC39)},
      {"Yellow", rgb(0xFFEB3B)},      {"Amber", rgb(0xFFC107)},       {"Orange", rgb(0xFF9800)},
      {"Deep orange", rgb(0xFF5722)}, {"Brown", rgb(0x795548)},       {"Grey", rgb(0x9E9E9E)},
      {"Blue grey", rgb(0x607D8B)},   {"Black", rgb(0x000000)},
  }};
  return palette;
}

models::Color pickerDefaultColor() {
  return rgb(0x2196F3);
}

models::Color pickerInitialColor(std::string_view current) {
  // Text that parseColor rejects starts the picker at pickerDefaultColor().
  return models::parseColor(current).value_or(pickerDefaultColor());
}

std::string pickerColorText(const models::Color& color) {
  return models::colorToText(color);
}

}  // namespace peltrix::editor
