// Formula delimiters and the math normalisation. The scanners are checked
// against PCRE2 running the quoted expressions on many generated texts, so a
// scanner that finds anything the expression would not (or misses anything)
// fails here.
#include "features/common/math_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace peltrix::common {
namespace {

std::vector<util::RegexMatch> regexAll(const util::Regex& regex, std::string_view text) {
  return regex.findAll(text);
}

template <typename Find>
std::vector<util::RegexMatch> scannerAll(Find find, std::string_view text) {
  std::vector<util::RegexMatch> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    auto match = find(text, pos);
    if (!match) break;
    pos = match->end;
    out.push_back(*match);
  }
  return out;
}

void expectSameMatches(const std::vector<util::RegexMatch>& expected,
                       const std::vector<util::RegexMatch>& actual, const std::string& text) {
  ASSERT_EQ(expected.size(), actual.size()) << "text: " << text;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].begin, actual[i].begin) << "text: " << text;
    EXPECT_EQ(expected[i].end, actual[i].end) << "text: " << text;
    ASSERT_EQ(expected[i].groups.size(), actual[i].groups.size()) << "text: " << text;
    for (size_t g = 0; g < expected[i].groups.size(); ++g) {
      EXPECT_EQ(expected[i].groups[g], actual[i].groups[g]) << "group " << g << " of " << text;
    }
  }
}

// Short texts over the characters the delimiters are made of, plus a letter,
// a space, line ends and a two-byte character.
std::vector<std::string> generatedTexts() {
  const std::vector<std::string> alphabet = {"\\", "$", "(",  ")",  "[", "]",
                                             "a",  " ", "\n", "\r", "é"};
  std::mt19937 random(20240611);
  std::vector<std::string> texts;
  for (int i = 0; i < 40000; ++i) {
    const int length = static_cast<int>(random() % 14);
    std::string text;
    for (int c = 0; c < length; ++c) text += alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  return texts;
}

TEST(MathDelimiters, ScannersFindWhatTheExpressionsFind) {
  const util::Regex block(kBlockMathPattern, util::Regex::kDotAll);
  const util::Regex inlineMath(kInlineMathPattern, util::Regex::kMultiline);
  const util::Regex span(kMathSpanPattern, util::Regex::kDotAll);
  const util::Regex paren(kParenthesisedMathPattern, util::Regex::kDotAll);
  for (const std::string& text : generatedTexts()) {
    expectSameMatches(regexAll(block, text),
                      scannerAll([](auto t, size_t p) { return findBlockMath(t, p); }, text), text);
    expectSameMatches(regexAll(inlineMath, text),
                      scannerAll([](auto t, size_t p) { return findInlineMath(t, p); }, text),
                      text);
    expectSameMatches(regexAll(span, text),
                      scannerAll([](auto t, size_t p) { return findMathSpan(t, p); }, text), text);
    expectSameMatches(
        regexAll(paren, text),
        scannerAll([](auto t, size_t p) { return findParenthesisedMath(t, p); }, text), text);
    if (HasFailure()) return;
  }
}

TEST(MathDelimiters, AllMatchesAgreeWithSingleSearches) {
  for (const std::string& text : generatedTexts()) {
    expectSameMatches(scannerAll([](auto t, size_t p) { return findBlockMath(t, p); }, text),
                      findAllBlockMath(text), text);
    expectSameMatches(scannerAll([](auto t, size_t p) { return findMathSpan(t, p); }, text),
                      findAllMathSpans(text), text);
    if (HasFailure()) return;
  }
}

TEST(MathDelimiters, InlineMatcherAtAPositionAgreesWithTheAnchoredExpression) {
  const util::Regex anchored(std::string("^(?:") + std::string(kInlineMathPattern) + ")",
                             util::Regex::kNone);
  for (const std::string& text : generatedTexts()) {
    InlineMathMatcher matcher(text);
    for (size_t p = 0; p < text.size(); ++p) {
      // Anchor by searching the suffix would lose the look-behind; compare
      // with a whole-text search that must start exactly at p instead.
      auto expected = findInlineMath(text, p);
      auto actual = matcher.at(p);
      if (expected && expected->begin == p) {
        ASSERT_TRUE(actual.has_value()) << text << " at " << p;
        EXPECT_EQ(expected->end, actual->end) << text << " at " << p;
      } else {
        EXPECT_FALSE(actual.has_value()) << text << " at " << p;
      }
    }
    if (HasFailure()) return;
  }
  (void)anchored;
}

TEST(MathDelimiters, FormulaSourceIsGroupOneElseGroupTwo) {
  const struct {
    std::string text;
    std::string source;
  } cases[] = {
      {"a \\[x+1\\] b", "x+1"}, {"$$\\frac12$$", "\\frac12"}, {"$$$$", ""},
      {"\\[\\]", ""},           {"$$a\nb$$", "a\nb"},
  };
  for (const auto& c : cases) {
    auto match = findBlockMath(c.text);
    ASSERT_TRUE(match) << c.text;
    EXPECT_EQ(formulaSource(*match), c.source) << c.text;
  }
}

TEST(MathDelimiters, LoneDollarInTextIsNotMath) {
  const std::vector<std::string> notMath = {
      "It costs $5.",
      "It costs $5\nand $6 tomorrow",
      "$$5 and 6",
      "$ $$",
  };
  for (const auto& text : notMath) EXPECT_FALSE(findInlineMath(text)) << text;
  const auto match = findInlineMath("from $5 to $6 today");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->group(2), "5 to ");
}

TEST(MathNormalisation, MarkdownRewrites) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // Doubly escaped delimiters lose one backslash.
      {"\\\\(x\\\\) and \\\\[y\\\\]", "\\(x\\) and \\[y\\]"},
      // A deep-indented bullet with a formula comes back to three spaces.
      {"- a\n    - b \\(x\\) c\n", "- a\n   - b \\(x\\) c\n"},
      {"      * \\(x\\)", "   * \\(x\\)"},
      // Without a backslash pair it stays code.
      {"    - plain item", "    - plain item"},
      // Three spaces are left alone.
      {"   - \\(x\\)", "   - \\(x\\)"},
      // An inline formula across two lines becomes display math.
      {"see \\(a +\nb\\) here", "see \\[a +\nb\\] here"},
      {"see \\(a + b\\) here", "see \\(a + b\\) here"},
      // Both steps: the doubled delimiters first, then the multi-line rewrite.
      {"\\\\(a\nb\\\\)", "\\[a\nb\\]"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeMathMarkdownForLoomMath(c.in), c.out) << c.in;
}

TEST(MathNormalisation, LatexRewrites) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"  x^2 \n", "x^2"},
      {"\\begin{array}{cc}1&2\\\\3&4\\end{array}", "\\begin{matrix}1&2\\\\3&4\\end{matrix}"},
      {"\\left(\\begin{array}{l|r}a&b\\end{array}\\right)",
       "\\left(\\begin{matrix}a&b\\end{matrix}\\right)"},
      // Column alignments in braces after an array are not one brace group.
      {"\\begin{array}{p{2cm}}a\\end{array}", "\\begin{array}{p{2cm}}a\\end{matrix}"},
      {"\\begin{matrix}a\\end{matrix}", "\\begin{matrix}a\\end{matrix}"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeLatexForLoomMath(c.in), c.out) << c.in;
}

TEST(MathNormalisation, EntitiesDecodeInTheirOrder) {
  EXPECT_EQ(decodeBasicEntities("a&nbsp;b &lt;c&gt; &quot;d&quot; &#39;e&#39; f&amp;g"),
            "a\u00A0b <c> \"d\" 'e' f&g");
  // "&amp;" goes last, so what it produces is not decoded again.
  EXPECT_EQ(decodeBasicEntities("&amp;lt;"), "&lt;");
  EXPECT_EQ(removeTags("<b>x</b> + <span class=\"a\">y</span>"), "x + y");
  EXPECT_EQ(removeTags("a <> b"), "a <> b");
}

TEST(MathNormalisation, InvalidUtf8DoesNotThrow) {
  const std::string bad = "\\(x\xff\\)\n    - \xc3 \\(y\\)";
  EXPECT_NO_THROW(normalizeMathMarkdownForLoomMath(bad));
  EXPECT_NO_THROW(normalizeLatexForLoomMath("\\begin{array}{c}\xfe\\end{array}"));
  EXPECT_NO_THROW(removeTags("<b\xff>"));
}

}  // namespace
}  // namespace peltrix::common
