/*
 * Tests the text conversions behind the tag and attribute dialogs and the helpers that turn a
 * confirmed dialog value into a content command. parseTagsText and parseAttributesText are checked
 * against tables of input text and expected results. The formatters are checked to round-trip
 * through those parsers. Database-backed tests then execute the built commands on a stored node
 * and read the row back.
 */
#include "features/editor/dialog_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_test_support.h"
#include "features/editor/content_commands.h"

namespace peltrix::editor {
namespace {

using models::NodeAttribute;

TEST(DialogResultsTest, TagsTextSplitsAtCommasAndLineFeeds) {
  struct Case {
    std::string text;
    std::vector<std::string> tags;
  };
  // Tags split at commas and line feeds, are trimmed and drop empties; a repeat is dropped while
  // the first occurrence is kept, matching is case-sensitive, and semicolons do not separate.
  const std::vector<Case> cases{
      {"a, b,,a\n,", {"a", "b"}},
      {"a\nb\n\n a ,,c", {"a", "b", "c"}},
      {"", {}},
      {" , \n ,", {}},
      {"Tag,tag, TAG", {"Tag", "tag", "TAG"}},
      {"two words ; semi\r\n next", {"two words ; semi", "next"}},
      {"\xC2\xA0spaced\xE3\x80\x80", {"spaced"}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseTagsText(c.text), c.tags) << c.text;
  // Joins with a comma and a space, which parses back to the same tags when no tag contains a
  // separator.
  EXPECT_EQ(tagsDialogText({"a", "b c"}), "a, b c");
  EXPECT_EQ(parseTagsText(tagsDialogText({"x", "y z"})), (std::vector<std::string>{"x", "y z"}));
}

TEST(DialogResultsTest, AttributeLinesBecomeKeyValuePairs) {
  struct Case {
    std::string text;
    std::vector<NodeAttribute> attributes;
  };
  // Each line splits at its first colon, so later colons stay in the value. A line without a colon
  // gives an empty value, an empty key drops the line, blank lines are skipped and repeated keys
  // are kept.
  const std::vector<Case> cases{
      {"colour: red\nsize\n: x", {{"colour", "red"}, {"size", ""}}},
      {"  url : https://a.b/c:d  \n\n\t\n", {{"url", "https://a.b/c:d"}}},
      {"k:\nk:v", {{"k", ""}, {"k", "v"}}},
      {"", {}},
      {"a\r\nb: 1\r", {{"a", ""}, {"b", "1"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseAttributesText(c.text), c.attributes) << c.text;
}

TEST(DialogResultsTest, AttributesDialogTextOmitsBlankValues) {
  // A value that is blank after trimming is written as the key alone, which parses back as an
  // empty value.
  EXPECT_EQ(attributesDialogText({{"colour", "red"}, {"size", "  "}, {"k", ""}}),
            "colour: red\nsize\nk");
  EXPECT_EQ(attributesDialogText({}), "");
  const std::vector<NodeAttribute> attributes{{"a", "1"}, {"b", ""}};
  EXPECT_EQ(parseAttributesText(attributesDialogText(attributes)), attributes);
}

class DialogCommandTest : public testing::EditorDatabaseTest {};

TEST_F(DialogCommandTest, ConfirmedDialogsWriteTheParsedValues) {
  const models::MindMapNode node = stored("b");
  // The link is trimmed, and text that is only whitespace clears the link entirely.
  linkFromDialog(db_, node, "  https://example.org/x \n")->execute();
  EXPECT_EQ(stored("b").link, "https://example.org/x");
  linkFromDialog(db_, stored("b"), "   ")->execute();
  EXPECT_EQ(stored("b").link, std::nullopt);

  tagsFromDialog(db_, stored("b"), "a, b,,a\n,")->execute();
  EXPECT_EQ(stored("b").tags, (std::vector<std::string>{"a", "b"}));

  attributesFromDialog(db_, stored("b"), "colour: red\nsize\n: x")->execute();
  EXPECT_EQ(stored("b").attributes, (std::vector<NodeAttribute>{{"colour", "red"}, {"size", ""}}));

  detailsFromDialog(db_, stored("b"), "<p>d</p>")->execute();
  EXPECT_EQ(stored("b").detailHtml, "<p>d</p>");
  // Empty detail text stores no detail rather than an empty string.
  detailsFromDialog(db_, stored("b"), "")->execute();
  EXPECT_EQ(stored("b").detailHtml, std::nullopt);
}

// Unlike renameFromDialog, these helpers build a command even when the confirmed value equals the
// stored one.
TEST_F(DialogCommandTest, AnUnchangedConfirmedValueStillMakesACommand) {
  const models::MindMapNode node = stored("a");
  EXPECT_NE(tagsFromDialog(db_, node, tagsDialogText(node.tags)), nullptr);
  EXPECT_NE(iconsFromPicker(db_, node, node.icons), nullptr);
  EXPECT_NE(styleFromPanel(db_, node, node.style), nullptr);
  EXPECT_EQ(collapseToggle(db_, node)->description(), "Collapse node");
}

}  // namespace
}  // namespace peltrix::editor
