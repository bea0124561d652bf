// A compact text form of a rich document, so tests can state what a reader
// must produce in one line: p(…) paragraph, h2(…) heading, ul[…]/ol3[…] list
// with li(…) items (task items li[x](…) / li[ ](…)), code{…}, quote(…), hr,
// table[…] with rows "|"-separated and cells ";"-separated, $$…$$ display
// formula. Inlines: plain text as is, "/" a line break, $…$ a formula, and
// styled text as [b i u s hl code link=…:text].
#pragma once

#include <string>

#include "features/common/rich_document.h"

namespace peltrix::common::testing {

inline std::string describe(const Inlines& inlines) {
  std::string out;
  for (const Inline& run : inlines) {
    switch (run.kind) {
      case InlineKind::lineBreak:
        out += "/";
        break;
      case InlineKind::math:
        out += "$" + run.text + "$";
        break;
      case InlineKind::text: {
        const InlineStyle& s = run.style;
        std::string flags;
        auto add = [&](bool on, const std::string& name) {
          if (!on) return;
          if (!flags.empty()) flags += ' ';
          flags += name;
        };
        add(s.bold, "b");
        add(s.italic, "i");
        add(s.underline, "u");
        add(s.strike, "s");
        add(s.highlight, "hl");
        add(s.code, "code");
        add(!s.link.empty(), "link=" + s.link);
        out += flags.empty() ? run.text : "[" + flags + ":" + run.text + "]";
        break;
      }
    }
  }
  return out;
}

std::string describe(const std::vector<Block>& blocks);

inline std::string describe(const Block& block) {
  switch (block.kind) {
    case BlockKind::paragraph:
      return "p(" + describe(block.inlines) + ")";
    case BlockKind::heading:
      return "h" + std::to_string(block.level) + "(" + describe(block.inlines) + ")";
    case BlockKind::codeBlock:
      return "code{" + block.text + "}";
    case BlockKind::quote:
      return "quote(" + describe(block.children) + ")";
    case BlockKind::rule:
      return "hr";
    case BlockKind::displayMath:
      return "$$" + block.text + "$$";
    case BlockKind::list: {
      std::string out = block.ordered ? "ol" + std::to_string(block.start) + "[" : "ul[";
      for (size_t i = 0; i < block.items.size(); ++i) {
        if (i > 0) out += " ";
        const ListItem& item = block.items[i];
        out += "li";
        if (item.task) out += *item.task ? "[x]" : "[ ]";
        out += "(" + describe(item.blocks) + ")";
      }
      return out + "]";
    }
    case BlockKind::table: {
      std::string out = "table[";
      for (size_t r = 0; r < block.rows.size(); ++r) {
        if (r > 0) out += "|";
        for (size_t c = 0; c < block.rows[r].size(); ++c) {
          if (c > 0) out += ";";
          out += describe(block.rows[r][c]);
        }
      }
      return out + "]";
    }
  }
  return "?";
}

inline std::string describe(const std::vector<Block>& blocks) {
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += " ";
    out += describe(blocks[i]);
  }
  return out;
}

inline std::string describe(const RichDocument& document) {
  return describe(document.blocks);
}

}  // namespace peltrix::common::testing
