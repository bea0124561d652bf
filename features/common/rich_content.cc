/*
 * Turns stored HTML fragments and Markdown replies into RichDocuments, and Markdown replies into
 * stored fragment HTML. The two document readers first normalise delimiters with
 * normalizeMathMarkdownForLoomMath and cut out each block-math match as a displayMath block. They
 * read the text between matches either through readHtmlFragment and fragment-mode Markdown, or as
 * math Markdown, optionally through a MarkdownBlockReader that can take over unchanged units.
 * markdownToStyledHtml hides every math span behind a numbered placeholder, renders the rest
 * through cmark with StyledHtmlWriter, then puts the escaped formulas back.
 */
#include "features/common/rich_content.h"

#include "core/util/text.h"
#include "features/common/cmark_document.h"
#include "features/common/html_fragment.h"
#include "features/common/inline_markers.h"
#include "features/common/markdown_reader.h"
#include "features/common/math_text.h"

namespace peltrix::common {

namespace {

void appendBlocks(RichDocument& document, std::vector<Block> blocks) {
  for (auto& block : blocks) document.blocks.push_back(std::move(block));
}

void appendFragmentText(RichDocument& document, std::string_view html) {
  if (html.empty()) return;
  // The links readHtmlFragment collected from the tags go to the Markdown reader together with the
  // tag-free text.
  MarkedText marked = readHtmlFragment(html);
  MarkdownReadOptions options;
  options.fragment = true;
  options.links = std::move(marked.links);
  appendBlocks(document, readMarkdownBlocks(marked.text, options));
}

MarkdownReadOptions mathMarkdownOptions() {
  MarkdownReadOptions options;
  options.mathFallbackInCode = true;
  return options;
}

// With `reader`, every piece of Markdown goes through it (see MathMarkdownReader).
void appendMarkdown(RichDocument& document, std::string_view markdown,
                    MarkdownBlockReader* reader) {
  // Blank pieces, such as the gap between two adjacent formulas, add no blocks and never reach the
  // reader.
  if (util::isBlank(markdown)) return;
  appendBlocks(document, reader ? reader->read(markdown)
                                : readMarkdownBlocks(markdown, mathMarkdownOptions()));
}

Block displayMath(std::string tex, std::string fallback) {
  Block block;
  block.kind = BlockKind::displayMath;
  block.text = std::move(tex);
  block.fallback = std::move(fallback);
  return block;
}

std::string escapeHtml(std::string_view text) {
  // "&" is replaced first so that the "&" of the entities added next is not escaped again: "<&"
  // becomes "&lt;&amp;".
  std::string out = util::replaceAll(text, "&", "&amp;");
  out = util::replaceAll(out, "<", "&lt;");
  return util::replaceAll(out, ">", "&gt;");
}

// Writes cmark's tree as a stored fragment. Iterative: nesting depth is the
// input's to choose.
class StyledHtmlWriter {
 public:
  // cmark's iterator yields an enter and an exit event per node, so nesting needs no recursion.
  // out_ is moved out, so each writer serves one tree; callers build a fresh one.
  std::string write(cmark_node* root) {
    cmark_iter* iter = cmark_iter_new(root);
    cmark_event_type event;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
      cmark_node* node = cmark_iter_get_node(iter);
      if (event == CMARK_EVENT_ENTER) {
        enter(node);
      } else {
        exit(node);
      }
    }
    cmark_iter_free(iter);
    return std::move(out_);
  }

 private:
  // A pending bullet goes into the first paragraph of its item only; later paragraphs of the same
  // item get none.
  void openParagraph() {
    out_ += "<p>";
    if (bulletPending_) out_ += "• ";
    bulletPending_ = false;
  }

  // Code and HTML blocks become one plain, escaped paragraph. Empty ones are dropped unless an
  // item still waits for its bullet.
  void textBlock(const std::string& raw) {
    const std::string text = escapeHtml(util::trim(raw));
    if (text.empty() && !bulletPending_) return;
    openParagraph();
    out_ += text + "</p>";
  }

  void enter(cmark_node* node) {
    // Extension nodes such as strikethrough and tables fall to the default case and are told apart
    // by this name.
    const std::string ext = CmarkDocument::typeString(node);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        openParagraph();
        return;
      case CMARK_NODE_HEADING:
        openParagraph();
        out_ += "<b>";
        return;
      case CMARK_NODE_ITEM:
        bulletPending_ = true;
        return;
      case CMARK_NODE_LIST:
        bulletPending_ = false;  // an item that starts with a list has no text of its own
        return;
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_BLOCK:
        textBlock(CmarkDocument::literal(node));
        return;
      // Code spans and inline HTML are written as escaped text, so their styling is lost and raw
      // markup never passes through.
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_HTML_INLINE:
        out_ += escapeHtml(CmarkDocument::literal(node));
        return;
      case CMARK_NODE_SOFTBREAK:
        out_ += "\n";
        return;
      case CMARK_NODE_LINEBREAK:
        out_ += "<br>";
        return;
      case CMARK_NODE_STRONG:
        out_ += "<b>";
        return;
      case CMARK_NODE_EMPH:
        out_ += "<i>";
        return;
      default:
        break;
    }
    if (ext == "strikethrough") {
      out_ += "<s>";
    } else if (ext == "table_header" || ext == "table_row") {
      // Each table row is its own paragraph. Resetting firstCell_ puts the separator only between
      // cells: a row "a", "b" gives "<p>a | b</p>".
      openParagraph();
      firstCell_ = true;
    } else if (ext == "table_cell") {
      if (!firstCell_) out_ += " | ";
      firstCell_ = false;
    }
  }

  void exit(cmark_node* node) {
    const std::string ext = CmarkDocument::typeString(node);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_PARAGRAPH:
        out_ += "</p>";
        return;
      case CMARK_NODE_HEADING:
        out_ += "</b></p>";
        return;
      case CMARK_NODE_ITEM:
        // An item that never opened a paragraph, for instance an empty one, still gets a bullet
        // paragraph of its own.
        if (bulletPending_) out_ += "<p>• </p>";
        bulletPending_ = false;
        return;
      case CMARK_NODE_STRONG:
        out_ += "</b>";
        return;
      case CMARK_NODE_EMPH:
        out_ += "</i>";
        return;
      default:
        break;
    }
    if (ext == "strikethrough") {
      out_ += "</s>";
    } else if (ext == "table_header" || ext == "table_row") {
      out_ += "</p>";
    }
  }

  std::string out_;
  bool bulletPending_ = false;
  bool firstCell_ = true;
};

// The formula's index goes between the two markers, as in "QVXMATH0ENDQVX". Letters and digits
// carry no Markdown meaning, so cmark leaves the placeholder as text.
constexpr std::string_view kPlaceholderStart = "QVXMATH";
constexpr std::string_view kPlaceholderEnd = "ENDQVX";

}  // namespace

RichDocument richContentDocument(std::string_view html) {
  const std::string text = normalizeMathMarkdownForLoomMath(markers::cleanInput(html));
  RichDocument document;
  size_t copied = 0;
  for (const auto& match : findAllBlockMath(text)) {
    appendFragmentText(document, std::string_view(text).substr(copied, match.begin - copied));
    copied = match.end;
    // Tags are removed, entities decoded and the result trimmed. The fallback always uses "$$",
    // whatever the delimiters: "\[a &lt; b\]" gives TeX "a < b" and fallback "$$a < b$$". A
    // formula that comes out empty is dropped along with its text.
    const std::string source = util::trim(decodeBasicEntities(removeTags(formulaSource(match))));
    const std::string tex = normalizeLatexForLoomMath(source);
    if (!tex.empty()) document.blocks.push_back(displayMath(tex, "$$" + source + "$$"));
  }
  appendFragmentText(document, std::string_view(text).substr(copied));
  return document;
}

namespace {

// The text between display formulas is Markdown; with `reader` it is read
// through it, and `reused` counts the units it took over.
RichDocument readMathMarkdown(std::string_view markdown, MarkdownBlockReader* reader,
                              size_t* reused) {
  const std::string text = normalizeMathMarkdownForLoomMath(markers::cleanInput(markdown));
  RichDocument document;
  size_t copied = 0;
  auto markdownUpTo = [&](size_t end) {
    // Reads from `copied` to `end`, so `copied` must be moved past each formula before the next
    // call.
    appendMarkdown(document, std::string_view(text).substr(copied, end - copied), reader);
  };
  for (const auto& match : findAllBlockMath(text)) {
    markdownUpTo(match.begin);
    copied = match.end;
    const std::string tex = normalizeLatexForLoomMath(formulaSource(match));
    // The fallback is the matched text as written, delimiters included.
    if (!tex.empty()) document.blocks.push_back(displayMath(tex, match.text()));
  }
  markdownUpTo(text.size());
  if (reader) {
    *reused = reader->reusedUnits();
    reader->forgetUnused();
  }
  return document;
}

}  // namespace

RichDocument mathMarkdownDocument(std::string_view markdown) {
  return readMathMarkdown(markdown, nullptr, nullptr);
}

MathMarkdownReader::MathMarkdownReader() : reader_(mathMarkdownOptions()) {}

RichDocument MathMarkdownReader::read(std::string_view markdown) {
  // Reset so that reusedUnits() reports this read alone.
  reusedUnits_ = 0;
  return readMathMarkdown(markdown, &reader_, &reusedUnits_);
}

std::string markdownToStyledHtml(std::string_view markdown) {
  if (util::isBlank(markdown)) return "";
  const std::string text = markers::cleanInput(markdown);
  std::vector<std::string> formulas;
  std::string protectedText;
  size_t copied = 0;
  // Formulas are swapped out before cmark sees the text, so underscores or asterisks in TeX cannot
  // turn into emphasis.
  for (const auto& match : findAllMathSpans(text)) {
    protectedText.append(text, copied, match.begin - copied);
    protectedText += std::string(kPlaceholderStart) + std::to_string(formulas.size()) +
                     std::string(kPlaceholderEnd);
    formulas.push_back(match.text());
    copied = match.end;
  }
  protectedText.append(text, copied);

  // Long replies are parsed in units, as for display (see parseUnits).
  std::string html;
  for (const ParseUnit& unit : parseUnits(protectedText)) {
    if (unit.plain) {
      const std::string line = escapeHtml(util::trim(unit.text));
      if (!line.empty()) html += "<p>" + line + "</p>";
      continue;
    }
    CmarkDocument document(unit.text);
    if (document.root()) html += StyledHtmlWriter().write(document.root());
  }

  // Formulas back at their placeholders, escaped, delimiters included.
  std::string out;
  out.reserve(html.size());
  size_t pos = 0;
  while (pos < html.size()) {
    const size_t start = html.find(kPlaceholderStart, pos);
    if (start == std::string::npos) break;
    size_t digits = start + kPlaceholderStart.size();
    size_t index = 0;
    const size_t first = digits;
    // At most nine digits are read, so `index` cannot overflow even a 32-bit size_t.
    while (digits < html.size() && html[digits] >= '0' && html[digits] <= '9' &&
           digits - first < 9) {
      index = index * 10 + (html[digits] - '0');
      ++digits;
    }
    // A placeholder counts only with digits, the end marker and an index in range.
    // "QVXMATH1ENDQVX" with a single formula stays as it is.
    if (digits > first && html.compare(digits, kPlaceholderEnd.size(), kPlaceholderEnd) == 0 &&
        index < formulas.size()) {
      out.append(html, pos, start - pos);
      // Formulas bypassed cmark and the writer's escaping, so they are escaped here.
      out += escapeHtml(formulas[index]);
      pos = digits + kPlaceholderEnd.size();
    } else {
      // Copies through the first byte of the start marker, so the next search begins past it and
      // the loop always advances.
      out.append(html, pos, start + 1 - pos);
      pos = start + 1;
    }
  }
  out.append(html, pos);
  return out;
}

}  // namespace peltrix::common
