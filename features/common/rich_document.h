// The document the rich-content views draw: blocks (paragraphs, headings,
// lists, tables, code, quotes, rules, display formulas) holding flat runs of
// styled inline content. Built from stored HTML fragments and from Markdown by
// the readers in rich_content.h; it never holds markup of its own, so nothing
// in it can run or be followed without the view deciding so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace peltrix::common {

struct InlineStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool highlight = false;
  bool code = false;  // monospace
  // The target a click opens; only http, https and mailto addresses are kept
  // (see clickableLinkTarget), so an empty link means "not clickable".
  std::string link;

  bool operator==(const InlineStyle&) const = default;
};

enum class InlineKind {
  text,       // `text` in `style`
  lineBreak,  // a forced line break
  math,       // a text-style formula: `text` is the TeX, normalised
};

struct Inline {
  InlineKind kind = InlineKind::text;
  std::string text;
  InlineStyle style;
  // For math: what is shown when the formula cannot be typeset.
  std::string fallback;
  // For math: the fallback is drawn in the code (monospace) style.
  bool fallbackInCode = false;

  bool operator==(const Inline&) const = default;
};

using Inlines = std::vector<Inline>;

enum class BlockKind {
  paragraph,
  heading,      // `level` 1…6
  list,         // `items`; `ordered` with `start`
  codeBlock,    // `text`
  quote,        // `children`
  rule,         // a horizontal rule
  table,        // `rows` of cells, the first row the header
  displayMath,  // `text` is the TeX, normalised; `fallback` on failure
};

enum class CellAlign : std::uint8_t { none, left, center, right };

struct Block;

struct ListItem {
  // Set for task-list items: whether the box is ticked.
  std::optional<bool> task;
  std::vector<Block> blocks;

  bool operator==(const ListItem&) const;
};

struct Block {
  BlockKind kind = BlockKind::paragraph;
  Inlines inlines;  // paragraph, heading
  int level = 0;    // heading
  std::string text;
  std::string fallback;
  std::string language;                    // code block info word
  std::vector<Block> children;             // quote
  bool ordered = false;                    // list
  int start = 1;                           // list
  bool tight = true;                       // list
  std::vector<ListItem> items;             // list
  std::vector<CellAlign> aligns;           // table, one per column
  std::vector<std::vector<Inlines>> rows;  // table
  // Blank source lines between this block and the one before, beyond the one
  // that separates them anyway (a note's empty paragraphs keep their room).
  int extraBlankLines = 0;

  bool operator==(const Block&) const = default;
};

struct RichDocument {
  std::vector<Block> blocks;

  bool empty() const { return blocks.empty(); }

  bool operator==(const RichDocument&) const = default;
};

// Written out: Block is incomplete where ListItem is declared, and a
// defaulted comparison here crashes some compilers (clang 14).
inline bool ListItem::operator==(const ListItem& other) const {
  return task == other.task && blocks == other.blocks;
}

// Containers (quotes, lists) nest at most this deep; deeper content is kept,
// flattened into the innermost allowed container, so hostile input cannot
// exhaust the stack of anything that walks the document.
inline constexpr int kMaxNesting = 12;

// The document's text as a reader would copy it: blocks on their own lines,
// list markers, cells separated by tabs, formulas as their TeX between "$"
// (display: "$$") signs.
std::string plainText(const RichDocument& document);
std::string plainText(const Inlines& inlines);

}  // namespace peltrix::common
