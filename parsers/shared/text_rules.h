// Small text rules the importers share: white-space runs and trimming with the
// Unicode notion of white space, and reading decimal integers strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace peltrix::parsers {

// Every run of white space replaced by one blank, then trimmed.
std::string collapseWhitespace(std::string_view text);

// The text without white space at either end.
std::string trimSpace(std::string_view text);

// True when the text is empty or white space only.
bool isBlank(std::string_view text);

// A decimal integer with an optional sign and surrounding white space; none
// when the text is anything else or does not fit 64 bits.
std::optional<int64_t> parseInteger(std::string_view text);

// A decimal real (as written in XML attributes: "12", "1.5", "-3e2"); none for
// anything else, infinities and NaN included.
std::optional<double> parseReal(std::string_view text);

// True when `text` begins with `prefix`.
bool startsWith(std::string_view text, std::string_view prefix);

}  // namespace peltrix::parsers
