/*
 * Tests the .mm importer in two ways: through a fixture map parsed before every test of
 * FreeplaneFixtureTest, and through small inline documents given to parseText, each of which
 * isolates one rule. The fixture's expectations pin the map title, node order, styles, notes,
 * links, arrow links and the split of root children between sides. Import-time fallbacks are
 * checked by reading the clock just before and just after the parse. Identifiers must be unique
 * within one import and across two imports of the same bytes. A parameterised suite expects each
 * malformed input to raise an ImportException with a message naming the fault.
 */
#include "parsers/freeplane_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/util/date_time.h"
#include "import_test_support.h"
#include "parsers/import_exceptions.h"

namespace peltrix::parsers {
namespace {

using models::NodeType;
using models::PositionSide;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::nodeWithText;
using ::testing::StartsWith;

class FreeplaneFixtureTest : public ::testing::Test {
 protected:
  // The clock readings bracket the parse, so any timestamp the parser takes from the clock must
  // fall between before_ and after_.
  void SetUp() override {
    before_ = util::DateTime::now();
    map_ = FreeplaneParser().parse(testing::projectFixture("freeplane/project_plan.mm"),
                                   "project_plan.mm");
    after_ = util::DateTime::now();
  }

  // Throws instead of returning null, so a missing title fails the test with a message rather than
  // crashing on a null dereference. When titles repeat, the first node in map order is returned.
  const models::MindMapNode& node(const std::string& text) const {
    const auto* found = nodeWithText(map_, text);
    if (found == nullptr) throw std::runtime_error("no node " + text);
    return *found;
  }

  // Inclusive at both ends, because the clock can return the same value for both readings and for
  // the parse.
  bool isImportTime(const util::DateTime& t) const { return before_ <= t && t <= after_; }

  models::MindMap map_;
  util::DateTime before_;
  util::DateTime after_;
};

// The map and its only sheet both take the root node's text as their title. createdAt equals
// modifiedAt because both are set from the same import time.
TEST_F(FreeplaneFixtureTest, MapAndSheetAreBuiltFromTheRootNode) {
  EXPECT_EQ(map_.title, "Project plan");
  EXPECT_EQ(map_.sourceFormat, models::SourceFormat::freeplane);
  EXPECT_TRUE(isImportTime(map_.createdAt));
  EXPECT_EQ(map_.createdAt, map_.modifiedAt);
  ASSERT_EQ(map_.sheets.size(), 1u);
  const auto& sheet = map_.sheets[0];
  EXPECT_EQ(sheet.title, "Project plan");
  EXPECT_EQ(sheet.displayOrder, 0);
  EXPECT_EQ(sheet.mapId, map_.id);
  EXPECT_EQ(sheet.rootNodeId, map_.nodes.front().id);
  EXPECT_TRUE(map_.boundaries.empty());
}

// The expected list is a depth-first walk with each parent before its children. For example,
// "Draft questions" follows "Survey" because it is Survey's child, and only then does "Build"
// begin the next branch of the root.
TEST_F(FreeplaneFixtureTest, NodesComeParentsFirstInDocumentOrder) {
  std::vector<std::string> texts;
  for (const auto& n : map_.nodes) texts.push_back(n.text);
  EXPECT_THAT(texts, ElementsAre("Project plan", "Research phase one", "Interviews", "Survey",
                                 "Draft questions", "Build", "Prototype", "Beta", "Launch",
                                 "Press release", "Parking lot", "Someday"));
  // The root has no parent; every other node points to the node it is nested in.
  EXPECT_FALSE(map_.nodes[0].parentId);
  EXPECT_EQ(node("Interviews").parentId, node("Research phase one").id);
  EXPECT_EQ(node("Draft questions").parentId, node("Survey").id);
  for (const auto& n : map_.nodes) {
    EXPECT_EQ(n.mapId, map_.id);
    EXPECT_EQ(n.sheetId, map_.sheets[0].id);
  }
}

// Collapsing the ids into a set and comparing sizes proves that no id repeats. Each id must also
// be lower-case, version-4 UUID text.
TEST_F(FreeplaneFixtureTest, EveryIdentifierIsANewUuid) {
  const auto ids = testing::entityIds(map_);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  for (const auto& id : ids) EXPECT_TRUE(testing::isCanonicalUuid(id)) << id;
}

TEST_F(FreeplaneFixtureTest, MapStyleGivesPropertiesAndNamedStyles) {
  const auto& p = map_.properties;
  // Three colours in file order, each given as eight hex digits.
  EXPECT_THAT(p.edgeColorConfiguration, ElementsAre("#808080ff", "#ff0000ff", "#0000ffff"));
  EXPECT_TRUE(p.autoCompactLayout);
  EXPECT_FALSE(p.showNoteIcons);
  EXPECT_FALSE(p.showIconsBesideNodes);
  EXPECT_TRUE(p.showTagsUnderNodes);
  EXPECT_TRUE(p.fitToViewport);

  std::vector<std::string> names;
  for (const auto& s : map_.namedStyles) {
    names.push_back(s.name);
    EXPECT_EQ(s.mapId, map_.id);
  }
  // The user style written with TEXT instead of LOCALIZED_TEXT is not named.
  EXPECT_THAT(
      names, ElementsAre("styles.root_node", "styles.predefined", "default", "defaultstyle.details",
                         "defaultstyle.note", "defaultstyle.floating", "styles.user-defined",
                         "styles.important"));
  // The named style that comes last in the expected list above.
  const auto& important = map_.namedStyles.back().style;
  EXPECT_EQ(important.shape, models::NodeShape::roundRect);
  EXPECT_EQ(important.backgroundColor, "#ffcccc");
  EXPECT_EQ(important.fontFamily, "Serif");
  EXPECT_EQ(important.fontSize, 14.5);
  EXPECT_TRUE(important.bold);
  EXPECT_TRUE(important.italic);
  // The first named style in the list fixes the root node's shape and font size.
  EXPECT_EQ(map_.namedStyles[0].style.shape, models::NodeShape::oval);
  EXPECT_EQ(map_.namedStyles[0].style.fontSize, 24.0);
}

TEST_F(FreeplaneFixtureTest, RootCarriesLinkNoteAttributesAndFileTimes) {
  const auto& root = map_.nodes[0];
  EXPECT_EQ(root.link, "https://example.org/plan");
  EXPECT_EQ(root.style.shape, models::NodeShape::oval);
  // The file gives times in milliseconds, while DateTime counts microseconds, hence the
  // multiplication by 1000.
  EXPECT_EQ(root.createdAt, util::DateTime::fromEpochMicros(1700000000000LL * 1000));
  EXPECT_EQ(root.modifiedAt, util::DateTime::fromEpochMicros(1700000100000LL * 1000));
  ASSERT_TRUE(root.noteHtml);
  EXPECT_THAT(*root.noteHtml, StartsWith("<html>"));
  EXPECT_THAT(*root.noteHtml, HasSubstr("Plan for the <b>spring</b> launch."));
  EXPECT_THAT(*root.noteHtml, HasSubstr("Second paragraph &amp; more."));
  // Attributes keep their file order, and an attribute with an empty value is kept rather than
  // dropped.
  ASSERT_EQ(root.attributes.size(), 3u);
  EXPECT_EQ(root.attributes[0], (models::NodeAttribute{"owner", "Dana"}));
  EXPECT_EQ(root.attributes[1], (models::NodeAttribute{"budget", "12000"}));
  EXPECT_EQ(root.attributes[2], (models::NodeAttribute{"empty", ""}));
}

// A node's own font, colours and edge settings are read alongside its reference to a named style.
// The detail text becomes detailHtml, kept apart from noteHtml.
TEST_F(FreeplaneFixtureTest, RichNodeTextStyleIconsTagsAndDetails) {
  const auto& research = node("Research phase one");
  EXPECT_THAT(research.icons, ElementsAre("priority_3", "checkmark"));
  EXPECT_THAT(research.tags, ElementsAre("research", "q1"));
  EXPECT_EQ(research.localisedStyleRef, "styles.important");
  EXPECT_EQ(research.style.color, "#aa0000");
  EXPECT_EQ(research.style.backgroundColor, "#ffeeee");
  EXPECT_EQ(research.style.fontFamily, "Liberation Sans");
  EXPECT_EQ(research.style.fontSize, 12.0);
  EXPECT_TRUE(research.style.bold);
  EXPECT_FALSE(research.style.italic);
  ASSERT_TRUE(research.edgeStyle);
  EXPECT_EQ(research.edgeStyle->style, models::EdgeStyleType::sharp);
  EXPECT_EQ(research.edgeStyle->color, "#0000ff");
  EXPECT_EQ(research.edgeStyle->width, 3.0);
  EXPECT_EQ(research.edgeStyle->dash, models::DashPattern::closeDots);
  // Only the detail is present; the note stays empty.
  ASSERT_TRUE(research.detailHtml);
  EXPECT_THAT(*research.detailHtml, HasSubstr("Detail text"));
  EXPECT_FALSE(research.noteHtml);
  EXPECT_EQ(research.createdAt, util::DateTime::fromEpochMicros(1700000200000LL * 1000));
}

// A missing or unreadable CREATED or MODIFIED value falls back to the import time instead of
// failing the import.
TEST_F(FreeplaneFixtureTest, FallbacksForTimesShapesAndEdges) {
  const auto& interviews = node("Interviews");
  EXPECT_TRUE(isImportTime(interviews.createdAt));   // CREATED="0"
  EXPECT_TRUE(isImportTime(interviews.modifiedAt));  // MODIFIED="abc"
  EXPECT_EQ(interviews.imageRef, "images/interview.png");
  ASSERT_TRUE(interviews.cloud);
  EXPECT_EQ(interviews.cloud->shape, models::CloudShape::star);
  EXPECT_EQ(interviews.cloud->color, "#ccffcc");
  EXPECT_EQ(interviews.nodeType, NodeType::normal);  // a cloud without STYLE fork
  EXPECT_FALSE(interviews.edgeStyle);

  const auto& build = node("Build");
  // The file's "bubble" shape is read as a rounded rectangle.
  EXPECT_EQ(build.style.shape, models::NodeShape::roundRect);  // "bubble"
  ASSERT_TRUE(build.edgeStyle);
  EXPECT_EQ(build.edgeStyle->style, models::EdgeStyleType::bezier);
  // An unparsable width leaves width empty, while the edge's other fields are still read.
  EXPECT_FALSE(build.edgeStyle->width);  // "wide" is no number
  EXPECT_EQ(build.edgeStyle->dash, models::DashPattern::solid);
  EXPECT_EQ(node("Prototype").style.shape, models::NodeShape::fork);
  // A link to a node in the same file is kept as written, with its '#'.
  EXPECT_EQ(node("Beta").link, "#ID_1795406398");
}

// Survey's TEXT is padded with spaces, yet node("Survey") finds it, so titles are trimmed.
TEST_F(FreeplaneFixtureTest, PlainTextNoteAndMarkupTitle) {
  const auto& survey = node("Survey");  // TEXT="  Survey  "
  EXPECT_TRUE(survey.collapsed);
  EXPECT_EQ(survey.style.shape, models::NodeShape::diamond);
  // A note given as plain text is stored as written, with its markup characters left as they are.
  EXPECT_EQ(survey.noteHtml, "Ask <b>everyone</b>");
  // A NODE rich content holding markup as text is titled with its plain text.
  EXPECT_NE(nodeWithText(map_, "Press release"), nullptr);
}

TEST_F(FreeplaneFixtureTest, ArrowLinksTranslateTargetsAndReadTheirStyle) {
  // Edge order follows the order in which the arrow links appear in the file.
  ASSERT_EQ(map_.edges.size(), 2u);  // the link without DESTINATION is skipped
  const auto& styled = map_.edges[0];
  EXPECT_EQ(styled.sourceId, node("Research phase one").id);
  EXPECT_EQ(styled.targetId, node("Build").id);
  EXPECT_EQ(styled.sheetId, map_.sheets[0].id);
  EXPECT_EQ(styled.mapId, map_.id);
  EXPECT_FALSE(styled.label);
  EXPECT_EQ(styled.style.shape, models::ArrowLinkShape::straight);
  EXPECT_EQ(styled.style.color, "#ff00ff");
  EXPECT_EQ(styled.style.width, 4.0);
  EXPECT_EQ(styled.style.transparency, 80);
  EXPECT_EQ(styled.style.dash, models::DashPattern::dotted);
  EXPECT_EQ(styled.style.startArrow, models::ArrowType::circle);
  EXPECT_EQ(styled.style.endArrow, models::ArrowType::square);
  EXPECT_EQ(styled.style.labelFontSize, 11.0);
  EXPECT_EQ(styled.style.labelFontFamily, "Serif");

  const auto& dangling = map_.edges[1];
  // A DESTINATION that matches no node is kept as the raw file identifier rather than being mapped
  // to a new id.
  EXPECT_EQ(dangling.targetId, "ID_DOES_NOT_EXIST");
  EXPECT_EQ(dangling.style.shape, models::ArrowLinkShape::cubicCurve);
  // When the shape, colour and arrows are absent, these are the values used. 200 is also the
  // transparency used when the value cannot be read, as TransparencyIsKeptWithinTheAlphaRange
  // shows.
  EXPECT_EQ(dangling.style.transparency, 200);
  EXPECT_EQ(dangling.style.startArrow, models::ArrowType::none);
  EXPECT_EQ(dangling.style.endArrow, models::ArrowType::none);
  EXPECT_FALSE(dangling.style.color);
}

// Among the three non-floating root children the split is right, right, left. The floating child
// is not counted in that split.
TEST_F(FreeplaneFixtureTest, RootChildrenAreBalancedWithoutTheFloatingOne) {
  EXPECT_EQ(node("Research phase one").positionSide, PositionSide::bottomOrRight);
  EXPECT_EQ(node("Build").positionSide, PositionSide::bottomOrRight);
  EXPECT_EQ(node("Launch").positionSide, PositionSide::topOrLeft);
  const auto& parking = node("Parking lot");
  EXPECT_EQ(parking.nodeType, NodeType::floating);
  EXPECT_EQ(parking.positionSide, PositionSide::topOrLeft);
}

// Parses in-memory XML under a file name; the name matters only where a title falls back to it.
models::MindMap parseText(const std::string& xml, const std::string& name = "test.mm") {
  return FreeplaneParser().parse(xml, name);
}

// One child is already on the left, so no side is changed, not even the last child's.
TEST(FreeplaneParser, ChildrenAlreadyOnBothSidesAreLeftAlone) {
  const auto map = parseText(
      "<map><node TEXT='r'><node TEXT='a' POSITION='top_or_left'/><node TEXT='b'/>"
      "<node TEXT='c'/></node></map>");
  EXPECT_EQ(map.nodes[1].positionSide, PositionSide::topOrLeft);
  EXPECT_EQ(map.nodes[2].positionSide, PositionSide::bottomOrRight);
  EXPECT_EQ(map.nodes[3].positionSide, PositionSide::bottomOrRight);
}

// Older files write "left" and "right", newer ones "top_or_left" and
// "bottom_or_right". The node sits below a root child, where no balancing
// touches its side.
TEST(FreeplaneParser, PositionAttributeGivesTheSide) {
  // Each case is one POSITION value and the side it should give.
  struct Case {
    const char* attribute;  // null: no POSITION at all
    PositionSide side;
  };
  const std::vector<Case> cases{
      {"top_or_left", PositionSide::topOrLeft},
      {"left", PositionSide::topOrLeft},
      {"bottom_or_right", PositionSide::bottomOrRight},
      {"right", PositionSide::bottomOrRight},
      {"", PositionSide::bottomOrRight},
      {"top", PositionSide::bottomOrRight},
      {nullptr, PositionSide::bottomOrRight},
  };
  for (const Case& c : cases) {
    // A null attribute leaves out the whole POSITION attribute, which is a different case from an
    // empty POSITION=''.
    const std::string position =
        c.attribute == nullptr ? "" : std::string(" POSITION='") + c.attribute + "'";
    const auto map = parseText("<map><node TEXT='r'><node TEXT='a'><node TEXT='x'" + position +
                               "/></node></node></map>");
    // Three nodes in order: the root, a, and then x, whose side is checked at nodes[2].
    ASSERT_EQ(map.nodes.size(), 3u);
    EXPECT_EQ(map.nodes[2].positionSide, c.side)
        << (c.attribute == nullptr ? "(none)" : c.attribute);
  }
}

// With "left" not read as the left side, every child would stand right and
// the balancing would then move the last one: R, R, L instead of the author's.
TEST(FreeplaneParser, OldStyleSidesOfRootChildrenSurviveTheImport) {
  // Four children with POSITION written as left and right. Their sides must come through
  // unchanged: left, right, left, left.
  const auto map = parseText(
      "<map version='freeplane 1.9.13'><node TEXT='r'>"
      "<node TEXT='a' POSITION='left'/><node TEXT='b' POSITION='right'/>"
      "<node TEXT='c' POSITION='left'/><node TEXT='d' POSITION='left'/></node></map>");
  std::vector<PositionSide> sides;
  for (size_t i = 1; i < map.nodes.size(); ++i) sides.push_back(map.nodes[i].positionSide);
  EXPECT_THAT(sides, ElementsAre(PositionSide::topOrLeft, PositionSide::bottomOrRight,
                                 PositionSide::topOrLeft, PositionSide::topOrLeft));
}

// Text made only of blanks counts as missing, so the NODE rich content is used instead. Each run
// of white space inside a paragraph becomes a single space, and paragraphs are joined with nothing
// between them: "Hello\n\t  big" becomes "Hello big", then "world" is appended.
TEST(FreeplaneParser, BlankTextFallsBackToRichHtmlWithCollapsedWhiteSpace) {
  const auto map = parseText(
      "<map><node TEXT='   '><richcontent TYPE='NODE'><html><body><p>Hello\n\t  big</p>"
      "<p>world</p></body></html></richcontent></node></map>");
  EXPECT_EQ(map.nodes[0].text, "Hello bigworld");
}

// The root has no TEXT, so the title comes from the file name. "my.plan.v2.mm" is cut at its first
// dot to give "my", and "plain" has no dot, so it stays whole.
TEST(FreeplaneParser, TitleFallsBackToTheFileNameBeforeItsFirstDot) {
  EXPECT_EQ(parseText("<map><node/></map>", "my.plan.v2.mm").title, "my");
  EXPECT_EQ(parseText("<map><node/></map>", "plain").title, "plain");
}

// A prefixed map and root are accepted, and font lookups ignore the prefix, so fp:font sets bold.
// The walk over child nodes matches the full name "node", so "fp:node" is not imported. Only one
// "idea" icon results from the two icon elements.
TEST(FreeplaneParser, PrefixedRootAndLocalLookupsMatchButFullNameWalksDoNot) {
  const auto map = parseText(
      "<fp:map xmlns:fp='urn:x'><fp:node TEXT='root'><fp:font BOLD='true'/>"
      "<node TEXT='child'/><fp:node TEXT='prefixed child'/>"
      "<fp:icon BUILTIN='idea'/><icon BUILTIN='idea'/></fp:node></fp:map>");
  ASSERT_EQ(map.nodes.size(), 2u);
  EXPECT_EQ(map.nodes[1].text, "child");
  EXPECT_TRUE(map.nodes[0].style.bold);
  EXPECT_THAT(map.nodes[0].icons, ElementsAre("idea"));
}

// Two NOTE contents on one node do not accumulate; the last one read wins.
TEST(FreeplaneParser, LaterRichContentOfOneTypeReplacesTheEarlier) {
  const auto map = parseText(
      "<map><node TEXT='n'><richcontent TYPE='NOTE'><text>first</text></richcontent>"
      "<richcontent TYPE='NOTE'><text>second</text></richcontent></node></map>");
  EXPECT_EQ(map.nodes[0].noteHtml, "second");
}

// Every node receives a fresh identifier even when the file repeats ID='B'. The arrow link to B
// resolves to the first node carrying that ID.
TEST(FreeplaneParser, DuplicateFileIdentifiersStillGiveDistinctNodes) {
  const auto map = parseText(
      "<map><node TEXT='r' ID='A'><node TEXT='x' ID='B'/><node TEXT='y' ID='B'/>"
      "<arrowlink DESTINATION='B'/></node></map>");
  ASSERT_EQ(map.nodes.size(), 3u);
  EXPECT_NE(map.nodes[1].id, map.nodes[2].id);
  EXPECT_EQ(map.edges[0].targetId, map.nodes[1].id);
}

// 999 is clamped down to 255 and -5 up to 0. The non-integer "1.5" is not read at all and gives
// the default of 200.
TEST(FreeplaneParser, TransparencyIsKeptWithinTheAlphaRange) {
  const auto map = parseText(
      "<map><node ID='a'><arrowlink DESTINATION='a' TRANSPARENCY='999'/>"
      "<arrowlink DESTINATION='a' TRANSPARENCY='-5'/><arrowlink DESTINATION='a' "
      "TRANSPARENCY='1.5'/></node></map>");
  ASSERT_EQ(map.edges.size(), 3u);
  EXPECT_EQ(map.edges[0].style.transparency, 255);
  EXPECT_EQ(map.edges[1].style.transparency, 0);
  EXPECT_EQ(map.edges[2].style.transparency, 200);
}

// Identifiers are generated on every parse rather than derived from the file, so the union of both
// imports is as large as their sum.
TEST(FreeplaneParser, ImportingTwiceSharesNoIdentifier) {
  const std::string bytes = testing::projectFixture("freeplane/project_plan.mm");
  const auto first = testing::entityIds(FreeplaneParser().parse(bytes, "a.mm"));
  const auto second = testing::entityIds(FreeplaneParser().parse(bytes, "a.mm"));
  std::set<std::string> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  EXPECT_EQ(all.size(), first.size() + second.size());
}

// Builds a chain of depth nodes, each nested inside the one before.
std::string nested(size_t depth) {
  std::string xml = "<map>";
  for (size_t i = 0; i < depth; ++i) xml += "<node TEXT='n'>";
  for (size_t i = 0; i < depth; ++i) xml += "</node>";
  return xml + "</map>";
}

// 1000 levels is the largest depth accepted and yields 1000 nodes. 200000 levels is refused with a
// format error rather than exhausting the stack.
TEST(FreeplaneParser, DeepTreesAreAcceptedUpToTheLimitAndRefusedBeyond) {
  EXPECT_EQ(parseText(nested(1000)).nodes.size(), 1000u);
  try {
    parseText(nested(200000));
    FAIL() << "expected a format error";
  } catch (const ImportFormatException& e) {
    EXPECT_STREQ(e.what(), "The map is nested too deeply (more than 1000 levels)");
  }
}

// One malformed input, named for the generated test name, and a substring the error message must
// contain.
struct FailureCase {
  const char* name;
  std::string bytes;
  std::string expectedText;
};

class FreeplaneFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Catching the ImportException base accepts either a format error or any other import error, as
// long as the message matches.
TEST_P(FreeplaneFailureTest, FailsWithAClearMessage) {
  try {
    FreeplaneParser().parse(GetParam().bytes, "broken.mm");
    FAIL() << "expected an import error";
  } catch (const ImportException& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().expectedText));
  }
}

// The UTF-8 offset counts bytes from the start: "<map>" is 5, "<node " is 6 more, "TEXT='" 6 more
// and "caf" 3 more, so the bad byte sits at offset 20. Each case's name field becomes its test
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeplaneFailureTest,
    ::testing::Values(
        FailureCase{"NoRootNode", "<map><hook NAME='MapStyle'/></map>", "No root node in .mm file"},
        FailureCase{"NodeNotDirectlyUnderRoot", "<map><x><node/></x></map>",
                    "No root node in .mm file"},
        FailureCase{"InvalidUtf8", "<map><node TEXT='caf\xe9'/></map>",
                    "broken.mm is not valid UTF-8 (malformed byte at offset 20)"},
        FailureCase{"OverlongUtf8", "<map><node TEXT='\xc0\xaf'/></map>", "not valid UTF-8"},
        FailureCase{"MalformedXml", "<map><node TEXT='a'></map>",
                    "broken.mm is not well-formed XML"},
        FailureCase{"Empty", "", "broken.mm is not well-formed XML"},
        FailureCase{"TwoRoots", "<map><node/></map><map/>", "content after the root element"},
        FailureCase{"DateOutOfRange", "<map><node CREATED='99999999999999999'/></map>",
                    "Timestamp out of the supported date range"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace peltrix::parsers
