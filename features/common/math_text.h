// TeX math inside notes, Markdown and chat replies: finding formulas by their
// delimiters, and rewriting the forms language models commonly write into forms
// our TeX renderer reads.
//
// The delimiters are defined by these regular expressions:
//   block math   \\\[(.*?)\\\]|\$\$(.*?)\$\$                                  (dot matches \n)
//   inline math  \\\((.+?)\\\)|(?<!\$)\$(?!\$)([^\n]+?)(?<!\$)\$(?!\$)       (multi-line)
//   math span    \$\$.*?\$\$|\\\[.*?\\\]|\\\(.*?\\\)|(?<!\$)\$(?!\$).*?(?<!\$)\$(?!\$)
//                                                                            (dot matches \n)
//   paren math   \\\((.*?)\\\)                                               (dot matches \n)
// They are matched here by hand-written scanners that find exactly what the
// expressions find (leftmost match, alternatives in order, shortest content),
// because a backtracking matcher takes quadratic time on text full of opening
// delimiters without closers, and notes come from files and language models.
// The tests compare each scanner with PCRE2 running the expression.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/regex.h"

namespace peltrix::common {

// The patterns, exactly; the scanners below match what these match. Kept for
// the tests and for code that wants PCRE2 on short, trusted text.
inline constexpr std::string_view kBlockMathPattern = R"(\\\[(.*?)\\\]|\$\$(.*?)\$\$)";
inline constexpr std::string_view kInlineMathPattern =
    R"(\\\((.+?)\\\)|(?<!\$)\$(?!\$)([^\n]+?)(?<!\$)\$(?!\$))";
inline constexpr std::string_view kMathSpanPattern =
    R"(\$\$.*?\$\$|\\\[.*?\\\]|\\\(.*?\\\)|(?<!\$)\$(?!\$).*?(?<!\$)\$(?!\$))";
inline constexpr std::string_view kDoublyEscapedDelimiterPattern = R"(\\\\([()\[\]]))";
inline constexpr std::string_view kIndentedMathBulletPattern = R"(^ {4,}([-*+] .*?\\(.*?\\).*)$)";
inline constexpr std::string_view kParenthesisedMathPattern = R"(\\\((.*?)\\\))";
inline constexpr std::string_view kArrayColumnSpecPattern = R"(\\begin\{array\}\{[^{}]*\})";
inline constexpr std::string_view kTagPattern = R"(<[^>]+>)";

// The next match at or after byte offset `from`; groups as the expression
// numbers them (groups[0] is the whole match, unset groups are nullopt).
// Subjects must be valid UTF-8.
std::optional<util::RegexMatch> findBlockMath(std::string_view text, size_t from = 0);
std::optional<util::RegexMatch> findInlineMath(std::string_view text, size_t from = 0);
std::optional<util::RegexMatch> findMathSpan(std::string_view text, size_t from = 0);
std::optional<util::RegexMatch> findParenthesisedMath(std::string_view text, size_t from = 0);

// The inline-math match that starts exactly at a position, as a Markdown
// inline rule tries it at the parser's position; nullopt when none starts
// there. Asking at growing positions of one text costs linear time in all.
class InlineMathMatcher {
 public:
  explicit InlineMathMatcher(std::string_view text);
  ~InlineMathMatcher();
  InlineMathMatcher(const InlineMathMatcher&) = delete;
  InlineMathMatcher& operator=(const InlineMathMatcher&) = delete;

  std::optional<util::RegexMatch> at(size_t position);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Every non-overlapping match, left to right.
std::vector<util::RegexMatch> findAllBlockMath(std::string_view text);
std::vector<util::RegexMatch> findAllMathSpans(std::string_view text);

// The formula of a block- or inline-math match: group 1, else group 2.
std::string formulaSource(const util::RegexMatch& match);

// Rewrites Markdown so that formulas written by language models reach the
// renderer: "\\(" and friends lose their second backslash; a bullet indented by
// four or more spaces that holds a "\(…\)" formula is re-indented to three
// spaces (so it stays a list item, not code); and a "\(…\)" formula spanning
// lines becomes display math "\[…\]".
std::string normalizeMathMarkdownForLoomMath(std::string_view text);

// Rewrites one formula: trimmed, and an array with a column alignment list read
// as a matrix.
std::string normalizeLatexForLoomMath(std::string_view tex);

// Decodes the six entities stored fragments use ("&nbsp;", "&lt;", "&gt;",
// "&quot;", "&#39;", then "&amp;"), in that order.
std::string decodeBasicEntities(std::string_view text);

// Removes every "<…>" tag (the tag pattern) from a text.
std::string removeTags(std::string_view text);

}  // namespace peltrix::common
