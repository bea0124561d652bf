/*
 * Tests the shared rules the importers rely on: icon-name mapping for both source formats, parser
 * choice by file extension, parsing of "(start,end)" range text and picking the covered items, and
 * the search for the first malformed UTF-8 sequence. Each test is a table of inputs and expected
 * outputs checked in a loop, with the input streamed into the failure message so a failing row can
 * be identified. Unknown inputs are expected to give std::nullopt or nullptr rather than an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsers/freeplane_parser.h"
#include "parsers/parser_registry.h"
#include "parsers/shared/icon_normalizer.h"
#include "parsers/shared/utf8_check.h"
#include "parsers/xmind_content.h"
#include "parsers/xmind_parser.h"

namespace peltrix::parsers {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Matching ignores case, as "BUTTON_OK" and "FuLl-3" show, and several source names can share one
// icon. full-N maps to priority_N only for N from 1 to 9.
TEST(IconNormalizer, FreeplaneNamesInAnyCase) {
  const std::vector<std::pair<std::string, std::string>> known = {
      {"yes", "checkmark"},
      {"BUTTON_OK", "checkmark"},
      {"messagebox_warning", "warning"},
      {"dialog-warning", "warning"},
      {"help", "help"},
      {"Idea", "idea"},
      {"flag", "flag"},
      {"forward", "link"},
      {"back", "link"},
      {"negative", "stop"},
      {"button_cancel", "stop"},
      {"clanbomber", "stop"},
      {"password", "bookmark"},
      {"kaddressbook", "bookmark"},
      {"bookmark", "bookmark"},
      {"very_positive", "thumbs_up"},
      {"positive", "thumbs_up"},
      {"neutral", "thumbs_down"},
      {"very_negative", "thumbs_down"},
      {"broken-line", "thumbs_down"},
      {"star", "star"},
      {"full-1", "priority_1"},
      {"FuLl-3", "priority_3"},
      {"full-9", "priority_9"},
      {"important", "important"},
      {"coffee", "coffee"},
  };
  for (const auto& [name, icon] : known) {
    EXPECT_EQ(IconNormalizer::fromFreeplane(name), icon) << name;
  }
  // Input is not trimmed ("yes "), and an icon name that is an output, such as "checkmark", is not
  // accepted as an input.
  for (const char* unknown : {"full-0", "full-10", "emoji-1F600", "", "checkmark", "yes "}) {
    EXPECT_EQ(IconNormalizer::fromFreeplane(unknown), std::nullopt) << unknown;
  }
}

// For flags the colour suffix picks the icon (green gives checkmark, red and purple give flag,
// black gives nothing), while a star of any listed colour gives star. Task progress markers map to
// priorities, for example task-half to priority_5.
TEST(IconNormalizer, XMindMarkers) {
  const std::vector<std::pair<std::string, std::string>> known = {
      {"flag-green", "checkmark"},    {"flag-red", "flag"},          {"flag-purple", "flag"},
      {"star-green", "star"},         {"STAR-purple", "star"},       {"priority-1", "priority_1"},
      {"priority-9", "priority_9"},   {"other-lightbulb", "idea"},   {"other-exclam", "important"},
      {"other-coffee-cup", "coffee"}, {"other-smiley", "thumbs_up"}, {"other-sad", "thumbs_down"},
      {"other-stop", "stop"},         {"other-bomb", "stop"},        {"task-start", "checkmark"},
      {"task-done", "checkmark"},     {"task-todo", "checkmark"},    {"task-inf", "checkmark"},
      {"task-quarter", "priority_4"}, {"task-half", "priority_5"},   {"task-3quar", "priority_7"},
  };
  for (const auto& [marker, icon] : known) {
    EXPECT_EQ(IconNormalizer::fromXMindMarker(marker), icon) << marker;
  }
  for (const char* unknown : {"flag-black", "star-grey", "priority-0", "smiley-laugh", ""}) {
    EXPECT_EQ(IconNormalizer::fromXMindMarker(unknown), std::nullopt) << unknown;
  }
}

// Index 0 holds the .mm parser and index 1 the .xmind parser. Only the text after the last dot is
// compared, lower-cased: "archive.tar.XMind" picks xmind, "plan.mm.txt" picks nothing and "plan."
// has an empty extension.
TEST(ParserRegistry, PicksByLowerCasedExtensionAfterTheLastDot) {
  const ParserRegistry registry;
  ASSERT_EQ(registry.parsers().size(), 2u);
  const auto* freeplane = registry.parsers()[0].get();
  const auto* xmind = registry.parsers()[1].get();
  EXPECT_NE(dynamic_cast<const FreeplaneParser*>(freeplane), nullptr);
  EXPECT_NE(dynamic_cast<const XMindParser*>(xmind), nullptr);

  EXPECT_EQ(registry.parserFor("plan.mm"), freeplane);
  EXPECT_EQ(registry.parserFor("PLAN.MM"), freeplane);
  EXPECT_EQ(registry.parserFor("archive.tar.XMind"), xmind);
  EXPECT_EQ(registry.parserFor("mm"), freeplane);  // no dot: the whole name
  EXPECT_EQ(registry.parserFor("plan.mm.txt"), nullptr);
  EXPECT_EQ(registry.parserFor("plan."), nullptr);
  EXPECT_EQ(registry.parserFor("notes.mmap"), nullptr);
}

// The first "(a,b)" made only of digits and a comma wins: "(2 ,3)" is passed over for its blank,
// and in "((0,12)" the match starts at the inner parenthesis. A number too long to fit does not
// stop the second from being read.
TEST(RangeRule, FirstParenthesisedPairWithoutBlanks) {
  using Range = std::optional<std::pair<size_t, size_t>>;
  EXPECT_EQ(parseRangeText("(1,3)"), Range({1, 3}));
  EXPECT_EQ(parseRangeText("x(2 ,3) (4,5)(6,7)"), Range({4, 5}));
  EXPECT_EQ(parseRangeText("((0,12)"), Range({0, 12}));
  EXPECT_EQ(parseRangeText("(99999999999999999999999,1)")->second, 1u);
  EXPECT_EQ(parseRangeText("(1, 2)"), std::nullopt);
  EXPECT_EQ(parseRangeText("(-1,2)"), std::nullopt);
  EXPECT_EQ(parseRangeText(""), std::nullopt);
  EXPECT_EQ(parseRangeText("(1,2"), std::nullopt);

  const std::vector<std::string> four = {"a", "b", "c", "d"};
  // Both bounds are inclusive and the end is clamped to the list size. A start after the end, or
  // past the last item, gives an empty result.
  EXPECT_THAT(pickRange(four, 1, 3), ElementsAre("b", "c", "d"));
  EXPECT_THAT(pickRange(four, 2, 100), ElementsAre("c", "d"));
  EXPECT_THAT(pickRange(four, 3, 1), IsEmpty());
  EXPECT_THAT(pickRange(four, 7, 9), IsEmpty());
}

// The result is the offset where the first bad sequence starts, or nullopt when the whole input is
// valid.
TEST(Utf8Check, FindsTheFirstMalformedSequence) {
  const std::vector<std::pair<std::string, std::optional<size_t>>> cases = {
      {"plain ascii", std::nullopt},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", std::nullopt},
      {"ab\x80", 2},            // stray continuation byte
      {"a\xc3", 1},             // truncated
      {"\xc1\xbf", 0},          // overlong two-byte form
      {"x\xe0\x80\xaf", 1},     // overlong three-byte form
      {"\xed\xa0\x80", 0},      // surrogate
      {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
      {"ok\xf0\x9f\x98", 2},    // truncated four-byte form
      {std::string("a\0b", 3), std::nullopt},
  };
  // The embedded NUL case is built with an explicit length so the string is not cut at the zero
  // byte; a NUL is still valid UTF-8.
  for (const auto& [bytes, offset] : cases) {
    EXPECT_EQ(firstInvalidUtf8(bytes), offset) << bytes;
  }
}

}  // namespace
}  // namespace peltrix::parsers
