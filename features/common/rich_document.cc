/*
 * Flattens a RichDocument into plain text, one line per paragraph, heading, code block, formula,
 * rule or table row. appendBlock and appendBlocks recurse into quotes and list items. appendLine
 * adds a newline only between lines, so the text neither starts nor ends with one. Each list item
 * is first rendered into its own string and then split again, so its marker sits on the first line
 * and the later lines are padded by the marker's width.
 */
#include "features/common/rich_document.h"

namespace peltrix::common {

namespace {

// Declared ahead because appendBlock and appendBlocks call each other.
void appendBlocks(std::string& out, const std::vector<Block>& blocks, const std::string& indent);

void appendLine(std::string& out, const std::string& indent, const std::string& text) {
  if (!out.empty()) out += '\n';
  out += indent;
  out += text;
}

void appendBlock(std::string& out, const Block& block, const std::string& indent) {
  switch (block.kind) {
    case BlockKind::paragraph:
    case BlockKind::heading:
      // Math runs in the inlines contribute their fallback text.
      appendLine(out, indent, plainText(block.inlines));
      break;
    case BlockKind::codeBlock:
      appendLine(out, indent, block.text);
      break;
    case BlockKind::displayMath:
      appendLine(out, indent, block.fallback);
      break;
    case BlockKind::rule:
      appendLine(out, indent, "—");
      break;
    case BlockKind::quote:
      // A quote's children are written at the same indent, with no marker.
      appendBlocks(out, block.children, indent);
      break;
    case BlockKind::list: {
      // Numbering starts at block.start and goes up by one per item.
      int number = block.start;
      for (const ListItem& item : block.items) {
        std::string marker = block.ordered ? std::to_string(number++) + ". " : "• ";
        if (item.task) marker += *item.task ? "☑ " : "☐ ";
        std::string body;
        appendBlocks(body, item.blocks, "");
        // The marker goes on the item's first line, its other lines indented.
        std::string line;
        size_t start = 0;
        bool first = true;
        // `start <= size` makes an empty body still yield one line holding the marker. Padding is
        // counted in bytes: "• " is four bytes in UTF-8, so continuation lines get four spaces.
        while (start <= body.size()) {
          const size_t nl = body.find('\n', start);
          const std::string piece =
              body.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
          appendLine(out, indent, (first ? marker : std::string(marker.size(), ' ')) + piece);
          first = false;
          if (nl == std::string::npos) break;
          start = nl + 1;
        }
      }
      break;
    }
    case BlockKind::table:
      for (const auto& row : block.rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
          // Cells are separated by tabs.
          if (c > 0) line += '\t';
          line += plainText(row[c]);
        }
        appendLine(out, indent, line);
      }
      break;
  }
}

void appendBlocks(std::string& out, const std::vector<Block>& blocks, const std::string& indent) {
  for (const Block& block : blocks) appendBlock(out, block, indent);
}

}  // namespace

std::string plainText(const Inlines& inlines) {
  std::string out;
  for (const Inline& run : inlines) {
    switch (run.kind) {
      case InlineKind::text:
        out += run.text;
        break;
      case InlineKind::lineBreak:
        out += '\n';
        break;
      case InlineKind::math:
        out += run.fallback;
        break;
    }
  }
  return out;
}

std::string plainText(const RichDocument& document) {
  std::string out;
  appendBlocks(out, document.blocks, "");
  return out;
}

}  // namespace peltrix::common
