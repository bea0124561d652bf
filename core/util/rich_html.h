// The stored form of formatted notes, details and edited chat messages, and
// the document model the inline editor works on. A stored fragment is a run
// of `p` elements, one per line, holding escaped text inside `b`, `i`, `u`,
// `s` and `mark` tags. The document is a list of text runs with inline
// attributes; lines are separated by "\n" and the document ends in "\n".
//
// Fragments come from files and models, so reading never trusts them: any
// tag other than the formatting and block tags is dropped (its text stays),
// attributes are never looked at, and malformed markup degrades to text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peltrix::util {

// The background the highlight attribute carries, and writes as `mark`.
inline constexpr std::string_view kHighlightBackground = "#FFF176";

struct InlineAttributes {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  // Empty: no background. The editor only ever sets kHighlightBackground.
  std::string background;

  bool empty() const { return !bold && !italic && !underline && !strike && background.empty(); }
  bool operator==(const InlineAttributes&) const = default;
};

// One insert of the document: text (which may hold "\n") or an embedded
// object (which fragments cannot express and writing skips).
struct RichRun {
  std::string text;
  InlineAttributes attributes;
  bool embed = false;

  bool operator==(const RichRun&) const = default;
};

class RichDocument {
 public:
  // Appends text with the attributes; it joins the last run when that one
  // has the same attributes, so equal content gives equal run lists.
  void insert(std::string_view text, const InlineAttributes& attributes = {});
  void insertEmbed();

  const std::vector<RichRun>& runs() const { return runs_; }
  // All text of the document, closing line break included.
  std::string text() const;
  // True for the document with no content but line breaks.
  bool emptyOfText() const;

  bool operator==(const RichDocument&) const = default;

 private:
  std::vector<RichRun> runs_;
};

// Reads a stored fragment. Never throws for any input: unknown tags are
// dropped with their text kept, entities other than the six decoded ones stay
// as written, and a "<" without a closing ">" is text. The result always ends
// in one closing "\n".
RichDocument htmlToDelta(std::string_view html);

// Writes the stored form: one `p` per line (trailing empty lines dropped),
// each run escaped and wrapped, innermost first, in `b`, `i`, `u`, `s`, then
// `mark`. The empty document gives the empty text.
std::string deltaToHtml(const RichDocument& document);

// The document an editor opens with: none or blank text gives the empty
// document (just its closing "\n").
RichDocument documentFromHtml(const std::optional<std::string>& html);

// What an editor stores: the fragment, or none when it is empty or blank.
std::optional<std::string> htmlOrNone(const RichDocument& document);

// "&", "<", ">" and the double quote as entities; apostrophes stay.
std::string escapeHtmlText(std::string_view text);
// "&nbsp;", "&lt;", "&gt;", "&quot;", "&#39;" and "&amp;", one after another
// in that order.
std::string decodeHtmlEntities(std::string_view text);

}  // namespace peltrix::util
