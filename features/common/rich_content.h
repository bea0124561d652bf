// What the rich-content views show, as documents: a stored HTML fragment with
// Markdown and math in its text (RichContentView), and Markdown with math
// (MathMarkdownView and the chat bubble). Also the conversion of a Markdown
// reply into the stored fragment form, for editing it.
#pragma once

#include <string>
#include <string_view>

#include "features/common/markdown_reader.h"
#include "features/common/rich_document.h"

namespace peltrix::common {

// An HTML fragment (notes, details, edited chat messages): display formulas
// ("$$…$$", "\[…\]") are split out first, tags stripped and entities decoded
// in their source; the text around them is read by readHtmlFragment and then
// as Markdown whose lines are the fragment's lines. A fragment's trailing
// empty paragraph leaves no blank line.
RichDocument richContentDocument(std::string_view html);

// Markdown with math (AI replies, help pages). Inline formulas that cannot be
// typeset fall back to "$…$" in the code style; display formulas to the whole
// matched text.
RichDocument mathMarkdownDocument(std::string_view markdown);

// Markdown with math read again each time more of it arrived (a reply
// streaming in): the same document as mathMarkdownDocument, with the units of
// Markdown read for the last text taken over where they did not change, so
// that only the units that changed (usually the last) are parsed again.
class MathMarkdownReader {
 public:
  MathMarkdownReader();
  RichDocument read(std::string_view markdown);
  // Units of Markdown the last read took over from the one before.
  size_t reusedUnits() const { return reusedUnits_; }

 private:
  MarkdownBlockReader reader_;
  size_t reusedUnits_ = 0;
};

// A Markdown reply as a stored HTML fragment: one "<p>" per paragraph,
// headings as bold paragraphs, list items as "• " paragraphs, tables one row
// per paragraph with " | " between cells, rules dropped; bold, italic and
// strike kept as b, i and s; formulas kept verbatim (only HTML-escaped).
std::string markdownToStyledHtml(std::string_view markdown);

}  // namespace peltrix::common
