/*
 * Maps model icon keys to font code points by a linear search of a fixed table. Any other key
 * becomes the outlined circle, which carries a number when the key is "priority_" followed by
 * digits. A code point is encoded as UTF-8 into a caller's five-byte buffer so that it can be
 * drawn as text.
 */
#include "features/map_view/painting/icon_glyphs.h"

#include <array>
#include <charconv>
#include <utility>

namespace peltrix::painting {

namespace {

// Icon keys of the model and their pictures.
constexpr std::array<std::pair<std::string_view, char32_t>, 13> kIcons{{
    {"checkmark", 0xE86C},    // check_circle
    {"warning", 0xE002},      // warning
    {"help", 0xE887},         // help
    {"idea", 0xE0F0},         // lightbulb
    {"important", 0xE645},    // priority_high
    {"flag", 0xE153},         // flag
    {"link", 0xE157},         // link
    {"star", 0xE83A},         // star_border
    {"thumbs_up", 0xE8DC},    // thumb_up
    {"thumbs_down", 0xE8DB},  // thumb_down
    {"stop", 0xE14B},         // block
    {"bookmark", 0xE867},     // bookmark_border
    {"coffee", 0xE541},       // local_cafe
}};

constexpr std::string_view kPriorityPrefix = "priority_";

}  // namespace

IconGlyph iconGlyph(std::string_view key) {
  for (const auto& [name, codePoint] : kIcons) {
    // The first matching name wins, and priority stays empty for table icons.
    if (name == key) return {codePoint, std::nullopt};
  }
  IconGlyph circle;
  if (key.starts_with(kPriorityPrefix)) {
    const std::string_view digits = key.substr(kPriorityPrefix.size());
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole suffix must be digits. "priority_3" gives 3, while "priority_", "priority_3a" and
    // "priority_-1" give the plain circle. A number too large for int makes from_chars report an
    // error, so it is dropped as well.
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
        digits.front() != '-' && digits.front() != '+') {
      circle.priority = value;
    }
  }
  return circle;
}

// The returned view points into `buffer` and is valid only as long as the buffer is. The zero
// written after the last byte also lets the buffer serve as a C string.
std::string_view utf8Of(char32_t c, char (&buffer)[5]) {
  std::size_t n = 0;
  if (c < 0x80) {
    buffer[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    buffer[n++] = static_cast<char>(0xC0 | (c >> 6));
    buffer[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three-byte form. For example, 0xE86C gives 0xEE, 0xA1, 0xAC: the top four bits, then two
    // groups of six bits, each group marked with the 10 continuation prefix.
    buffer[n++] = static_cast<char>(0xE0 | (c >> 12));
    buffer[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buffer[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    buffer[n++] = static_cast<char>(0xF0 | (c >> 18));
    buffer[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buffer[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buffer[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  buffer[n] = 0;
  return {buffer, n};
}

}  // namespace peltrix::painting
