/*
 * Turns markup-bearing text into the plain, single-spaced form that gets embedded. stripHtml
 * blanks out tags and decodes a few entities, then normalizeWhitespace folds and trims the result;
 * canonicalQueryText chains the two.
 */
#include "features/embeddings/text_canonical.h"

#include "core/util/regex.h"
#include "core/util/text.h"

namespace peltrix::embeddings {

std::string normalizeWhitespace(std::string_view text) {
  static const util::Regex kWhiteSpace(R"(\s+)");
  const std::string folded = kWhiteSpace.replaceAll(text, " ");
  // Only blanks can remain at the ends after folding.
  const size_t begin = folded.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  const size_t end = folded.find_last_not_of(' ');
  // Both ends are blanks or real text after folding, so this slice drops the blanks: " a b " gives
  // begin 1 and end 3, and substr(1, 3) is "a b".
  return folded.substr(begin, end - begin + 1);
}

std::string stripHtml(std::string_view text) {
  if (text.empty()) return {};
  static const util::Regex kBreaks(R"(<br\s*/?>|</p>|</div>)", util::Regex::kCaseInsensitive);
  static const util::Regex kTags(R"(<[^>]+>)");
  std::string out = kBreaks.replaceAll(text, " ");
  out = kTags.replaceAll(out, " ");
  out = util::replaceAll(out, "&nbsp;", " ");
  out = util::replaceAll(out, "&amp;", "&");
  out = util::replaceAll(out, "&lt;", "<");
  out = util::replaceAll(out, "&gt;", ">");
  out = util::replaceAll(out, "&quot;", "\"");
  return normalizeWhitespace(out);
}

std::string canonicalQueryText(std::string_view text) {
  // stripHtml already ends in normalizeWhitespace, and folding an already-folded string changes
  // nothing, so the outer pass leaves its output as it is.
  return normalizeWhitespace(stripHtml(text));
}

}  // namespace peltrix::embeddings
