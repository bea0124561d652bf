// Low-level scanning of model replies shared by the map-edit readers and
// repairs: brace and bracket matching with JSON string
// tracking, and the white-space rule of the repair patterns. Replies are
// untrusted text of any size, so everything here is linear in the input and
// never recurses on its nesting.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace peltrix::ai::reply_scan {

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

// Whether a JSON text can hold a member named `key` (given with its quotes):
// it appears literally, or some \u escape could spell it. A cheap test that
// spares parsing candidates that cannot give a result.
bool mayHoldKey(std::string_view text, std::string_view quotedKey);

}  // namespace peltrix::ai::reply_scan
