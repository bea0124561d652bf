/*
 * Checks how one map edit is read from JSON and how the strict reader turns a whole model reply
 * into a list of edits. The local fromJson helper parses text with ReplyJson and passes the root
 * to MapEdit::fromJson, so each case can be written as a string literal. Results are compared as
 * text through describe from the support header, which renders no result as "none", an empty list
 * as "[]" and otherwise the edits joined by "; ". The first group covers action names, wrong
 * member types, id cleaning and isValid. The second drives MapEdit::parseMapEdits over fenced,
 * bare and broken replies, and calls map_edit_detail::tryDecodeEdits directly.
 */
#include "features/ai_chat/models/map_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map_edit_test_support.h"

namespace peltrix::ai {
namespace {

using testing::describe;

// One edit object read from its JSON text.
MapEdit fromJson(const std::string& text) {
  // A literal that is not JSON throws std::invalid_argument, not a map edit exception, so a typo
  // in a test shows up as an unexpected exception rather than passing a case that expects
  // MapEditFormatException or MapEditTypeException.
  const std::optional<ReplyJson> document = ReplyJson::parse(text);
  if (!document) throw std::invalid_argument("not JSON: " + text);
  return MapEdit::fromJson(document->root());
}

// ---------------------------------------------------------------------------
// One edit object
// ---------------------------------------------------------------------------

TEST(MapEditFromJsonTest, ReadsEveryActionByItsExactName) {
  // Each of the six pairs is checked both ways: the name must parse to the enum value, and
  // mapEditActionName must give back exactly the same string.
  const std::vector<std::pair<const char*, MapEditAction>> names{
      {"addChild", MapEditAction::addChild},     {"renameNode", MapEditAction::renameNode},
      {"deleteNode", MapEditAction::deleteNode}, {"appendDetail", MapEditAction::appendDetail},
      {"appendNote", MapEditAction::appendNote}, {"setLink", MapEditAction::setLink}};
  for (const auto& [name, action] : names) {
    // The object is just {"action":"<name>"} with no ids or text, so reading the action must not
    // depend on any other member being present.
    EXPECT_EQ(fromJson(std::string(R"({"action":")") + name + "\"}").action, action) << name;
    EXPECT_EQ(mapEditActionName(action), name);
  }
}

// Matching is exact, with no case folding and no trimming, so "AddChild" and " addChild" are
// rejected. A missing action member and an explicit null both report "null", and a number is
// reported as written ("7"), so the message carries the raw value that was seen.
TEST(MapEditFromJsonTest, UnknownActionsFailWithTheirValueInTheMessage) {
  const std::vector<std::pair<const char*, std::string>> cases{
      {R"({"action":"update"})", "Unknown map edit action: update"},
      {R"({"action":"AddChild"})", "Unknown map edit action: AddChild"},
      {R"({"action":" addChild"})", "Unknown map edit action:  addChild"},
      {R"({"text":"no action"})", "Unknown map edit action: null"},
      {R"({"action":null})", "Unknown map edit action: null"},
      {R"({"action":7})", "Unknown map edit action: 7"},
  };
  for (const auto& [json, message] : cases) {
    try {
      fromJson(json);
      // This runs only if fromJson returned. An exception of any other type escapes the catch and
      // fails the test, so the exception type is checked as well as the message.
      ADD_FAILURE() << json << " was accepted";
    } catch (const MapEditFormatException& e) {
      EXPECT_EQ(e.what(), message) << json;
    }
  }
}

// A member that is present but has the wrong JSON type raises MapEditTypeException, which is kept
// apart from the unknown-action error. The cases are a numeric parentId, an array text, an object
// url, a boolean tempId and a boolean nodeId.
TEST(MapEditFromJsonTest, MembersOfTheWrongTypeFail) {
  for (const char* json : {R"({"action":"addChild","parentId":12345678,"text":"x"})",
                           R"({"action":"addChild","parentId":"a","text":["x"]})",
                           R"({"action":"setLink","nodeId":"a","url":{"href":"x"}})",
                           R"({"action":"addChild","parentId":"a","text":"x","tempId":true})",
                           R"({"action":"deleteNode","nodeId":false})"}) {
    EXPECT_THROW(fromJson(json), MapEditTypeException) << json;
  }
  // A top-level array instead of an object also counts as a type error, not a format error.
  EXPECT_THROW(fromJson("[]"), MapEditTypeException);
}

TEST(MapEditFromJsonTest, IdsLoseTheirBracketsAndBlanksWhileTextStaysAsGiven) {
  // Unknown members such as "extra" are skipped whatever their shape, nested arrays included.
  const MapEdit edit = fromJson((
      R"({"action":"addChild","parentId":" [ab12cd34] ","nodeId":"[x]y]","tempId":"[t1]",
          "text":"  [Keep] me  ","url":" [u] ","extra":{"ignored":[1,2]}})"));
  // Id fields lose every '[' and ']' and their outer blanks, so " [ab12cd34] " becomes "ab12cd34"
  // and "[x]y]" becomes "xy".
  EXPECT_EQ(edit.parentId, "ab12cd34");
  EXPECT_EQ(edit.nodeId, "xy");
  EXPECT_EQ(edit.tempId, "t1");
  // text and url are kept byte for byte, leading spaces and brackets included.
  EXPECT_EQ(edit.text, "  [Keep] me  ");
  EXPECT_EQ(edit.url, " [u] ");

  // A JSON null id is read as absent, the same as a missing member, and members never given stay
  // std::nullopt.
  const MapEdit bare = fromJson((R"({"action":"deleteNode","nodeId":null})"));
  EXPECT_EQ(bare.nodeId, std::nullopt);
  EXPECT_EQ(bare.text, std::nullopt);
  EXPECT_EQ(bare.url, std::nullopt);
}

// Required fields per action: addChild needs parentId and text. renameNode, appendDetail and
// appendNote need nodeId and text. deleteNode needs nodeId, and setLink needs nodeId and url. Each
// one must be present and non-empty after id cleaning. A value under the wrong member name, such
// as nodeId in place of parentId or text in place of url, does not count.
TEST(MapEditValidityTest, EachActionNeedsItsFieldsPresentAndNotEmpty) {
  const std::vector<std::pair<const char*, bool>> cases{
      {R"({"action":"addChild","parentId":"p","text":"T"})", true},
      {R"({"action":"addChild","parentId":"p"})", false},
      {R"({"action":"addChild","parentId":"","text":"T"})", false},
      {R"({"action":"addChild","nodeId":"p","text":"T"})", false},
      // No trimming: a blank text counts as text.
      {R"({"action":"addChild","parentId":"p","text":" "})", true},
      // An id of brackets only is empty once cleaned.
      {R"({"action":"deleteNode","nodeId":"[]"})", false},
      {R"({"action":"renameNode","nodeId":"n","text":"T"})", true},
      {R"({"action":"renameNode","nodeId":"n"})", false},
      {R"({"action":"deleteNode","nodeId":"n"})", true},
      {R"({"action":"deleteNode","parentId":"n"})", false},
      {R"({"action":"appendDetail","nodeId":"n","text":"D"})", true},
      {R"({"action":"appendDetail","nodeId":"n","text":""})", false},
      {R"({"action":"appendNote","nodeId":"n","text":"N"})", true},
      {R"({"action":"appendNote","text":"N"})", false},
      {R"({"action":"setLink","nodeId":"n","url":"https://x.org"})", true},
      {R"({"action":"setLink","nodeId":"n","text":"https://x.org"})", false},
  };
  for (const auto& [json, valid] : cases) {
    // Every case parses without throwing; only isValid differs, so a throw here points at the
    // reader, not at validation.
    EXPECT_EQ(fromJson(json).isValid(), valid) << json;
  }
}

// ---------------------------------------------------------------------------
// The strict reader
// ---------------------------------------------------------------------------

struct ReplyCase {
  // Shown in the failure message so that the failing row of the table can be identified.
  const char* name;
  std::string reply;
  // The describe rendering of the parse result; "none" means the reader returned no result.
  std::string expected;
};

const std::vector<ReplyCase>& strictCases() {
  // These cases fix the strict reader's contract. Fences are read in order and their edits joined.
  // A fence that does not parse is skipped. Text after the JSON inside a fence is cut off. An
  // unclosed fence falls back to a bare object, and the first bare object that yields a list wins.
  // Invalid edits and non-object elements are dropped. An unknown action or a wrongly typed id
  // discards the whole candidate. An empty list gives "none", not "[]".
  static const std::vector<ReplyCase> cases{
      {"prose around a fence",
       "Sure! Here are the edits:\n```json\n"
       R"({"mapEdits":[{"action":"addChild","parentId":"ab12cd34","text":"Sub","tempId":"t1"}]})"
       "\n```\nLet me know if you need more.",
       "addChild(parentId=ab12cd34,text=Sub,tempId=t1)"},
      {"two fences, both read in order",
       "First:\n```json\n"
       R"({"mapEdits":[{"action":"appendNote","nodeId":"a","text":"N1"}]})"
       "\n```\nand then\n```json\n"
       R"({"mapEdits":[{"action":"deleteNode","nodeId":"b"},{"action":"setLink","nodeId":"c","url":"https://example.org/x"}]})"
       "\n```",
       "appendNote(nodeId=a,text=N1); deleteNode(nodeId=b); "
       "setLink(nodeId=c,url=https://example.org/x)"},
      {"a broken fence is skipped, a good one read",
       "```json\n{\"mapEdits\":[{\"action\":\"addChild\",}]}\n```\n```json\n"
       R"({"mapEdits":[{"action":"renameNode","nodeId":"a","text":"Better"}]})"
       "\n```",
       "renameNode(nodeId=a,text=Better)"},
      {"prose after the JSON inside a fence is cut",
       "```json\n"
       R"({"mapEdits":[{"action":"deleteNode","nodeId":"a"}]} and that is all)"
       "\n```",
       "deleteNode(nodeId=a)"},
      {"an unclosed fence falls through to the bare object",
       "```json\n"
       R"({"mapEdits":[{"action":"deleteNode","nodeId":"a"}]})",
       "deleteNode(nodeId=a)"},
      {"unfenced object followed by a sentence",
       R"({"mapEdits":[{"action":"appendDetail","nodeId":"[ab12cd34]","text":"Plain."}]})"
       " I added a definition.",
       "appendDetail(nodeId=ab12cd34,text=Plain.)"},
      {"unfenced object inside prose",
       R"(Here: {"note":"x","mapEdits":[{"action":"deleteNode","nodeId":"a"}]} done.)",
       "deleteNode(nodeId=a)"},
      {"the first bare object that reads wins",
       R"(Plan {"mapEdits":"later"} then {"mapEdits":[{"action":"deleteNode","nodeId":"z"}]})",
       "deleteNode(nodeId=z)"},
      {"a brace inside a string spoils the bare span; the whole reply still reads",
       R"({"mapEdits":[{"action":"addChild","parentId":"a","text":"use } with care"}]})",
       "addChild(parentId=a,text=use } with care)"},
      {"an escaped key is only found by reading the whole reply",
       R"(  {"map\u0045dits":[{"action":"deleteNode","nodeId":"a"}]}  )", "deleteNode(nodeId=a)"},
      {"invalid edits are dropped, valid ones kept",
       R"({"mapEdits":[{"action":"addChild","parentId":"a"},{"action":"deleteNode","nodeId":"b"},
           {"action":"setLink","nodeId":"c"}]})",
       "deleteNode(nodeId=b)"},
      {"non-object elements are ignored",
       R"({"mapEdits":[1,"two",null,[3],{"action":"deleteNode","nodeId":"b"}]})",
       "deleteNode(nodeId=b)"},
      {"one unknown action discards the whole candidate",
       R"({"mapEdits":[{"action":"deleteNode","nodeId":"b"},{"action":"update","nodeId":"c"}]})",
       "none"},
      {"an id given as a number discards the whole candidate",
       R"({"mapEdits":[{"action":"deleteNode","nodeId":"b"},{"action":"deleteNode","nodeId":42}]})",
       "none"},
      {"only invalid edits", R"({"mapEdits":[{"action":"addChild","text":"orphan"}]})", "none"},
      {"an empty list", R"({"mapEdits":[]})", "none"},
      {"mapEdits not a list", R"({"mapEdits":{"action":"deleteNode","nodeId":"b"}})", "none"},
      {"a top-level array", R"([{"action":"deleteNode","nodeId":"b"}])", "none"},
      {"no JSON at all", "I could not think of anything to add.", "none"},
      {"empty reply", "", "none"},
      {"cut off mid-string", R"({"mapEdits":[{"action":"addChild","parentId":"a","text":"Tru)",
       "none"},
  };
  // The table is a function-local static, so the returned reference stays valid for the whole run
  // and the table is built only once.
  return cases;
}

TEST(MapEditStrictReaderTest, ReadsRepliesAsTheProtocolSays) {
  for (const ReplyCase& c : strictCases()) {
    // parseMapEdits is static on MapEdit, so this is the reader used without any model strategy in
    // between.
    EXPECT_EQ(describe(MapEdit::parseMapEdits(c.reply)), c.expected) << c.name;
  }
}

TEST(MapEditStrictReaderTest, TrailingCommentAfterTheCandidateIsCut) {
  // tryDecodeEdits called directly must cut a trailing // comment after the closing brace of the
  // candidate, and must return no result for text with no brackets at all.
  EXPECT_EQ(describe(map_edit_detail::tryDecodeEdits(
                R"( {"mapEdits":[{"action":"deleteNode","nodeId":"a"}]} // trailing remark)")),
            "deleteNode(nodeId=a)");
  EXPECT_EQ(describe(map_edit_detail::tryDecodeEdits("no brackets here")), "none");
}

TEST(MapEditStrictReaderTest, ThousandsOfEditsAreAllRead) {
  // Builds one fence holding 5000 addChild edits whose parentIds run from "p0" to "p4999".
  std::string reply = "```json\n{\"mapEdits\":[";
  for (int i = 0; i < 5000; ++i) {
    if (i) reply += ",\n";
    reply += R"({"action":"addChild","parentId":"p)" + std::to_string(i) + R"(","text":"T"})";
  }
  reply += "]}\n```";
  auto edits = MapEdit::parseMapEdits(reply);
  ASSERT_TRUE(edits);
  // The exact count shows that no element was dropped. The last parentId being "p4999" shows that
  // the order was kept to the end of the list.
  ASSERT_EQ(edits->size(), 5000u);
  EXPECT_EQ(edits->back().parentId, "p4999");
}

TEST(MapEditStrictReaderTest, ModestExtraNestingInIgnoredMembersStillReads) {
  std::string meta = "1";
  // Each of the 20 passes wraps the value in an object and an array, so "meta" is 40 levels deep.
  // This depth must still parse, although the much deeper member in the strategy test is refused.
  for (int i = 0; i < 20; ++i) meta = "{\"m\":[" + meta + "]}";
  const std::string reply =
      R"({"mapEdits":[{"action":"deleteNode","nodeId":"a","meta":)" + meta + "}]}";
  // The nested member is ignored, so only the deleteNode is reported.
  EXPECT_EQ(describe(MapEdit::parseMapEdits(reply)), "deleteNode(nodeId=a)");
}

}  // namespace
}  // namespace peltrix::ai
