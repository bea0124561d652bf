/*
 * Byte-level helpers for scanning replies: whiteSpaceAt recognises one white-space character of
 * one to three UTF-8 bytes, and skipWhiteSpace and trim build on it from either end without
 * copying. closingPartner finds the bracket that matches an opener while skipping JSON strings.
 * mayHoldKey is a substring pre-check for whether a text could name a key.
 */
#include "features/ai_chat/models/reply_scan.h"

#include <algorithm>

namespace peltrix::ai::reply_scan {

std::size_t whiteSpaceAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned char c = byte(pos);
  // 0x09 to 0x0D covers tab, line feed, vertical tab, form feed and carriage return.
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  if (c == 0xC2 && byte(pos + 1) == 0xA0) return 2;                           // U+00A0
  if (c == 0xE1 && byte(pos + 1) == 0x9A && byte(pos + 2) == 0x80) return 3;  // U+1680
  if (c == 0xE2) {
    const unsigned char c1 = byte(pos + 1), c2 = byte(pos + 2);
    if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
      return 3;  // U+2000–U+200A, U+2028, U+2029, U+202F
    }
    if (c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    return 0;
  }
  if (c == 0xE3 && byte(pos + 1) == 0x80 && byte(pos + 2) == 0x80) return 3;  // U+3000
  if (c == 0xEF && byte(pos + 1) == 0xBB && byte(pos + 2) == 0xBF) return 3;  // U+FEFF
  return 0;
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t pos) {
  while (std::size_t n = whiteSpaceAt(text, pos)) pos += n;
  return pos;
}

std::string_view trim(std::string_view text) {
  text.remove_prefix(std::min(skipWhiteSpace(text, 0), text.size()));
  while (!text.empty()) {
    // White space is one, two or three bytes long; the set has no four-byte member.
    std::size_t drop = 0;
    // A lone 0xA0 at the end is not white space, but the two bytes C2 A0 before it are; trying
    // lengths 1 to 3 finds the character that ends the text.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
      if (whiteSpaceAt(text, text.size() - length) == length) {
        drop = length;
        break;
      }
    }
    if (drop == 0) break;
    text.remove_suffix(drop);
  }
  return text;
}

std::optional<std::size_t> closingPartner(std::string_view text, std::size_t open) {
  if (open >= text.size()) return std::nullopt;
  const char opener = text[open];
  const char closer = opener == '{' ? '}' : ']';
  // Only the opener's own kind is counted; brackets of the other kind do not change the depth.
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // The escaped character is skipped, so \" does not end the string and a "}" inside a
        // string is ignored.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == opener) {
      ++depth;
    } else if (c == closer) {
      if (--depth == 0) return i;
    }
  }
  return std::nullopt;
}

bool mayHoldKey(std::string_view text, std::string_view quotedKey) {
  return text.find(quotedKey) != std::string_view::npos ||
         text.find("\\u") != std::string_view::npos;
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace peltrix::ai::reply_scan
