// The commands that stand for single symbols, big operators, named operators, accents and
// delimiters, and the mapping of letters and digits into the math alphabets.
#pragma once

#include <string_view>

#include "features/common/math/tex_ast.h"

namespace peltrix::common::math {

enum class SymbolKind : std::uint8_t {
  Symbol,   // a character of class `cls`
  BigOp,    // a large operator; `limits` says whether limits go above/below in display
  NamedOp,  // an operator written as upright text (`name`)
  Accent,   // a combining accent; `stretchy` for the wide forms
};

struct SymbolInfo {
  SymbolKind kind;
  char32_t ch;
  AtomClass cls;
  bool limits;               // BigOp, NamedOp
  bool stretchy;             // Accent
  std::u32string_view name;  // NamedOp text
};

// The symbol behind `\name`, or nullptr.
const SymbolInfo* lookupSymbol(std::string_view name);
// The class TeX gives a character typed directly (e.g. '+' Bin, '=' Rel, '≤' Rel).
AtomClass classOfCharacter(char32_t c);
// The character drawn for `c` in `alphabet` (e.g. 'x' → U+1D465 by default).
char32_t mapToAlphabet(char32_t c, Alphabet alphabet);
// Whether `c` may follow \left, \right, \middle or \big.
bool isDelimiter(char32_t c);

}  // namespace peltrix::common::math
