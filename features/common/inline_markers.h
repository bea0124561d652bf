// Marks carried through the Markdown parser inside text: Unicode
// noncharacters U+FDD0…U+FDEF, which no text may contain (cleanInput removes
// them), so style switches read from an HTML fragment and protected formulas
// survive parsing as ordinary letters and are read back from the parsed text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace peltrix::common::markers {

// Offsets from U+FDD0.
enum Mark : unsigned char {
  kMathOpen = 0x00,  // followed by the formula's index in digits and kMathClose
  kMathClose = 0x01,
  kBoldOn = 0x02,
  kBoldOff = 0x03,
  kItalicOn = 0x04,
  kItalicOff = 0x05,
  kUnderlineOn = 0x06,
  kUnderlineOff = 0x07,
  kStrikeOn = 0x08,
  kStrikeOff = 0x09,
  kHighlightOn = 0x0A,
  kHighlightOff = 0x0B,
  kCodeOn = 0x0C,
  kCodeOff = 0x0D,
  kLinkOpen = 0x0E,  // followed by the link's index in digits and kLinkIndexEnd
  kLinkIndexEnd = 0x0F,
  kLinkClose = 0x10,
};

inline std::string mark(Mark m) {
  std::string out = "\xEF\xB7";
  out += static_cast<char>(0x90 + m);
  return out;
}

// The mark whose encoding starts at `at`, or -1.
inline int markAt(std::string_view text, size_t at) {
  if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xEF ||
      static_cast<unsigned char>(text[at + 1]) != 0xB7) {
    return -1;
  }
  const auto third = static_cast<unsigned char>(text[at + 2]);
  return third >= 0x90 && third <= 0xAF ? third - 0x90 : -1;
}

inline constexpr size_t kMarkLength = 3;

// Valid UTF-8 with the noncharacters U+FDD0…U+FDEF and NUL replaced, and line
// ends made "\n".
std::string cleanInput(std::string_view text);

// The text without any marks (for code, addresses and copied sources).
std::string stripMarks(std::string_view text);

}  // namespace peltrix::common::markers
