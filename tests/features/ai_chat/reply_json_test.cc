/*
 * Tests ReplyJson::parse against nlohmann::json::accept on a table of valid and invalid texts,
 * then checks the nesting limit set by kMaxJsonDepth, string unescaping and the accessors of
 * parsed values. Each parse result is tested for truth, so an accepted text yields a document
 * whose root() is a Value. find() yields something that is false when the key is absent or the
 * value is not an object. children(), text(), source() and key() read the members, the decoded
 * strings and the raw spans of the input.
 */
#include "features/ai_chat/models/reply_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace peltrix::ai {
namespace {

// Builds depth opening brackets followed by depth closing ones, so nested(3) is "[[[]]]", an array
// nested exactly depth levels deep.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Acceptance matches nlohmann::json's strict reading (the reference the
// reader replaces for speed), texts chosen at the edges of the grammar.
TEST(ReplyJsonTest, AcceptsExactlyWhatAStrictJsonReaderAccepts) {
  // Entries before "Refused:" are ones nlohmann accepts and the rest are ones it refuses. Because
  // each is compared directly with nlohmann::json::accept, the grouping only documents intent, and
  // an entry in the wrong group would still be checked against the reference.
  const std::vector<std::string> texts{
      "{}", "[]", " \t\r\n{\"a\":1} \n", "\"x\"", "0", "-0", "1.5e10", "1E-2", "-12.0e+3", "true",
      "false", "null", R"({"a":[1,{"b":null}],"c":"d"})", R"("\u00e9\ud83d\ude00")", R"("\/")",
      "\xEF\xBB\xBF{}", "1e308", "123456789012345678901234567890", "\"\xC3\xA9\xE2\x82\xAC\"",
      "\"\xF0\x9F\x98\x80\"", R"("\u0000")", "4.9e-330",
      // Refused:
      "", " ", "{", "}", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "[1,]", "[1 2]", "[,1]", "01", "1.",
      ".5", "+1", "1e", "1e+", "-", "--1", "\"abc",
      std::string("\"a\x01"
                  "b\""),
      R"("\x")", R"("\u12")", R"("\u12G4")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")",
      R"("\ud800\\")", "tru", "nul", "True", "1e400", "-1e400", "\"\xC3\x28\"", "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"", "\"\xC0\xAF\"", "\"\xE0\x80\xAF\"", "\"\xFF\"", "{} x",
      "{\"a\":1}{\"b\":2}", "// c\n{}", "{'a':1}", "NaN", "[1]]", "\xEF\xBB{}", "{\"a\" 1}",
      "{1:2}", "[\"a\"\"b\"]"};
  for (const std::string& text : texts) {
    // Streaming the text after the assertion makes a failing case name its input.
    EXPECT_EQ(ReplyJson::parse(text).has_value(), nlohmann::json::accept(text)) << text;
  }
  // Stricter in one point: a NUL byte is not the end of the text (nlohmann
  // stops reading at one), so what follows the JSON still counts.
  EXPECT_FALSE(ReplyJson::parse(std::string("{\"a\":1}\0", 8)));
  // The lengths are given explicitly because a literal with an embedded NUL would otherwise stop
  // at the NUL. 8 bytes is the object plus the NUL, and 15 adds seven trailing bytes.
  EXPECT_FALSE(ReplyJson::parse(std::string("{\"a\":1}\0garbage", 15)));
}

TEST(ReplyJsonTest, NestingIsLimited) {
  // Exactly kMaxJsonDepth levels parse and one more is refused, so the limit is inclusive.
  EXPECT_TRUE(ReplyJson::parse(nested(ReplyJson::kMaxJsonDepth)));
  EXPECT_FALSE(ReplyJson::parse(nested(ReplyJson::kMaxJsonDepth + 1)));
  // Very deep input is refused outright, and so are 100000 unclosed braces, which are both too
  // deep and unbalanced.
  EXPECT_FALSE(ReplyJson::parse(nested(100000)));
  EXPECT_FALSE(ReplyJson::parse(std::string(100000, '{')));
}

TEST(ReplyJsonTest, StringsAreDecoded) {
  const auto document = ReplyJson::parse(
      R"(["plain", "a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\ud83d\ude00", "caf\u00e9 ok"])");
  ASSERT_TRUE(document);
  const auto items = document->root().children();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text(), "plain");
  // text() is the decoded UTF-8: \/ becomes / and the surrogate pair becomes one four-byte
  // sequence.
  EXPECT_EQ(items[1].text(), "a\"b\\c/d\b\f\n\r\tA\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(items[2].text(), "caf\xC3\xA9 ok");
  // source() is the raw span of the input, quotes included and escapes left as written.
  EXPECT_EQ(items[1].source(), R"("a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\ud83d\ude00")");
}

TEST(ReplyJsonTest, ObjectsKeepTheLastOfRepeatedKeysAndValuesKeepTheirSource) {
  const auto document = ReplyJson::parse(
      R"({"k": 1, "n": -1.5e3, "k" : "two", "o": {"x": [1, 2] }, "e\u0073c": null, "t": true})");
  ASSERT_TRUE(document);
  const ReplyJson::Value root = document->root();
  ASSERT_TRUE(root.isObject());
  EXPECT_EQ(root.find("k")->text(), "two");
  EXPECT_EQ(root.find("n")->source(), "-1.5e3");
  EXPECT_STREQ(root.find("n")->typeName(), "number");
  EXPECT_EQ(root.find("o")->source(), R"({"x": [1, 2] })");
  EXPECT_EQ(root.find("o")->find("x")->children().size(), 2u);
  EXPECT_TRUE(root.find("esc")->isNull());
  EXPECT_STREQ(root.find("t")->typeName(), "boolean");
  EXPECT_FALSE(root.find("missing"));
  // find on a scalar yields nothing rather than failing.
  EXPECT_FALSE(root.find("k")->find("k"));
  // All six members are listed, both "k" entries included and in input order, while find picks the
  // later "k"; index 4 is the escaped key, read back decoded.
  EXPECT_EQ(root.children().size(), 6u);
  EXPECT_EQ(root.children()[4].key(), "esc");
  // The root has no key, so key() is empty.
  EXPECT_EQ(root.key(), "");
  EXPECT_TRUE(root.find("k")->children().empty());
}

}  // namespace
}  // namespace peltrix::ai
