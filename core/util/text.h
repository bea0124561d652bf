// Text helpers. Strings are UTF-8; rules that count characters count UTF-16 code
// units, as users' texts were measured by the rest of the system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::util {

inline constexpr size_t npos = static_cast<size_t>(-1);

// Appends the UTF-8 form of one code point (which must be a valid scalar value).
void appendUtf8(std::string& out, char32_t cp);

// Number of UTF-16 code units the text occupies (characters outside the BMP count 2).
size_t utf16Length(std::string_view utf8);

// The part of the text between UTF-16 offsets [begin, end). An offset that falls inside
// a surrogate pair is moved back to the start of that character, so a character is
// never split.
std::string utf16Substring(std::string_view utf8, size_t begin, size_t end = npos);

// The text as UTF-16 code units, and back. Invalid UTF-8 sequences become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// Unicode-aware case mapping (full mapping, not locale specific).
std::string toLowerUnicode(std::string_view utf8);
std::string toUpperUnicode(std::string_view utf8);

// Removes leading and trailing Unicode white space.
std::string trim(std::string_view text);
bool isBlank(std::string_view text);

bool isValidUtf8(std::string_view bytes);
// Replaces invalid sequences with U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// 32-bit FNV-1a over the text's UTF-16 code units (one step per unit).
uint32_t fnv1a32Utf16(std::string_view utf8);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
std::vector<std::string> split(std::string_view text, char separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace peltrix::util
