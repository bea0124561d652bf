/*
 * UTF-8 helpers built on one decoder, decodeAt, which reads a code point and advances one byte on
 * any invalid byte, returning U+FFFD. Every loop over it therefore makes progress. Length,
 * substring and conversion functions count in UTF-16 units on top of it, while case mapping,
 * whitespace tests and validation call GLib. The remaining functions work on plain bytes.
 */
#include "core/util/text.h"

#include <glib.h>

#include <memory>

namespace peltrix::util {
namespace {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

// Decodes one code point at `i`; invalid bytes yield U+FFFD and advance by one.
char32_t decodeAt(std::string_view s, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    extra = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, cp = c & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    // A sequence cut off by the end of the text or by a non-continuation byte yields U+FFFD for
    // its lead byte only.
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, values past U+10FFFF and surrogates are rejected. "\xC0\x80" decodes to 0,
  // below the minimum 0x80, so it gives U+FFFD, and the lone "\x80" after it gives a second one.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += extra + 1;
  return cp;
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    // Code points from U+10000 up take a surrogate pair, so one four-byte character counts as two
    // units.
    units += decodeAt(utf8, i) >= 0x10000 ? 2 : 1;
  }
  return units;
}

std::string utf16Substring(std::string_view utf8, size_t begin, size_t end) {
  std::string out;
  size_t unit = 0;
  // Keeps the characters whose UTF-16 units lie in [begin, end). For "a😀b" with begin 1 and end 2,
  // the emoji needs units 1 and 2, so the result is empty.
  for (size_t i = 0; i < utf8.size() && unit < end;) {
    const size_t start = i;
    const char32_t cp = decodeAt(utf8, i);
    const size_t width = cp >= 0x10000 ? 2 : 1;
    // A character is kept when its first unit lies in range; one whose second half
    // would be cut off at `end` is dropped with it.
    if (unit >= begin && unit + width <= end) {
      // A single invalid byte is written as an encoded U+FFFD instead of being copied; a real
      // U+FFFD in the text is three bytes and is copied as it is.
      if (cp == 0xFFFD && i - start == 1 && static_cast<unsigned char>(utf8[start]) >= 0x80) {
        appendUtf8(out, cp);
      } else {
        out.append(utf8.substr(start, i - start));
      }
    }
    unit += width;
  }
  return out;
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = decodeAt(utf8, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // Example: U+1F600 minus 0x10000 is 0xF600, which gives the pair 0xD83D, 0xDE00.
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    appendUtf8(out, u);
  }
  return out;
}

std::string toLowerUnicode(std::string_view utf8) {
  const std::string clean = sanitizeUtf8(utf8);
  // GLib's case functions need valid UTF-8, hence the sanitizing first.
  GString lowered(g_utf8_strdown(clean.data(), static_cast<gssize>(clean.size())));
  return lowered ? std::string(lowered.get()) : std::string();
}

std::string toUpperUnicode(std::string_view utf8) {
  const std::string clean = sanitizeUtf8(utf8);
  GString raised(g_utf8_strup(clean.data(), static_cast<gssize>(clean.size())));
  return raised ? std::string(raised.get()) : std::string();
}

std::string trim(std::string_view text) {
  size_t begin = 0;
  // Walk code points so that multi-byte spaces (U+00A0, U+3000 …) are trimmed too.
  size_t i = 0;
  bool seenContent = false;
  size_t lastContentEnd = 0;
  while (i < text.size()) {
    const size_t start = i;
    const char32_t cp = decodeAt(text, i);
    // U+FEFF counts as space as well.
    if (!g_unichar_isspace(cp) && cp != 0xFEFF) {
      if (!seenContent) {
        begin = start;
        seenContent = true;
      }
      // Records the end of each content character, so trailing spaces are excluded without a
      // second pass.
      lastContentEnd = i;
    }
  }
  if (!seenContent) return std::string();
  return std::string(text.substr(begin, lastContentEnd - begin));
}

bool isBlank(std::string_view text) {
  return trim(text).empty();
}

bool isValidUtf8(std::string_view bytes) {
  return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr) &&
         bytes.find('\0') == std::string_view::npos;
}

std::string sanitizeUtf8(std::string_view bytes) {
  // Valid input is copied unchanged. Otherwise each code point is re-encoded, so invalid bytes
  // become U+FFFD and a NUL byte stays a NUL.
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    return std::string(bytes);
  }
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) appendUtf8(out, decodeAt(bytes, i));
  return out;
}

uint32_t fnv1a32Utf16(std::string_view utf8) {
  // The 32-bit FNV-1a offset basis and prime, applied to whole UTF-16 code units rather than
  // bytes.
  uint32_t hash = 0x811C9DC5u;
  for (char16_t unit : toUtf16(utf8)) {
    hash ^= static_cast<uint32_t>(unit);
    hash *= 16777619u;
  }
  return hash;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Scanning up to i == size emits the last part: "a,,b" gives ["a", "", "b"], and the empty text
  // gives one empty part.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` returns the text unchanged. Matches are replaced left to right without
  // overlap, so "aaa" with "aa" gives one replacement.
  if (from.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace peltrix::util
