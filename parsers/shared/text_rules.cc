/*
 * White-space handling and strict number reading over UTF-8 text. Each white-space helper walks
 * the text one code point at a time with nextCodePoint and tests it with isSpaceCodePoint, so
 * multi-byte spaces such as U+3000 count, while the bytes kept are copied from the input
 * unchanged. parseInteger and parseReal trim with trimSpace and then hand the rest to
 * std::from_chars.
 */
#include "parsers/shared/text_rules.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace peltrix::parsers {
namespace {

// Decodes the code point starting at `i` and advances `i`. The importers
// validate UTF-8 up front, but this must stay safe on anything: a malformed
// byte is returned as itself.
uint32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  size_t extra = 0;
  uint32_t cp = lead;
  if (lead >= 0xF0 && lead < 0xF8) {
    extra = 3;
    cp = lead & 0x07;
  } else if (lead >= 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  }
  // A stray continuation byte, a lead of 0xF8 or more, or a sequence that would run past the end
  // consumes one byte only; the >= keeps s[i + extra] inside the text.
  if (lead >= 0x80 && (lead < 0xC0 || lead >= 0xF8 || i + extra >= s.size())) {
    ++i;
    return lead;
  }
  // Example: "é" is C3 A9; the lead gives 0xC3 & 0x1F = 0x03 and one extra byte, then (0x03 << 6)
  // | 0x29 = 0xE9.
  for (size_t k = 1; k <= extra; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

bool isSpaceCodePoint(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

}  // namespace

std::string collapseWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Set by any space and flushed as one blank only before the next kept code point, so leading and
  // trailing runs vanish: "  a \t b " gives "a b".
  bool pendingBlank = false;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const uint32_t cp = nextCodePoint(text, i);
    if (isSpaceCodePoint(cp)) {
      pendingBlank = true;
      continue;
    }
    if (pendingBlank && !out.empty()) out.push_back(' ');
    pendingBlank = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

std::string trimSpace(std::string_view text) {
  // begin starts at the size as an unset mark and end at 0, so empty or all-space text leaves
  // begin >= end and returns an empty string.
  size_t begin = text.size();
  size_t end = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    if (!isSpaceCodePoint(nextCodePoint(text, i))) {
      if (begin == text.size()) begin = start;
      end = i;
    }
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

bool isBlank(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (!isSpaceCodePoint(nextCodePoint(text, i))) return false;
  }
  return true;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  const std::string trimmed = trimSpace(text);
  std::string_view digits = trimmed;
  // from_chars takes a leading '-' but not '+', so the plus is removed here; out-of-range values
  // fail with result_out_of_range, and trailing characters fail the end check.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> parseReal(std::string_view text) {
  const std::string trimmed = trimSpace(text);
  std::string_view s = trimmed;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // from_chars would also take "inf" and "nan"; only plain decimals count.
  for (const char c : s) {
    const bool allowed =
        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+';
    if (!allowed) return std::nullopt;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace peltrix::parsers
