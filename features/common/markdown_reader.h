// GitHub-flavoured Markdown (cmark-gfm with its table, strikethrough,
// autolink and task-list extensions) plus the inline-math rule, read into the
// rich document. Used for Markdown replies and for the text of HTML fragments.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Reads like readMarkdownBlocks, keeping the blocks of every unit (see
// parseUnits) it read: reading a text again after more was added at its end
// (a reply streaming in) parses only the units that changed, usually the last
// one. The blocks are the same as readMarkdownBlocks gives. A fragment's style
// switches carry over from unit to unit, so fragments are always read whole.
class MarkdownBlockReader {
 public:
  explicit MarkdownBlockReader(MarkdownReadOptions options = {});

  std::vector<Block> read(std::string_view text);
  // Drops the units not read since the last call (call it after reading all
  // pieces of a text), and counts reused units from zero.
  void forgetUnused();
  // Units taken over since forgetUnused was last called.
  size_t reusedUnits() const { return reusedUnits_; }

 private:
  struct Unit {
    std::vector<Block> blocks;
    bool used = true;
  };
  std::vector<Block> unitBlocks(const ParseUnit& unit,
                                const std::function<std::vector<Block>()>& parse);

  MarkdownReadOptions options_;
  std::unordered_map<std::string, Unit> units_;  // by plain flag and text
  size_t reusedUnits_ = 0;
};

// The inline-math protection step on its own: every inline-math match the
// Markdown inline parser would reach (not inside code spans, not after a
// backslash escape) whose formula is not blank, in order. For tests.
std::vector<std::string> inlineFormulasOf(std::string_view markdown);

}  // namespace peltrix::common
