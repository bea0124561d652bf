/*
 * Reads Markdown text, or a fragment already turned into marked text, into blocks of styled inline
 * runs. parseUnits splits long input into units. For each unit, protectInlineMath swaps inline
 * formulas for numbered marks, cmark parses the result (an overlong line is taken as plain text
 * instead), and one Converter walks the tree, turning nodes and marks into blocks and runs.
 * readUnits rejoins a paragraph that a cut went through. MarkdownBlockReader keeps each
 * non-fragment unit's blocks keyed by its text, and forgetUnused drops entries not read since its
 * last call.
 */
#include "features/common/markdown_reader.h"

#include <algorithm>
#include <map>
#include <memory>

#include "core/util/text.h"
#include "features/common/cmark_document.h"
#include "features/common/html_fragment.h"
#include "features/common/inline_markers.h"
#include "features/common/math_text.h"

namespace peltrix::common {

namespace {

using markers::kMarkLength;
using markers::markAt;

// One protected formula. Its position in the unit's vector is the number written between its
// kMathOpen and kMathClose marks.
struct Formula {
  std::string original;  // the matched text, delimiters included
  std::string tex;       // normalised
  std::string fallback;  // "$" + formula + "$"
};

// The ASCII punctuation that CommonMark lets a backslash escape: ! to /, : to @, [ to ` and { to
// ~.
bool isAsciiPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// Replaces inline formulas by marks, as the inline-math rule claims them from
// the parser: tried at every position before the other inline rules, so a
// backslash escape or a code span that starts earlier keeps its text.
std::string protectInlineMath(std::string_view text, std::vector<Formula>& formulas) {
  const size_t n = text.size();
  // Code spans: a run of backticks closes at the next run of the same length.
  std::map<size_t, std::vector<size_t>> runs;
  // Maps each backtick run length to the start positions of runs of that length. Positions are
  // pushed in increasing order, so each list is sorted for upper_bound below.
  for (size_t i = text.find('`'); i != std::string_view::npos; i = text.find('`', i)) {
    size_t j = i;
    while (j < n && text[j] == '`') ++j;
    runs[j - i].push_back(i);
    i = j;
  }
  InlineMathMatcher math(text);
  std::string out;
  out.reserve(n);
  size_t p = 0;
  while (p < n) {
    const size_t special = text.find_first_of("`\\$", p);
    if (special == std::string_view::npos) {
      out.append(text.substr(p));
      break;
    }
    out.append(text.substr(p, special - p));
    p = special;
    const char c = text[p];
    if (c == '`') {
      size_t k = 0;
      while (p + k < n && text[p + k] == '`') ++k;
      // The closer is the first later run of the same length. For "``a`b``", runs[2] is {0, 5}, so
      // at p = 0 the span ends at 5 + 2 = 7 and is copied whole. With no closer, only the
      // backticks themselves are copied.
      const auto& same = runs[k];
      const auto closer = std::upper_bound(same.begin(), same.end(), p);
      const size_t end = closer == same.end() ? p + k : *closer + k;
      out.append(text.substr(p, end - p));
      p = end;
      continue;
    }
    if (auto match = math.at(p)) {
      // The formula is trimmed and loses any marks it contains. A match whose formula is blank
      // stays as text and falls through to the rules below.
      const std::string formula = markers::stripMarks(util::trim(formulaSource(*match)));
      if (!util::trim(formula).empty()) {
        // The mark layout is kMathOpen, the decimal index, then kMathClose. The third formula of a
        // unit is written as open, "2", close.
        out += markers::mark(markers::kMathOpen) + std::to_string(formulas.size()) +
               markers::mark(markers::kMathClose);
        formulas.push_back(
            {match->text(), normalizeLatexForLoomMath(formula), "$" + util::trim(formula) + "$"});
        p = match->end;
        continue;
      }
    }
    // Math is tried first, so a backslash that starts a formula is claimed by it. Otherwise an
    // escaped punctuation character is copied together with its backslash, so it never opens a
    // code span or a formula.
    if (c == '\\' && p + 1 < n && isAsciiPunct(text[p + 1])) {
      out.append(text.substr(p, 2));
      p += 2;
      continue;
    }
    out += c;
    ++p;
  }
  return out;
}

std::string typeString(cmark_node* node) {
  return CmarkDocument::typeString(node);
}
std::string literalOf(cmark_node* node) {
  return CmarkDocument::literal(node);
}

// Walks cmark's tree (iteratively: nesting depth is the input's to choose) and
// builds blocks.
class Converter {
 public:
  // The options are held by reference and must outlive the converter.
  explicit Converter(const MarkdownReadOptions& options) : options_(options) {}

  // One parsed unit's blocks, appended to `out`. Style switches of a
  // fragment carry over from one unit to the next.
  void convert(cmark_node* root, const std::vector<Formula>& formulas, std::vector<Block>& out) {
    // Mark indices are resolved against the formulas of the unit now being converted. The pointer
    // is replaced on every call.
    formulas_ = &formulas;
    cmark_iter* iter = cmark_iter_new(root);
    // Frees the iterator on every way out of the loop.
    std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> guard(iter, &cmark_iter_free);
    cmark_event_type event;
    // cmark reports leaf nodes (text, code, breaks, code blocks, HTML, rules) with an ENTER event
    // only, so exit sees containers and inline spans.
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter);
      if (event == CMARK_EVENT_ENTER) {
        enter(node, out);
      } else {
        exit(node);
      }
    }
  }

  // A unit too long to parse as Markdown: its lines as plain paragraph text
  // (styles and formulas still apply).
  void plain(std::string_view text, const std::vector<Formula>& formulas, std::vector<Block>& out) {
    formulas_ = &formulas;
    Block block;
    block.kind = BlockKind::paragraph;
    out.push_back(std::move(block));
    // Inlines point into out.back(). Nothing else is pushed to out before finishInlines, so the
    // pointer stays valid.
    startInlines(out.back().inlines);
    size_t start = 0;
    // Using <= lets a text that ends in a newline run one more, empty, line, which adds nothing.
    while (start <= text.size()) {
      const size_t nl = text.find('\n', start);
      emit(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start),
           Emit::text);
      if (nl == std::string_view::npos) break;
      // Each newline becomes a line break. finishInlines later drops any breaks at the end.
      addLineBreak();
      start = nl + 1;
    }
    finishInlines();
    // A unit that yields only blank text leaves no block.
    if (out.back().inlines.empty()) out.pop_back();
  }

 private:
  // target is where new blocks go. list is the list block that ITEM nodes add to. counted records
  // whether this frame raised depth_, so exit lowers it. lastEndLine is the last source line of
  // the previous block in this container.
  struct Frame {
    std::vector<Block>* target = nullptr;
    Block* list = nullptr;
    bool counted = false;  // adds a level of nesting
    int lastEndLine = 0;
  };

  std::vector<Block>& target() { return *frames_.back().target; }

  Block& addBlock(BlockKind kind, cmark_node* node) {
    Frame& frame = frames_.back();
    Block block;
    block.kind = kind;
    const int start = cmark_node_get_start_line(node);
    if (options_.fragment && frame.lastEndLine > 0 && start > 0) {
      block.extraBlankLines = std::clamp(start - frame.lastEndLine - 2, 0, 20);
    }
    frame.lastEndLine = std::max(frame.lastEndLine, cmark_node_get_end_line(node));
    frame.target->push_back(std::move(block));
    // Later frames hold pointers into this block and its vector. Children go into the block's own
    // vectors before any sibling is pushed, which keeps those pointers valid.
    return frame.target->back();
  }

  void pushContainer(std::vector<Block>* into, Block* list, bool counted) {
    frames_.push_back({into, list, counted, 0});
    if (counted) ++depth_;
  }

  void enter(cmark_node* node, std::vector<Block>& out) {
    const cmark_node_type type = cmark_node_get_type(node);
    const std::string ext = typeString(node);
    switch (type) {
      case CMARK_NODE_DOCUMENT:
        frames_.push_back({&out, nullptr, false, 0});
        return;
      case CMARK_NODE_BLOCK_QUOTE:
        // Past kMaxNesting, a quote adds no block. An uncounted frame sends its content into the
        // current target.
        if (depth_ < kMaxNesting) {
          Block& quote = addBlock(BlockKind::quote, node);
          pushContainer(&quote.children, nullptr, true);
        } else {
          pushContainer(&target(), nullptr, false);
        }
        return;
      case CMARK_NODE_LIST:
        if (depth_ < kMaxNesting) {
          Block& list = addBlock(BlockKind::list, node);
          list.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
          list.start = cmark_node_get_list_start(node);
          list.tight = cmark_node_get_list_tight(node) != 0;
          // The list frame keeps the parent's vector as target. Its ITEM nodes put their blocks
          // into list->items instead.
          pushContainer(&target(), &list, true);
        } else {
          pushContainer(&target(), nullptr, false);
        }
        return;
      case CMARK_NODE_ITEM:
        // An item with no recorded list (its list was past the nesting limit) puts its blocks into
        // the current target.
        if (Block* list = frames_.back().list) {
          ListItem item;
          if (ext == "tasklist") item.task = cmark_gfm_extensions_get_tasklist_item_checked(node);
          list->items.push_back(std::move(item));
          pushContainer(&list->items.back().blocks, nullptr, false);
        } else {
          pushContainer(&target(), nullptr, false);
        }
        return;
      case CMARK_NODE_PARAGRAPH:
        // Inside a table no paragraph block is added, so text goes into the cell inlines started
        // at table_cell.
        if (!table_) startInlines(addBlock(BlockKind::paragraph, node).inlines);
        return;
      case CMARK_NODE_HEADING: {
        Block& heading = addBlock(BlockKind::heading, node);
        heading.level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
        startInlines(heading.inlines);
        return;
      }
      case CMARK_NODE_CODE_BLOCK: {
        Block& code = addBlock(BlockKind::codeBlock, node);
        // Formula marks are put back as their original text, then the other marks are removed. The
        // final newline cmark leaves on the literal is dropped.
        std::string text = markers::stripMarks(restoreMath(literalOf(node)));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        code.text = std::move(text);
        const char* info = cmark_node_get_fence_info(node);
        const std::string language = info ? markers::stripMarks(info) : "";
        // Only the first word of the info string names the language.
        code.language = language.substr(0, language.find_first_of(" \t"));
        return;
      }
      case CMARK_NODE_HTML_BLOCK: {
        // Markup written as text is shown as the text it is.
        Block& block = addBlock(BlockKind::paragraph, node);
        std::string text = literalOf(node);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        startInlines(block.inlines);
        emit(text, Emit::literal);
        finishInlines();
        // A block that holds only white space is removed again.
        if (block.inlines.empty()) target().pop_back();
        return;
      }
      case CMARK_NODE_THEMATIC_BREAK:
        addBlock(BlockKind::rule, node);
        return;
      default:
        break;
    }
    // The GFM table nodes are told apart by their type string, not by the node type.
    if (ext == "table") {
      Block& table = addBlock(BlockKind::table, node);
      const uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
      const uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(node);
      for (uint16_t c = 0; c < columns; ++c) {
        // An alignment byte of 'l', 'c' or 'r' sets that column's alignment. Any other byte, or no
        // alignment array, gives none.
        const uint8_t a = aligns ? aligns[c] : 0;
        table.aligns.push_back(a == 'l'   ? CellAlign::left
                               : a == 'c' ? CellAlign::center
                               : a == 'r' ? CellAlign::right
                                          : CellAlign::none);
      }
      // While table_ is set, paragraph enter and exit do nothing. Cell inlines are started and
      // finished per cell.
      table_ = &table;
      return;
    }
    if (ext == "table_header" || ext == "table_row") {
      // Header and body rows alike become rows. The header node comes first.
      if (table_) table_->rows.emplace_back();
      return;
    }
    if (ext == "table_cell") {
      if (table_ && !table_->rows.empty()) {
        table_->rows.back().emplace_back();
        startInlines(table_->rows.back().back());
      }
      return;
    }
    enterInline(node, type, ext);
  }

  void exit(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    const std::string ext = typeString(node);
    switch (type) {
      case CMARK_NODE_DOCUMENT:
        frames_.pop_back();
        return;
      case CMARK_NODE_BLOCK_QUOTE:
      case CMARK_NODE_LIST:
      case CMARK_NODE_ITEM:
        // Lowers depth_ only for a frame that raised it, which keeps the count matched with
        // pushContainer.
        if (frames_.back().counted) --depth_;
        frames_.pop_back();
        return;
      case CMARK_NODE_PARAGRAPH:
      case CMARK_NODE_HEADING:
        // Inside a table, the cell's exit finishes the inlines instead.
        if (table_) return;
        finishInlines();
        // Only empty paragraphs are removed. An empty heading stays.
        if (!target().empty() && target().back().inlines.empty() &&
            target().back().kind == BlockKind::paragraph) {
          target().pop_back();
        }
        return;
      case CMARK_NODE_EMPH:
        --emphasis_;
        return;
      case CMARK_NODE_STRONG:
        --strong_;
        return;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE:
        // Pops the entry pushed at enter, including the empty one an image pushes.
        if (!links_.empty()) links_.pop_back();
        return;
      default:
        break;
    }
    if (ext == "strikethrough") {
      --strike_;
    } else if (ext == "table_cell") {
      finishInlines();
    } else if (ext == "table") {
      table_ = nullptr;
    }
  }

  void enterInline(cmark_node* node, cmark_node_type type, const std::string& ext) {
    // Inline content always arrives inside a paragraph, heading or cell. This starts a paragraph
    // in any other case.
    if (!inlines_) {
      // Inline content outside a paragraph cannot come from cmark; keep it anyway.
      startInlines(addBlock(BlockKind::paragraph, node).inlines);
    }
    switch (type) {
      case CMARK_NODE_TEXT:
        emit(literalOf(node), Emit::text);
        return;
      case CMARK_NODE_SOFTBREAK:
        // In fragments a source line end is kept as a line break. In Markdown it becomes a space,
        // as CommonMark renders a soft break.
        if (options_.fragment) {
          addLineBreak();
        } else {
          emit(" ", Emit::text);
        }
        return;
      case CMARK_NODE_LINEBREAK:
        addLineBreak();
        return;
      case CMARK_NODE_CODE:
        emit(literalOf(node), Emit::code);
        return;
      case CMARK_NODE_HTML_INLINE: {
        const std::string literal = literalOf(node);
        // Only non-fragment Markdown turns an inline br tag into a line break. In fragments the
        // tag is shown as the text it is.
        if (!options_.fragment && isLineBreakTag(literal)) {
          addLineBreak();
        } else {
          emit(literal, Emit::literal);
        }
        return;
      }
      case CMARK_NODE_EMPH:
        ++emphasis_;
        return;
      case CMARK_NODE_STRONG:
        ++strong_;
        return;
      case CMARK_NODE_LINK: {
        const char* url = cmark_node_get_url(node);
        // The address is checked after its formulas are restored and its marks removed. An
        // unclickable address pushes an empty target, so the link's text shows unlinked.
        const auto target = clickableLinkTarget(markers::stripMarks(restoreMath(url ? url : "")));
        links_.push_back(target.value_or(""));
        return;
      }
      case CMARK_NODE_IMAGE:
        // Images are never fetched: their description stands in their place.
        links_.push_back("");
        return;
      default:
        break;
    }
    if (ext == "strikethrough") ++strike_;
  }

  // Drops spaces and slashes, then lower-cases. So "<BR/>", "< br / >" and "</br>" all count as
  // "<br>".
  static bool isLineBreakTag(std::string_view literal) {
    std::string lower;
    for (const char c : literal) {
      if (c != ' ' && c != '/')
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower == "<br>";
  }

  void startInlines(Inlines& inlines) { inlines_ = &inlines; }

  // A paragraph never ends in a line break or blank text.
  void finishInlines() {
    // Trailing line breaks and blank text runs are removed one by one until another kind of run is
    // last. A call with no inline target does nothing.
    if (!inlines_) return;
    Inlines& runs = *inlines_;
    while (!runs.empty()) {
      Inline& last = runs.back();
      if (last.kind == InlineKind::lineBreak) {
        runs.pop_back();
      } else if (last.kind == InlineKind::text && util::isBlank(last.text)) {
        runs.pop_back();
      } else {
        break;
      }
    }
    inlines_ = nullptr;
  }

  InlineStyle currentStyle(bool code) const {
    // Switches from marks are combined with the Markdown nesting counts. Underline and highlight
    // come from marks only. The innermost Markdown link wins over a link from marks.
    InlineStyle style = html_;
    style.bold = style.bold || strong_ > 0;
    style.italic = style.italic || emphasis_ > 0;
    style.strike = style.strike || strike_ > 0;
    style.code = style.code || code;
    style.link = links_.empty() ? htmlLink_ : links_.back();
    return style;
  }

  void addText(std::string_view text, bool code) {
    // Requires an inline target. Text joins the last run when its style is the same, so
    // neighbouring text nodes become one run.
    if (text.empty()) return;
    const InlineStyle style = currentStyle(code);
    if (!inlines_->empty() && inlines_->back().kind == InlineKind::text &&
        inlines_->back().style == style) {
      inlines_->back().text += text;
      return;
    }
    Inline run;
    run.text = std::string(text);
    run.style = style;
    inlines_->push_back(std::move(run));
  }

  void addLineBreak() {
    Inline run;
    run.kind = InlineKind::lineBreak;
    // The break carries the current style, including its link.
    run.style = currentStyle(false);
    inlines_->push_back(std::move(run));
  }

  void addMath(const Formula& formula) {
    Inline run;
    run.kind = InlineKind::math;
    run.text = formula.tex;
    run.fallback = formula.fallback;
    run.fallbackInCode = options_.mathFallbackInCode;
    run.style = currentStyle(false);
    inlines_->push_back(std::move(run));
  }

  // The formulas' own text in place of their marks (inside code and addresses).
  std::string restoreMath(std::string_view text) const {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
      if (markAt(text, i) == markers::kMathOpen) {
        size_t j = i + kMarkLength;
        size_t index = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
          // The index is capped at the formula count, so a long run of digits cannot overflow. An
          // index out of range outputs nothing. For example, "99999999999999999999" with 3
          // formulas stays 3 and is dropped.
          index = std::min<size_t>(index * 10 + (text[j] - '0'), formulas_->size());
          ++j;
        }
        // The closing mark is optional; the text resumes after it when it is present.
        if (markAt(text, j) == markers::kMathClose) j += kMarkLength;
        if (index < formulas_->size()) out += (*formulas_)[index].original;
        i = j;
        continue;
      }
      out += text[i++];
    }
    return out;
  }

  enum class Emit { text, code, literal };

  // Text with marks: style switches change the fragment's flags, formula marks
  // become formulas (or their text again inside code and literal markup).
  void emit(std::string_view text, Emit how) {
    // plain is the start of the text not yet added. Each mark flushes the text before it, changes
    // state, then moves plain past itself and its index.
    const bool code = how == Emit::code;
    size_t i = 0;
    size_t plain = 0;
    auto flush = [&](size_t upTo) {
      if (upTo <= plain) return;
      const std::string_view chunk = text.substr(plain, upTo - plain);
      if (how == Emit::literal) {
        // Literal markup keeps its line ends.
        size_t start = 0;
        for (size_t nl = chunk.find('\n'); nl != std::string_view::npos;
             nl = chunk.find('\n', start)) {
          addText(chunk.substr(start, nl - start), false);
          addLineBreak();
          start = nl + 1;
        }
        addText(chunk.substr(start), false);
      } else {
        addText(chunk, code);
      }
    };
    while (i < text.size()) {
      const int m = markAt(text, i);
      if (m < 0) {
        ++i;
        continue;
      }
      flush(i);
      i += kMarkLength;
      if (m == markers::kMathOpen || m == markers::kLinkOpen) {
        size_t index = 0;
        // Formula marks index this unit's formulas. Link marks index options_.links.
        const size_t limit = m == markers::kMathOpen ? formulas_->size() : options_.links.size();
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
          index = std::min<size_t>(index * 10 + (text[i] - '0'), limit);
          ++i;
        }
        // Any mark after the digits is taken as the terminator and skipped.
        if (markAt(text, i) >= 0) i += kMarkLength;
        if (m == markers::kLinkOpen) {
          // An index out of range clears the link, so the text that follows is unlinked.
          htmlLink_ = index < limit ? options_.links[index] : "";
        } else if (index < limit) {
          // Only plain text gets a math run. Inside code or literal markup the formula's original
          // text is added with its marks removed, keeping the code style.
          if (how == Emit::text) {
            addMath((*formulas_)[index]);
          } else {
            addText(markers::stripMarks((*formulas_)[index].original), code);
          }
        }
      } else {
        applyMark(m);
      }
      plain = i;
    }
    flush(text.size());
  }

  void applyMark(int m) {
    // Each switch sets its flag rather than counting. Two kBoldOn marks and one kBoldOff leave
    // bold off. Stray closing or index-end marks are ignored.
    switch (m) {
      case markers::kBoldOn:
      case markers::kBoldOff:
        html_.bold = m == markers::kBoldOn;
        break;
      case markers::kItalicOn:
      case markers::kItalicOff:
        html_.italic = m == markers::kItalicOn;
        break;
      case markers::kUnderlineOn:
      case markers::kUnderlineOff:
        html_.underline = m == markers::kUnderlineOn;
        break;
      case markers::kStrikeOn:
      case markers::kStrikeOff:
        html_.strike = m == markers::kStrikeOn;
        break;
      case markers::kHighlightOn:
      case markers::kHighlightOff:
        html_.highlight = m == markers::kHighlightOn;
        break;
      case markers::kCodeOn:
      case markers::kCodeOff:
        html_.code = m == markers::kCodeOn;
        break;
      case markers::kLinkClose:
        htmlLink_.clear();
        break;
      default:
        break;
    }
  }

  const MarkdownReadOptions& options_;
  const std::vector<Formula>* formulas_ = nullptr;
  std::vector<Frame> frames_;
  // The number of counted containers now open, checked against kMaxNesting.
  int depth_ = 0;
  Inlines* inlines_ = nullptr;
  Block* table_ = nullptr;
  // Nesting counts of the Markdown spans now open. Any count above zero turns its style on.
  int strong_ = 0;
  int emphasis_ = 0;
  int strike_ = 0;
  // A stack of Markdown link targets. An empty entry stands for an unclickable link or an image.
  std::vector<std::string> links_;
  // Switches read from marks. The Converter is shared by all units of a read, so these carry
  // across cuts.
  InlineStyle html_;
  std::string htmlLink_;
};

// Once a unit reaches this size, it is cut after the next blank line outside a fenced block.
constexpr size_t kParseTarget = 8 * 1024;

}  // namespace

std::vector<ParseUnit> parseUnits(std::string_view text) {
  // Text no longer than kParseUnit is a single Markdown unit.
  if (text.size() <= kParseUnit) return {{text, false}};
  std::vector<ParseUnit> units;
  size_t unitStart = 0;
  bool inFence = false;
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    const size_t lineEnd = std::min(text.find('\n', pos), n);
    const size_t next = lineEnd == n ? n : lineEnd + 1;
    // A line longer than kParseUnit becomes a plain unit by itself. Any text gathered before it is
    // emitted first.
    if (next - pos > kParseUnit) {
      if (pos > unitStart) units.push_back({text.substr(unitStart, pos - unitStart), false});
      units.push_back({text.substr(pos, next - pos), true});
      unitStart = pos = next;
      inFence = false;
      continue;
    }
    // When adding this line would push the unit past kParseUnit, the unit is cut before the line,
    // even inside a paragraph or fence.
    if (next - unitStart > kParseUnit && pos > unitStart) {
      units.push_back({text.substr(unitStart, pos - unitStart), false});
      unitStart = pos;
      inFence = false;
    }
    const std::string_view line = text.substr(pos, lineEnd - pos);
    // A line of only spaces gives npos, which min turns into 4, so it never opens a fence.
    const size_t indent = std::min<size_t>(line.find_first_not_of(' '), 4);
    if (indent < 4 &&
        (line.compare(indent, 3, "```") == 0 || line.compare(indent, 3, "~~~") == 0)) {
      inFence = !inFence;
    }
    // The blank line stays in the earlier unit. Such cuts leave a blank line before the next unit,
    // so that unit never continues.
    if (!inFence && util::isBlank(line) && next - unitStart >= kParseTarget) {
      units.push_back({text.substr(unitStart, next - unitStart), false});
      unitStart = next;
    }
    pos = next;
  }
  if (unitStart < n) units.push_back({text.substr(unitStart), false});
  // A unit continues its predecessor when neither the line before the cut
  // nor the line after it is blank.
  for (size_t i = 1; i < units.size(); ++i) {
    // at is the unit's offset in text. at - 1 is the newline ending the previous line, so rfind
    // from at - 2 finds where that line starts. For "a\nb\n" cut at 2, previous is "a\n".
    const size_t at = static_cast<size_t>(units[i].text.data() - text.data());
    const size_t before = at >= 2 ? text.rfind('\n', at - 2) : std::string_view::npos;
    const size_t lineStart = before == std::string_view::npos ? 0 : before + 1;
    const std::string_view previous = text.substr(lineStart, at - lineStart);
    const std::string_view first = units[i].text.substr(0, units[i].text.find('\n'));
    units[i].continues = !util::isBlank(previous) && !util::isBlank(first);
  }
  return units;
}

namespace {

// Reads `text` unit by unit; `blocksOf` gives a unit's blocks from the
// function that parses it.
using UnitSource = std::function<std::vector<Block>(
    const ParseUnit&, const std::function<std::vector<Block>()>& parse)>;

std::vector<Block> readUnits(std::string_view text, const MarkdownReadOptions& options,
                             const UnitSource& blocksOf) {
  // One converter for all units, so switches and links from marks carry across cuts. Formula
  // indices restart in each unit.
  Converter converter(options);
  std::vector<Block> out;
  for (const ParseUnit& unit : parseUnits(text)) {
    auto parse = [&] {
      std::vector<Formula> formulas;
      const std::string protectedText = protectInlineMath(unit.text, formulas);
      std::vector<Block> blocks;
      if (unit.plain) {
        converter.plain(protectedText, formulas, blocks);
      } else {
        CmarkDocument document(protectedText);
        if (document.root()) converter.convert(document.root(), formulas, blocks);
      }
      return blocks;
    };
    // blocksOf may return cached blocks instead of calling parse.
    std::vector<Block> blocks = blocksOf ? blocksOf(unit, parse) : parse();
    auto next = blocks.begin();
    // Only the last block read so far and the unit's first block are joined, and only when both
    // are paragraphs.
    if (unit.continues && !out.empty() && out.back().kind == BlockKind::paragraph &&
        next != blocks.end() && next->kind == BlockKind::paragraph) {
      // The paragraph the cut went through is shown whole.
      Inline lineEnd;
      // The join matches soft-break handling: a line break in fragments, a space otherwise.
      if (options.fragment) {
        lineEnd.kind = InlineKind::lineBreak;
      } else {
        lineEnd.text = " ";
      }
      out.back().inlines.push_back(std::move(lineEnd));
      for (Inline& run : next->inlines) out.back().inlines.push_back(std::move(run));
      ++next;
    }
    for (; next != blocks.end(); ++next) out.push_back(std::move(*next));
  }
  return out;
}

}  // namespace

std::vector<Block> readMarkdownBlocks(std::string_view text, const MarkdownReadOptions& options) {
  // Reads with no cache.
  return readUnits(text, options, nullptr);
}

MarkdownBlockReader::MarkdownBlockReader(MarkdownReadOptions options)
    : options_(std::move(options)) {}

std::vector<Block> MarkdownBlockReader::unitBlocks(
    const ParseUnit& unit, const std::function<std::vector<Block>()>& parse) {
  std::string key;
  key.reserve(unit.text.size() + 1);
  // The leading letter keeps a plain reading and a Markdown reading of the same text apart.
  key += unit.plain ? 'P' : 'M';
  key += unit.text;
  if (auto it = units_.find(key); it != units_.end()) {
    // A hit is marked used and counted, and a copy of its blocks is returned.
    it->second.used = true;
    ++reusedUnits_;
    return it->second.blocks;
  }
  std::vector<Block> blocks = parse();
  // A freshly parsed unit is stored as used, so the next forgetUnused keeps it.
  units_.insert_or_assign(std::move(key), Unit{blocks, true});
  return blocks;
}

std::vector<Block> MarkdownBlockReader::read(std::string_view text) {
  // A fragment's converter carries style switches between units: no unit
  // stands on its own.
  if (options_.fragment) return readUnits(text, options_, nullptr);
  return readUnits(text, options_, [this](const ParseUnit& unit, const auto& parse) {
    return unitBlocks(unit, parse);
  });
}

void MarkdownBlockReader::forgetUnused() {
  // Keeps only the units read since the last call, then clears their flags. A unit must be read
  // again before the next call to stay.
  std::erase_if(units_, [](const auto& entry) { return !entry.second.used; });
  for (auto& [key, unit] : units_) unit.used = false;
  reusedUnits_ = 0;
}

// Cleans the text and protects formulas over the whole text at once, with no units. Returns the
// formulas' matched texts in order, delimiters included.
std::vector<std::string> inlineFormulasOf(std::string_view markdown) {
  std::vector<Formula> formulas;
  protectInlineMath(markers::cleanInput(markdown), formulas);
  std::vector<std::string> out;
  for (const auto& formula : formulas) out.push_back(formula.original);
  return out;
}

}  // namespace peltrix::common
