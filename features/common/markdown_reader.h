// GitHub-flavoured Markdown (cmark-gfm with its table, strikethrough,
// autolink and task-list extensions) plus the inline-math rule, read into the
// rich document. Used for Markdown replies and for the text of HTML fragments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "features/common/rich_document.h"

namespace peltrix::common {

// cmark-gfm 0.29 takes time quadratic in the length of some inputs (runs of
// emphasis delimiters between links, long tables, unclosed brackets), so a
// long text is parsed in units of at most kParseUnit bytes, cut at blank
// lines outside code fences where it can and at line ends where it must. A
// single line longer than a unit is not read as Markdown at all.
inline constexpr size_t kParseUnit = 16 * 1024;

struct ParseUnit {
  std::string_view text;
  bool plain = false;
  // Cut from the unit before it inside a paragraph: its first paragraph goes on.
  bool continues = false;
};

std::vector<ParseUnit> parseUnits(std::string_view text);

struct MarkdownReadOptions {
  // The text comes from an HTML fragment: every line is a line of its own (soft
  // line breaks are kept), blank lines keep their room, and style marks and
  // link marks refer to `links`.
  bool fragment = false;
  std::vector<std::string> links;
  // A formula that cannot be typeset falls back to its source in the code style.
  bool mathFallbackInCode = false;
};

// `text` must have gone through markers::cleanInput (a fragment's text comes
// marked from readHtmlFragment).
std::vector<Block> readMarkdownBlocks(std::string_view text, const MarkdownReadOptions& options);

// The inline-math protection step on its own: every inline-math match the
// Markdown inline parser would reach (not inside code spans, not after a
// backslash escape) whose formula is not blank, in order. For tests.
std::vector<std::string> inlineFormulasOf(std::string_view markdown);

}  // namespace peltrix::common
