// Low-level scanning of model replies shared by the map-edit readers and
// repairs: bounded JSON parsing, brace and bracket matching with JSON string
// tracking, and the white-space rule of the repair patterns. Replies are
// untrusted text of any size, so everything here is linear in the input and
// never recurses on its nesting.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace peltrix::ai::reply_scan {

// Deeper JSON than this is not an edit list; parsing refuses it before the
// parser builds anything.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The JSON value of the whole text, or none when it is not valid JSON
// (trailing text included), holds invalid UTF-8, or nests deeper than
// kMaxJsonDepth arrays and objects.
std::optional<nlohmann::json> parseJson(std::string_view text);

// Byte length of the white-space character at `pos` (the pattern class \s:
// tab, line feed, vertical tab, form feed, carriage return, blank, and the
// Unicode space and line separators U+00A0, U+1680, U+2000–U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000, U+FEFF); 0 when there is none.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos);

// Index after the run of white space starting at `pos`.
std::size_t skipWhiteSpace(std::string_view text, std::size_t pos);

// The text without white space at either end, as a view: trimming many
// nested candidates of one reply must not copy each of them.
std::string_view trim(std::string_view text);

// From the opening character at `open` ("{" or "["), walks forward tracking
// JSON strings (a double quote toggles, a backslash inside a string escapes
// the next character) and the depth of that opening character and its
// partner outside strings; returns the index of the partner that closes it,
// or none when it never closes.
std::optional<std::size_t> closingPartner(std::string_view text, std::size_t open);

bool isAsciiLetter(char c);

}  // namespace peltrix::ai::reply_scan
