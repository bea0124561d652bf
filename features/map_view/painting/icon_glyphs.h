// Pictures of the node icon keys and badges as code points of the "Material
// Icons" font. A "priority_" + number key is an outlined circle with the
// number written in it.
#pragma once

#include <optional>
#include <string_view>

namespace peltrix::painting {

inline constexpr std::string_view kIconFontFamily = "Material Icons";

// Code points of the glyphs the canvas uses besides the icon keys.
namespace glyph {
inline constexpr char32_t kOutlinedCircle = 0xE836;  // radio_button_unchecked
inline constexpr char32_t kNote = 0xF1FC;            // sticky_note_2
inline constexpr char32_t kLink = 0xE157;            // link
inline constexpr char32_t kSparkle = 0xE65F;         // auto_awesome
inline constexpr char32_t kTouch = 0xE913;           // touch_app
}  // namespace glyph

struct IconGlyph {
  char32_t codePoint = glyph::kOutlinedCircle;
  // For "priority_" + digits: the number drawn inside the circle.
  std::optional<int> priority;
  bool operator==(const IconGlyph&) const = default;
};

// The picture of an icon key; an unknown key (and "priority_" without a
// number) is the outlined circle.
IconGlyph iconGlyph(std::string_view key);

// UTF-8 text of one code point.
std::string_view utf8Of(char32_t codePoint, char (&buffer)[5]);

}  // namespace peltrix::painting
