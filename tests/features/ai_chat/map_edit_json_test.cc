#include "features/ai_chat/models/map_edit_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map_edit_test_support.h"

namespace peltrix::ai {
namespace {

using testing::describe;

struct RepairCase {
  std::string input;
  std::string expected;
};

// ---------------------------------------------------------------------------
// The tolerant reader
// ---------------------------------------------------------------------------

TEST(MapEditTolerantParseTest, KeepsTheGoodElementsOfADamagedArray) {
  const std::vector<std::pair<std::string, std::string>> cases{
      // An unknown action costs only its element.
      {R"({"mapEdits":[{"action":"deleteNode","nodeId":"a"},{"action":"update","nodeId":"b"},
          {"action":"appendNote","nodeId":"c","text":"N"}]})",
       "deleteNode(nodeId=a); appendNote(nodeId=c,text=N)"},
      // A malformed element (missing comma) and a wrongly typed one are dropped.
      {R"({"mapEdits":[{"action":"addChild","parentId":"a","text":"A"},
          {"action":"appendNote" "nodeId":"a","text":"N"},
          {"action":"deleteNode","nodeId":7},
          {"action":"deleteNode","nodeId":"b"}]})",
       "addChild(parentId=a,text=A); deleteNode(nodeId=b)"},
      // Cut off in the middle of the second element.
      {R"(```json
{"mapEdits":[{"action":"addChild","parentId":"a","text":"A","tempId":"t1"},{"action":"addCh)",
       "addChild(parentId=a,text=A,tempId=t1)"},
      // Brackets and braces inside strings do not end anything.
      {R"({"mapEdits":[{"action":"addChild","parentId":"a","text":"x ] } { y \" ]"},
          {"action":"deleteNode","nodeId":"b"}]})",
       R"(addChild(parentId=a,text=x ] } { y " ]); deleteNode(nodeId=b))"},
      // A nested member stays inside its element.
      {R"({"mapEdits":[{"action":"deleteNode","nodeId":"a","meta":{"k":[{"v":1}]}}]})",
       "deleteNode(nodeId=a)"},
      // Stray closers between elements are ignored; the walk ends at the array's "]".
      {R"({"mapEdits":[} {"action":"deleteNode","nodeId":"a"} ], "later":[{"action":"deleteNode","nodeId":"b"}]})",
       "deleteNode(nodeId=a)"},
      // Without the key, the first array of the text is walked.
      {R"(edits: [{"action":"deleteNode","nodeId":"a"}, 12, "x"])", "deleteNode(nodeId=a)"},
      // The first "[" at or after the key, not an earlier one.
      {R"([{"action":"deleteNode","nodeId":"early"}] {"mapEdits": [{"action":"deleteNode","nodeId":"late"}]})",
       "deleteNode(nodeId=late)"},
      {R"({"mapEdits":[{"action":"addChild","parentId":"a"}]})", "none"},
      {R"({"mapEdits": "none"})", "none"},
      {"", "none"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(describe(MapEditJson::tolerantParse(input)), expected) << input;
  }
}

// ---------------------------------------------------------------------------
// Text repairs
// ---------------------------------------------------------------------------

TEST(MapEditJsonRepairTest, CanonicaliseKeyFixesTheLetterCaseOfTheQuotedKeyOnly) {
  const std::vector<RepairCase> cases{
      {R"({"MapEdits":[]})", R"({"mapEdits":[]})"},
      {R"({"mapedits":[], "MAPEDITS":1})", R"({"mapEdits":[], "mapEdits":1})"},
      {R"({"mapEdits":[]})", R"({"mapEdits":[]})"},
      {R"({"map_edits":[], "MapEditsX":1, MapEdits:2})",
       R"({"map_edits":[], "MapEditsX":1, MapEdits:2})"},
      // Overlapping spellings: the first match consumes the shared quote.
      {R"("MAPEDITS"mapedits")", R"("mapEdits"mapedits")"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(MapEditJson::canonicaliseKey(input), expected) << input;
  }
}

TEST(MapEditJsonRepairTest, QuoteBareIdsQuotesUnquotedIdValues) {
  const std::vector<RepairCase> cases{
      {R"({"parentId": a1b2c3d4, "text":"x"})", R"({"parentId": "a1b2c3d4", "text":"x"})"},
      {R"({"nodeId":t1})", R"({"nodeId":"t1"})"},
      {R"({"tempId" :  t-1_b  ])", R"({"tempId" :  "t-1_b"  ])"},
      {"{\"parentId\":\n  12ab\n}", "{\"parentId\":\n  \"12ab\"\n}"},
      {R"({"parentId":a,"nodeId":b,"tempId":c})", R"({"parentId":"a","nodeId":"b","tempId":"c"})"},
      // Left alone: already quoted, not an id, other keys, no closer after the value.
      {R"({"nodeId": "t1"})", R"({"nodeId": "t1"})"},
      {R"({"nodeId": _x, "parentId": -1})", R"({"nodeId": _x, "parentId": -1})"},
      {R"({"nodeId": a b, "text": x})", R"({"nodeId": a b, "text": x})"},
      {R"({"nodeid": abc, "url": abc})", R"({"nodeid": abc, "url": abc})"},
      {R"({"nodeId": abc)", R"({"nodeId": abc)"},
      {R"({"nodeId": null})", R"({"nodeId": "null"})"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(MapEditJson::quoteBareIds(input), expected) << input;
  }
}

TEST(MapEditJsonRepairTest, FixMissingCommasJoinsStringsOnConsecutiveLines) {
  const std::vector<RepairCase> cases{
      {"{\"action\": \"addChild\"\n  \"parentId\": \"a\"}",
       "{\"action\": \"addChild\",\n  \"parentId\": \"a\"}"},
      {"\"x\" \t\n\t \"y\"", "\"x\", \t\n\t \"y\""},
      // Escaped quotes belong to the string.
      {"\"say \\\"hi\\\"\"\n\"next\"", "\"say \\\"hi\\\"\",\n\"next\""},
      // Already separated, or not on the next line, or no string on it.
      {"\"x\",\n\"y\"", "\"x\",\n\"y\""},
      {"\"x\"\n\n\"y\"", "\"x\"\n\n\"y\""},
      {"\"x\"\n}", "\"x\"\n}"},
      {"\"x\"\r\n\"y\"", "\"x\"\r\n\"y\""},
      // A string that is a whole line is consumed as the start of the first
      // match, so it gets no comma of its own (the pattern's own reach).
      {"\"a\"\n\"b\"\n\"c\"", "\"a\",\n\"b\"\n\"c\""},
      {"{\"action\":\"deleteNode\"\n\"nodeId\":\"a\"\n\"text\":\"b\"}",
       "{\"action\":\"deleteNode\",\n\"nodeId\":\"a\",\n\"text\":\"b\"}"},
      {"no quotes\nat all", "no quotes\nat all"},
      // A backslash before a line break ends the first try; the next one
      // starts at the following quote.
      {"\"a\\\n\"b\"\n\"c\"", "\"a\\\n\"b\",\n\"c\""},
      // Tries from escaped quotes inside a string body end where it ends.
      {"\"x \\\"y\\\" z\" \n \"w\"", "\"x \\\"y\\\" z\", \n \"w\""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(MapEditJson::fixMissingCommas(input), expected) << input;
  }
}

TEST(MapEditJsonRepairTest, StripCommentsDropsCommentsOutsideStrings) {
  const std::vector<RepairCase> cases{
      {"// intro\n{\"a\":1} /* x */", "\n{\"a\":1} "},
      {R"({"url":"https://example.org/a//b"} // note)", R"({"url":"https://example.org/a//b"} )"},
      {R"({"t":"a\"//b /* c */"})", R"({"t":"a\"//b /* c */"})"},
      {"[1, // one\n 2]", "[1, \n 2]"},
      {"{\"a\":1} /* never closed", "{\"a\":1} "},
      {"/*/ still a comment */x", "x"},
      {"a / b", "a / b"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(MapEditJson::stripComments(input), expected) << input;
  }
}

TEST(MapEditJsonRepairTest, NormalizeActionNamesDropsWhatPrecedesTheFirstLetter) {
  const std::vector<RepairCase> cases{
      {R"({"action": "1. addChild"})", R"({"action": "addChild"})"},
      {R"({"action":"- appendNote","x":"- y"})", R"({"action":"appendNote","x":"- y"})"},
      {R"({"action" : " • setLink"})", R"({"action" : "setLink"})"},
      {R"({"action":"addChild"})", R"({"action":"addChild"})"},
      {R"({"action":"123"})", R"({"action":"123"})"},
      {R"({"action": 5, "b": "1. x"})", R"({"action": 5, "b": "1. x"})"},
      {R"({"action":"2) renameNode"},{"action":"3) deleteNode"})",
       R"({"action":"renameNode"},{"action":"deleteNode"})"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(MapEditJson::normalizeActionNames(input), expected) << input;
  }
}

}  // namespace
}  // namespace peltrix::ai
