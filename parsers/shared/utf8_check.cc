/*
 * Strict UTF-8 validation that reports where the first bad sequence starts; requireUtf8 turns any
 * such offset into an import error.
 */
#include "parsers/shared/utf8_check.h"

#include <string>

#include "parsers/import_exceptions.h"

namespace peltrix::parsers {

std::optional<size_t> firstInvalidUtf8(std::string_view bytes) {
  const size_t n = bytes.size();
  size_t i = 0;
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    const unsigned char b = at(i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because every two-byte form they begin is overlong; only the second
    // byte gets a narrowed range, and later bytes must just be 10xxxxxx.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;   // overlong
      if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;   // overlong
      if (b == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return i;
    }
    // A truncated or broken sequence is reported at its lead byte, not at the byte that fails: E0
    // 80 80 fails on 0x80 < 0xA0 and returns the offset of E0.
    if (i + length > n) return i;
    const unsigned char second = at(i + 1);
    if (second < low || second > high) return i;
    for (size_t k = 2; k < length; ++k) {
      if ((at(i + k) & 0xC0) != 0x80) return i;
    }
    i += length;
  }
  return std::nullopt;
}

void requireUtf8(std::string_view bytes, std::string_view documentName) {
  if (const auto offset = firstInvalidUtf8(bytes)) {
    throw ImportDecodingException(std::string(documentName) +
                                  " is not valid UTF-8 (malformed byte at "
                                  "offset " +
                                  std::to_string(*offset) + ")");
  }
}

}  // namespace peltrix::parsers
