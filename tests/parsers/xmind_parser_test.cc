/*
 * Tests the .xmind importer on three kinds of input: a whole saved archive, small archives built
 * in memory from fixture parts in the XML form and in the JSON form, and, when present, files kept
 * outside the repository. Each form is checked for sheets, topic fields, summaries, boundaries,
 * relationships and the split of root children between sides. Both entry points are exercised:
 * parse, which merges every sheet into one map, and parseAsSeparateMaps, which gives each sheet
 * its own map with copies of the shared named styles. Identity tests require fresh UUIDs on every
 * import, and a parameterised suite checks the error message for each kind of broken archive.
 */
#include "parsers/xmind_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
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
using testing::buildZip;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::nodeWithId;
using testing::projectFixture;

// Throws when no node has the title, so a test fails with a message instead of dereferencing null.
const models::MindMapNode& byText(const models::MindMap& map, const std::string& text) {
  const auto* node = testing::nodeWithText(map, text);
  if (node == nullptr) throw std::runtime_error("no node " + text);
  return *node;
}

// Keeps the order of texts, so the result can be compared directly with summaryOf or a boundary's
// nodeIds.
std::vector<std::string> idsOf(const models::MindMap& map, const std::vector<std::string>& texts) {
  std::vector<std::string> ids;
  for (const auto& text : texts) ids.push_back(byText(map, text).id);
  return ids;
}

// Includes an empty "META-INF/" folder entry beside the manifest, content and styles, so the
// parser must skip directory entries.
std::string retroArchive() {
  return buildZip(
      {{"META-INF/", ""},
       {"META-INF/manifest.xml", projectFixture("xmind/retro_xmind8/META-INF/manifest.xml")},
       {"content.xml", projectFixture("xmind/retro_xmind8/content.xml")},
       {"styles.xml", projectFixture("xmind/retro_xmind8/styles.xml")}});
}

std::string roadmapArchive() {
  return buildZip({{"content.json", projectFixture("xmind/roadmap_zen/content.json")},
                   {"metadata.json", projectFixture("xmind/roadmap_zen/metadata.json")},
                   {"manifest.json", projectFixture("xmind/roadmap_zen/manifest.json")}});
}

// Source times are in milliseconds, while DateTime counts microseconds.
util::DateTime millis(int64_t ms) {
  return util::DateTime::fromEpochMicros(ms * 1000);
}

// --- Whole files as XMind 8 saves them ----------------------------------------------------
//
// "allotment-xmind8.xmind" holds everything XMind 8 writes into an archive: the
// manifest, meta.xml, a thumbnail, an attachment, an older revision of the
// first sheet, styles.xml with automatic, theme and user styles, and three
// sheets with notes (plain and html), markers known and unknown, labels,
// links, images, detached topics, summaries, boundaries and relationships.

constexpr const char* kAllotment = "xmind/allotment-xmind8.xmind";

class XMind8FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_ = XMindParser().parse(projectFixture(kAllotment), "allotment-xmind8.xmind");
  }

  // The node titled `text` on the sheet at `sheet` (titles repeat across sheets).
  const models::MindMapNode& on(size_t sheet, const std::string& text) const {
    for (const auto& node : map_.nodes) {
      if (node.sheetId == map_.sheets.at(sheet).id && node.text == text) return node;
    }
    throw std::runtime_error("no node " + text);
  }
  std::vector<std::string> idsOn(size_t sheet, const std::vector<std::string>& texts) const {
    std::vector<std::string> ids;
    for (const auto& text : texts) ids.push_back(on(sheet, text).id);
    return ids;
  }

  models::MindMap map_;
};

TEST_F(XMind8FileTest, EverySheetAndTopicIsImportedAndOlderRevisionsAreNot) {
  // Per-sheet topic counts of 41, 8 and 11 add up to the 60 nodes checked below. Each non-root
  // node's parent must lie on the same sheet.
  ASSERT_EQ(map_.sheets.size(), 3u);
  EXPECT_EQ(map_.title, "Allotment season");
  // A sheet takes its root topic's title before its own ("Plot 14", "Volunteers").
  const std::vector<std::string> titles{"Allotment season", "Seed swap", "Rota"};
  const std::vector<size_t> topics{41, 8, 11};
  for (size_t i = 0; i < 3; ++i) {
    const auto& sheet = map_.sheets[i];
    EXPECT_EQ(sheet.title, titles[i]);
    EXPECT_EQ(sheet.displayOrder, static_cast<int>(i));
    EXPECT_EQ(sheet.mapId, map_.id);
    const auto* root = nodeWithId(map_, sheet.rootNodeId);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text, titles[i]);
    EXPECT_FALSE(root->parentId);
    size_t count = 0;
    for (const auto& node : map_.nodes) {
      if (node.sheetId != sheet.id) continue;
      ++count;
      if (node.id != sheet.rootNodeId) {
        ASSERT_TRUE(node.parentId) << node.text;
        const auto* parent = nodeWithId(map_, *node.parentId);
        ASSERT_NE(parent, nullptr) << node.text;
        EXPECT_EQ(parent->sheetId, sheet.id) << node.text;
      }
    }
    EXPECT_EQ(count, topics[i]) << titles[i];
  }
  EXPECT_EQ(map_.nodes.size(), 60u);
  // The first node of the merged map is the first sheet's root.
  EXPECT_EQ(map_.nodes.front().id, map_.sheets[0].rootNodeId);
  EXPECT_EQ(map_.nodes.front().createdAt, millis(1718100013323));
  EXPECT_EQ(map_.sourceFormat, models::SourceFormat::xmind);
  // The revision under Revisions/ names the same sheet and root with other topics.
  EXPECT_EQ(testing::nodeWithText(map_, "Allotment (first draft)"), nullptr);
  EXPECT_EQ(testing::nodeWithText(map_, "Old plan"), nullptr);

  const auto ids = testing::entityIds(map_);
  for (const auto& id : ids) EXPECT_TRUE(testing::isCanonicalUuid(id)) << id;
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

TEST_F(XMind8FileTest, NotesMarkersLabelsLinksAndStyles) {
  size_t notes = 0;
  for (const auto& node : map_.nodes) notes += node.noteHtml ? 1 : 0;
  // Only the three topics with an html note get noteHtml. The html is kept as raw markup, prefixes
  // and style ids included, inside an <html> wrapper.
  EXPECT_EQ(notes, 3u);
  EXPECT_EQ(on(0, "Test the pH").noteHtml,
            "<html><xhtml:p>Kit is in the shed.</xhtml:p><xhtml:p>Aim for <xhtml:span "
            "style-id=\"9cgpc928ptiql403s1o1r2k0qp\">6.5</xhtml:span></xhtml:p></html>");
  EXPECT_THAT(*on(0, "Harvest log").noteHtml,
              ::testing::StartsWith("<html><xhtml:p>Weigh everything.</xhtml:p>"));
  EXPECT_EQ(on(1, "Beans").noteHtml, "<html><xhtml:p>Bring labelled envelopes</xhtml:p></html>");
  EXPECT_FALSE(on(0, "March").noteHtml);  // a plain note alone is not read

  // Icons keep marker order; markers with no mapping are left out rather than replaced.
  struct IconCase {
    const char* topic;
    std::vector<std::string> icons;
  };
  const std::vector<IconCase> icons{
      {"Soil preparation", {"priority_1", "checkmark", "flag"}},  // smiley-laugh has no icon
      {"Sowing calendar", {"star"}},                              // nor symbol-question
      {"Hoe", {"idea"}},
      {"Courgettes", {"priority_2"}},
      {"Pests", {"stop", "priority_5"}},
      {"Ideas for next year", {}},  // people-red
      {"Spade", {}},
  };
  for (const auto& c : icons) EXPECT_EQ(on(0, c.topic).icons, c.icons) << c.topic;

  EXPECT_THAT(on(0, "Sowing calendar").tags, ElementsAre("Check the seed packets"));
  EXPECT_THAT(on(0, "Tools").tags, ElementsAre("Borrowed", "Shed"));
  EXPECT_THAT(on(0, "Water butt").tags, ElementsAre("Rain only"));

  EXPECT_EQ(on(0, "Watering can").link, "https://example.org/tools/watering-can");
  EXPECT_FALSE(on(0, "Wheelbarrow").link);  // "xmind:#…" points inside the file
  EXPECT_FALSE(on(0, "Tools").imageRef);    // XMind 8 writes xhtml:img, not img

  // Detached topics become ordinary children where they stand.
  const auto& ideas = on(0, "Ideas for next year");
  // Detached topics hang from the topic that holds them and get no stored position.
  EXPECT_EQ(ideas.parentId, map_.sheets[0].rootNodeId);
  EXPECT_EQ(ideas.nodeType, NodeType::normal);
  EXPECT_FALSE(ideas.positionX);
  EXPECT_EQ(on(0, "Swap extras with neighbours").parentId, on(0, "Harvest log").id);

  // Topic styles of every section of styles.xml; summary, boundary,
  // relationship, text, map and theme styles are not topic styles.
  ASSERT_EQ(map_.namedStyles.size(), 6u);
  const auto& root = map_.nodes.front();
  ASSERT_TRUE(root.localisedStyleRef);
  const models::NamedStyle* central = nullptr;
  for (const auto& style : map_.namedStyles) {
    if (style.name == *root.localisedStyleRef) central = &style;
    EXPECT_EQ(style.mapId, map_.id);
  }
  ASSERT_NE(central, nullptr);
  EXPECT_EQ(central->style.backgroundColor, "#3B7D23");
  EXPECT_EQ(central->style.color, "#FFFFFF");
  EXPECT_EQ(central->style.fontFamily, "Open Sans");
  EXPECT_EQ(central->style.fontSize, 20.0);
  // When the styles give no branch colours, the single entry "none" is stored.
  EXPECT_THAT(map_.properties.edgeColorConfiguration, ElementsAre("none"));
}

TEST_F(XMind8FileTest, SummariesBoundariesAndRelationships) {
  struct SummaryCase {
    size_t sheet;
    const char* summary;
    const char* parent;
    std::vector<std::string> covered;
  };
  // Each summary names the topic whose children it covers and those children in sibling order; the
  // count check below makes sure no other node became a summary.
  const std::vector<SummaryCase> summaries{
      {0,
       "Before the first frost",
       "Soil preparation",
       {"Test the pH", "Dig in compost", "Cover with mulch"}},
      {0, "Under cover", "Sowing calendar", {"February", "March"}},
      {0, "Outdoors", "Sowing calendar", {"April", "May"}},
      {2, "Weekdays", "Rota", {"Mondays", "Thursdays"}},
  };
  size_t summaryNodes = 0;
  for (const auto& node : map_.nodes) summaryNodes += node.nodeType == NodeType::summary ? 1 : 0;
  EXPECT_EQ(summaryNodes, summaries.size());
  for (const auto& c : summaries) {
    const auto& node = on(c.sheet, c.summary);
    EXPECT_EQ(node.nodeType, NodeType::summary) << c.summary;
    EXPECT_EQ(node.parentId, on(c.sheet, c.parent).id) << c.summary;
    EXPECT_EQ(node.summaryOf, idsOn(c.sheet, c.covered)) << c.summary;
  }

  // In the order their topics are finished: children's before the root's.
  ASSERT_EQ(map_.boundaries.size(), 4u);
  EXPECT_EQ(map_.boundaries[0].nodeIds, idsOn(0, {"Test the pH", "Dig in compost"}));
  EXPECT_EQ(map_.boundaries[0].title, "Weekend jobs");
  EXPECT_EQ(map_.boundaries[1].nodeIds, idsOn(0, {"March", "April"}));
  EXPECT_EQ(map_.boundaries[1].title, "温室里");
  EXPECT_EQ(map_.boundaries[2].nodeIds, idsOn(0, {"May"}));
  // An empty <title/> gives no title rather than an empty one.
  EXPECT_FALSE(map_.boundaries[2].title);  // <title/>
  EXPECT_EQ(map_.boundaries[3].nodeIds, idsOn(0, {"Harvest log", "Pests"}));
  EXPECT_EQ(map_.boundaries[3].title, "Later in the season");
  for (const auto& boundary : map_.boundaries) EXPECT_EQ(boundary.sheetId, map_.sheets[0].id);

  struct EdgeCase {
    size_t sheet;
    const char* source;
    const char* target;
    std::optional<std::string> label;
  };
  const std::vector<EdgeCase> edges{
      {0, "Slugs", "Cover with mulch", "hide under"},
      {0, "Pigeons", "Netting", std::nullopt},                         // <title/>
      {0, "Courgettes", "Swap extras with neighbours", std::nullopt},  // no title
      {1, "Beans", "Squash", "grow together"},
  };
  // Relationships are imported in document order, each with the default style and a label only
  // when the title has text.
  ASSERT_EQ(map_.edges.size(), edges.size());
  for (size_t i = 0; i < edges.size(); ++i) {
    const auto& edge = map_.edges[i];
    EXPECT_EQ(edge.sheetId, map_.sheets[edges[i].sheet].id) << i;
    EXPECT_EQ(edge.sourceId, on(edges[i].sheet, edges[i].source).id) << i;
    EXPECT_EQ(edge.targetId, on(edges[i].sheet, edges[i].target).id) << i;
    EXPECT_EQ(edge.label, edges[i].label) << i;
    EXPECT_EQ(edge.style, models::ArrowLinkStyle{}) << i;
  }
}

// Per-map node, edge and boundary counts add up to the merged totals (60 nodes, 4 edges, 4
// boundaries). Each of the three maps gets its own copies of the six topic styles, hence 18
// distinct style ids.
TEST(XMind8File, SeparateMapsHoldOneSheetEachWithItsOwnParts) {
  const auto maps =
      XMindParser().parseAsSeparateMaps(projectFixture(kAllotment), "allotment-xmind8.xmind");
  ASSERT_EQ(maps.size(), 3u);
  struct Expected {
    const char* title;
    size_t nodes;
    size_t edges;
    size_t boundaries;
  };
  const std::vector<Expected> expected{
      {"Allotment season", 41, 3, 4}, {"Seed swap", 8, 1, 0}, {"Rota", 11, 0, 0}};
  std::set<std::string> styleIds;
  for (size_t i = 0; i < maps.size(); ++i) {
    const auto& map = maps[i];
    EXPECT_EQ(map.title, expected[i].title);
    ASSERT_EQ(map.sheets.size(), 1u);
    EXPECT_EQ(map.sheets[0].displayOrder, 0);
    EXPECT_EQ(map.nodes.size(), expected[i].nodes) << map.title;
    EXPECT_EQ(map.edges.size(), expected[i].edges) << map.title;
    EXPECT_EQ(map.boundaries.size(), expected[i].boundaries) << map.title;
    for (const auto& node : map.nodes) EXPECT_EQ(node.mapId, map.id);
    // Relationships go only to the map that owns the sheet, so both of their ends are found within
    // that map.
    for (const auto& edge : map.edges) {
      EXPECT_NE(nodeWithId(map, edge.sourceId), nullptr) << map.title;
      EXPECT_NE(nodeWithId(map, edge.targetId), nullptr) << map.title;
    }
    ASSERT_EQ(map.namedStyles.size(), 6u);
    for (const auto& style : map.namedStyles) styleIds.insert(style.id);
  }
  EXPECT_EQ(styleIds.size(), 18u);
}

// A fresh map saved at once: one sheet, one topic, a theme and no topic styles.
TEST(XMind8File, SmallFileImportsItsCentralTopic) {
  // The theme and file contain no topic style, so namedStyles is empty; the map, sheet and root
  // all share the topic's title.
  const auto maps = XMindParser().parseAsSeparateMaps(projectFixture("xmind/kitchen-xmind8.xmind"),
                                                      "kitchen-xmind8.xmind");
  ASSERT_EQ(maps.size(), 1u);
  ASSERT_EQ(maps[0].nodes.size(), 1u);
  EXPECT_EQ(maps[0].nodes[0].text, "Kitchen ideas");
  EXPECT_EQ(maps[0].title, "Kitchen ideas");
  EXPECT_EQ(maps[0].sheets[0].title, "Kitchen ideas");
  EXPECT_EQ(maps[0].nodes[0].createdAt, millis(1718200120042));
  EXPECT_EQ(maps[0].sourceFormat, models::SourceFormat::xmind);
  EXPECT_THAT(maps[0].namedStyles, IsEmpty());
  EXPECT_THAT(maps[0].edges, IsEmpty());
}

// --- Files written by XMind itself, when the shared folder is beside the repository ---

// Files written by XMind itself live in a folder beside the repository, not in
// it; in a fresh clone they are absent and these tests skip.
std::optional<std::string> xmindWrittenFile(const std::string& relative) {
  const std::string path = std::string(PELTRIX_SHARED_FIXTURES) + "/" + relative;
  if (!std::ifstream(path, std::ios::binary)) return std::nullopt;
  return testing::readBinaryFile(path);
}

std::string xmindWrittenFileMissing(const std::string& relative) {
  return std::string(PELTRIX_SHARED_FIXTURES) + "/" + relative +
         " is not there (files written by XMind, kept beside the repository); "
         "the in-repository fixtures cover the same shapes";
}

TEST(XMindRealFiles, WelcomeMapImportsEveryTopicWithNotesMarkersAndLabels) {
  const std::string file = "xmind/welcome-xmind8.xmind";
  const auto bytes = xmindWrittenFile(file);
  // GTEST_SKIP returns from the test body, so nothing below runs without the file.
  if (!bytes) GTEST_SKIP() << xmindWrittenFileMissing(file);
  const auto map = XMindParser().parse(*bytes, "welcome-xmind8.xmind");
  ASSERT_EQ(map.sheets.size(), 1u);
  EXPECT_EQ(map.nodes.size(), 174u);
  EXPECT_EQ(map.title, "Welcome to XMIND");
  EXPECT_EQ(map.nodes.front().id, map.sheets[0].rootNodeId);

  size_t notes = 0;
  for (const auto& node : map.nodes) notes += node.noteHtml ? 1 : 0;
  EXPECT_EQ(notes, 3u);
  EXPECT_THAT(byText(map, "Enrich map contents").icons,
              ElementsAre("priority_1", "checkmark", "flag"));  // smiley-laugh has no icon
  EXPECT_THAT(byText(map, "Useful Shortcuts").icons, ElementsAre("star"));
  EXPECT_THAT(byText(map, "How to use XMIND").icons, IsEmpty());
  EXPECT_THAT(byText(map, "Labels").tags, ElementsAre("Add labels to selected topics"));
  EXPECT_THAT(*byText(map, "Mapshot").noteHtml, HasSubstr("<html>"));

  EXPECT_EQ(map.edges.size(), 18u);
  EXPECT_EQ(map.boundaries.size(), 12u);
  EXPECT_EQ(map.namedStyles.size(), 8u);
  EXPECT_THAT(map.properties.edgeColorConfiguration, ElementsAre("none"));
  size_t summaries = 0;
  // A summary must cover topics that share its own parent.
  for (const auto& node : map.nodes) {
    if (node.nodeType != NodeType::summary) continue;
    ++summaries;
    for (const auto& covered : node.summaryOf) {
      const auto* sibling = nodeWithId(map, covered);
      ASSERT_NE(sibling, nullptr);
      EXPECT_EQ(sibling->parentId, node.parentId);
    }
  }
  EXPECT_EQ(summaries, 4u);
  for (const auto& id : testing::entityIds(map)) EXPECT_TRUE(testing::isCanonicalUuid(id));
}

TEST(XMindRealFiles, SmallFileImportsItsCentralTopic) {
  const std::string file = "xmind/small-xmind8.xmind";
  const auto bytes = xmindWrittenFile(file);
  if (!bytes) GTEST_SKIP() << xmindWrittenFileMissing(file);
  const auto maps = XMindParser().parseAsSeparateMaps(*bytes, "small-xmind8.xmind");
  ASSERT_EQ(maps.size(), 1u);
  ASSERT_EQ(maps[0].nodes.size(), 1u);
  EXPECT_EQ(maps[0].nodes[0].text, "Central Topic");
  EXPECT_EQ(maps[0].title, "Central Topic");
  EXPECT_EQ(maps[0].nodes[0].createdAt, millis(1454597053923));
  EXPECT_EQ(maps[0].sourceFormat, models::SourceFormat::xmind);
}

// --- XML form ----------------------------------------------------------------------------

class XMindXmlTest : public ::testing::Test {
 protected:
  // The clock readings bracket the parse, so a topic without a timestamp must be dated between
  // before_ and after_.
  void SetUp() override {
    before_ = util::DateTime::now();
    map_ = XMindParser().parse(retroArchive(), "retro.xmind");
    after_ = util::DateTime::now();
  }
  models::MindMap map_;
  util::DateTime before_;
  util::DateTime after_;
};

// One sheet in the archive is skipped, yet displayOrder still counts it: orders 0, 1 and 3. The
// untitled last sheet is named from its position counted from one, 3 + 1 = 4, giving "Sheet 4".
TEST_F(XMindXmlTest, SheetsAreTitledAndOrderedCountingSkippedOnes) {
  ASSERT_EQ(map_.sheets.size(), 3u);
  EXPECT_EQ(map_.title, "Team retro");
  EXPECT_EQ(map_.sheets[0].title, "Team retro");
  EXPECT_EQ(map_.sheets[1].title, "Second sheet");
  EXPECT_EQ(map_.sheets[2].title, "Sheet 4");
  EXPECT_EQ(map_.sheets[0].displayOrder, 0);
  EXPECT_EQ(map_.sheets[1].displayOrder, 1);
  EXPECT_EQ(map_.sheets[2].displayOrder, 3);
  EXPECT_EQ(map_.nodes.size(), 17u);
  for (const auto& sheet : map_.sheets) {
    const auto* root = nodeWithId(map_, sheet.rootNodeId);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->sheetId, sheet.id);
    EXPECT_FALSE(root->parentId);
  }
}

TEST_F(XMindXmlTest, TopicFields) {
  const auto& root = map_.nodes[0];
  EXPECT_EQ(root.text, "Team retro");
  EXPECT_EQ(root.localisedStyleRef, "style-root");
  EXPECT_EQ(root.createdAt, millis(1600000001000));
  // With no separate modification time, modifiedAt takes the creation time.
  EXPECT_EQ(root.modifiedAt, root.createdAt);
  EXPECT_FALSE(root.edgeStyle);
  EXPECT_EQ(root.noteHtml,
            "<html><xhtml:p>Facilitator: <xhtml:span style-id=\"s1\">Sam</xhtml:span></xhtml:p>"
            "<xhtml:p>Bring <xhtml:u>sticky notes</xhtml:u></xhtml:p></html>");

  const auto& good = byText(map_, "Went well");
  EXPECT_THAT(good.icons, ElementsAre("star", "priority_2"));
  EXPECT_THAT(good.tags, ElementsAre("wins", "team"));
  ASSERT_TRUE(good.edgeStyle);
  EXPECT_EQ(good.edgeStyle->style, models::EdgeStyleType::bezier);
  EXPECT_EQ(good.edgeStyle->dash, models::DashPattern::solid);

  const auto& bad = byText(map_, "To improve");
  EXPECT_EQ(bad.link, "https://tracker.example.com/retro");
  EXPECT_THAT(bad.icons, ElementsAre("stop", "priority_5"));
  EXPECT_FALSE(byText(map_, "Flaky CI").imageRef);  // xhtml:img is not img
  const auto& meetings = byText(map_, "Too many meetings");
  // A link that points inside the file is dropped instead of kept, while an img reference is kept
  // as its path.
  EXPECT_FALSE(meetings.link);  // links inside the file are dropped
  EXPECT_EQ(meetings.imageRef, "attachments/clock.png");
  const auto& flaky = byText(map_, "Flaky CI");
  // This topic has no timestamp, so the import time is used.
  EXPECT_TRUE(before_ <= flaky.createdAt && flaky.createdAt <= after_);
}

// The range (1,3) covers the second to fourth attached children, both ends inclusive. A backwards
// range such as (3,1) still makes a summary node, covering nothing.
TEST_F(XMindXmlTest, SummaryRangesPickAttachedSiblings) {
  const auto& process = byText(map_, "Process");
  EXPECT_EQ(process.nodeType, NodeType::summary);
  EXPECT_EQ(process.summaryOf, idsOf(map_, {"Pairing", "Docs", "Tests"}));
  const auto& backwards = byText(map_, "Backwards");  // range (3,1) covers nothing
  EXPECT_EQ(backwards.nodeType, NodeType::summary);
  EXPECT_THAT(backwards.summaryOf, IsEmpty());
  EXPECT_EQ(process.parentId, byText(map_, "Went well").id);
}

TEST_F(XMindXmlTest, BoundariesAndRelationships) {
  ASSERT_EQ(map_.boundaries.size(), 2u);
  EXPECT_EQ(map_.boundaries[0].nodeIds, idsOf(map_, {"Shipped on time", "Pairing"}));
  EXPECT_EQ(map_.boundaries[0].title, "Delivery");
  EXPECT_EQ(map_.boundaries[0].sheetId, map_.sheets[0].id);
  // A range containing blanks is not read, yet the boundary is still created, with no nodes.
  EXPECT_THAT(map_.boundaries[1].nodeIds, IsEmpty());  // " (2, 3)" has blanks
  EXPECT_FALSE(map_.boundaries[1].title);

  ASSERT_EQ(map_.edges.size(), 2u);  // the one without end2 is skipped
  EXPECT_EQ(map_.edges[0].sourceId, byText(map_, "Flaky CI").id);
  EXPECT_EQ(map_.edges[0].targetId, byText(map_, "Fix CI").id);
  EXPECT_EQ(map_.edges[0].label, "fixes");
  EXPECT_EQ(map_.edges[0].style, models::ArrowLinkStyle{});
  // In the XML form an unknown end keeps its raw id; the JSON form behaves differently, as the
  // JSON relationship test shows.
  EXPECT_EQ(map_.edges[1].targetId, "no-such-topic");  // XML keeps the raw reference
  EXPECT_FALSE(map_.edges[1].label);
}

// The detached topic counts as an ordinary root child when sides are split. The four root children
// come out two on the right and two on the left.
TEST_F(XMindXmlTest, DetachedTopicsAreNormalAndRootChildrenAreBalanced) {
  const auto& floater = byText(map_, "Parking lot");
  EXPECT_EQ(floater.nodeType, NodeType::normal);
  EXPECT_EQ(floater.parentId, map_.nodes[0].id);
  EXPECT_EQ(byText(map_, "Went well").positionSide, PositionSide::bottomOrRight);
  EXPECT_EQ(byText(map_, "To improve").positionSide, PositionSide::bottomOrRight);
  EXPECT_EQ(byText(map_, "Actions").positionSide, PositionSide::topOrLeft);
  EXPECT_EQ(floater.positionSide, PositionSide::topOrLeft);
}

TEST_F(XMindXmlTest, StylesGiveNamedStylesAndEdgeColours) {
  ASSERT_EQ(map_.namedStyles.size(), 2u);
  const auto& root = map_.namedStyles[0];
  EXPECT_EQ(root.name, "style-root");
  EXPECT_EQ(root.mapId, map_.id);
  EXPECT_EQ(root.style.shape, models::NodeShape::fork);
  EXPECT_EQ(root.style.backgroundColor, "#2A70D9");
  EXPECT_EQ(root.style.color, "#FFFFFF");
  EXPECT_EQ(root.style.fontFamily, "Open Sans");
  EXPECT_EQ(root.style.fontSize, 18.0);
  EXPECT_EQ(map_.namedStyles[1].name, "user-style");
  // A user style without a size leaves fontSize empty while its font family is still read.
  EXPECT_FALSE(map_.namedStyles[1].style.fontSize);
  EXPECT_EQ(map_.namedStyles[1].style.fontFamily, "Serif");
  EXPECT_THAT(map_.properties.edgeColorConfiguration, ElementsAre("#017C98", "#E32C2D", "#F9B000"));
}

// Each map gets its own copies of the two named styles with new ids, so three maps give six
// distinct ids. The branch colours are repeated in every map. Node counts of 14, 2 and 1 add up to
// the merged 17.
TEST(XMindXml, SeparateMapsHoldOneSheetEachWithFreshStyleCopies) {
  const auto maps = XMindParser().parseAsSeparateMaps(retroArchive(), "retro.xmind");
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(maps[0].title, "Team retro");
  EXPECT_EQ(maps[1].title, "Second sheet");
  EXPECT_EQ(maps[2].title, "Sheet 4");
  std::set<std::string> styleIds;
  for (const auto& map : maps) {
    ASSERT_EQ(map.sheets.size(), 1u);
    EXPECT_EQ(map.sheets[0].displayOrder, 0);
    EXPECT_EQ(map.sheets[0].mapId, map.id);
    for (const auto& node : map.nodes) {
      EXPECT_EQ(node.mapId, map.id);
      EXPECT_EQ(node.sheetId, map.sheets[0].id);
    }
    for (const auto& edge : map.edges) EXPECT_EQ(edge.mapId, map.id);
    for (const auto& boundary : map.boundaries) EXPECT_EQ(boundary.mapId, map.id);
    ASSERT_EQ(map.namedStyles.size(), 2u);
    for (const auto& style : map.namedStyles) {
      EXPECT_EQ(style.mapId, map.id);
      styleIds.insert(style.id);
    }
    EXPECT_EQ(map.properties.edgeColorConfiguration.size(), 3u);
  }
  EXPECT_EQ(styleIds.size(), 6u);
  EXPECT_EQ(maps[0].nodes.size(), 14u);
  EXPECT_EQ(maps[0].edges.size(), 2u);
  EXPECT_EQ(maps[0].boundaries.size(), 2u);
  EXPECT_EQ(maps[1].nodes.size(), 2u);
  EXPECT_THAT(maps[1].edges, IsEmpty());
}

// --- JSON form ---------------------------------------------------------------------------

class XMindJsonTest : public ::testing::Test {
 protected:
  // The archive holds content.json, so the JSON form is read.
  void SetUp() override { map_ = XMindParser().parse(roadmapArchive(), "roadmap.xmind"); }
  models::MindMap map_;
};

// A non-object entry in the sheet list is skipped, but it still takes up a place in displayOrder,
// so the third sheet gets order 3.
TEST_F(XMindJsonTest, SheetsFromTheListSkippingNonObjects) {
  ASSERT_EQ(map_.sheets.size(), 3u);
  EXPECT_EQ(map_.title, "Product roadmap");
  EXPECT_EQ(map_.sheets[0].title, "Product roadmap");
  EXPECT_EQ(map_.sheets[1].title, "Risks");
  EXPECT_EQ(map_.sheets[2].title, "Team notes");
  EXPECT_EQ(map_.sheets[1].displayOrder, 1);
  EXPECT_EQ(map_.sheets[2].displayOrder, 3);
  // The root's text keeps its run of inner spaces, which the sheet title does not show.
  EXPECT_EQ(nodeWithId(map_, map_.sheets[2].rootNodeId)->text, "Team   notes");
  EXPECT_EQ(map_.nodes.size(), 13u);
}

TEST_F(XMindJsonTest, TopicFields) {
  const auto& root = map_.nodes[0];
  EXPECT_EQ(root.text, "Product roadmap");
  EXPECT_EQ(root.createdAt, millis(1650000000000));
  // When the plain note is blank, the html note is used instead.
  EXPECT_EQ(root.noteHtml, "<p>Quarterly <b>plan</b></p>");  // blank plain note skipped
  EXPECT_EQ(root.link, "https://example.com/roadmap");

  const auto& q1 = byText(map_, "Q1");
  EXPECT_THAT(q1.icons, ElementsAre("priority_1", "flag"));
  EXPECT_THAT(q1.tags, ElementsAre("launch", "beta"));
  // A timestamp given as a numeric string is accepted, and a fractional number is truncated to
  // whole milliseconds.
  EXPECT_EQ(q1.createdAt, millis(1650000001000));  // timestamp given as text

  const auto& q2 = byText(map_, "Q2");
  EXPECT_EQ(q2.imageRef, "resources/q2.png");
  EXPECT_EQ(q2.noteHtml, "Plain note text");
  EXPECT_EQ(q2.createdAt, millis(1650000002000));  // a real number is cut

  const auto& q3 = byText(map_, "Q3");
  EXPECT_FALSE(q3.link);
  EXPECT_EQ(q3.imageRef, "resources/q3.jpg");
  const auto& q4 = byText(map_, "Q4");
  EXPECT_EQ(q4.imageRef, "resources/q4.png");
  // A markdown note is stored as its raw text.
  EXPECT_EQ(q4.noteHtml, "**md** note");

  EXPECT_EQ(byText(map_, "Ideas backlog").nodeType, NodeType::normal);
  EXPECT_EQ(byText(map_, "Ideas backlog").parentId, root.id);
}

TEST_F(XMindJsonTest, SummaryRangesInListObjectAndTextForms) {
  const auto& later = byText(map_, "Later half");  // [3, 1]: only the fourth
  EXPECT_EQ(later.nodeType, NodeType::summary);
  EXPECT_EQ(later.summaryOf, idsOf(map_, {"Q4"}));
  // A string start of "1" and a numeric end of 2 select the siblings at indices 1 to 2, Q2 and Q3.
  const auto& fromTwo = byText(map_, "From two");  // {"start": "1", "end": 2}
  EXPECT_EQ(fromTwo.summaryOf, idsOf(map_, {"Q2", "Q3"}));
}

TEST_F(XMindJsonTest, BoundariesAndRelationships) {
  ASSERT_EQ(map_.boundaries.size(), 3u);
  EXPECT_EQ(map_.boundaries[0].nodeIds, idsOf(map_, {"Q1", "Q2"}));
  EXPECT_EQ(map_.boundaries[0].title, "First half");
  EXPECT_EQ(map_.boundaries[1].nodeIds, idsOf(map_, {"Q1"}));  // negative start counts as 0
  EXPECT_THAT(map_.boundaries[2].nodeIds, IsEmpty());
  // A boundary that covers nothing still gets its own UUID.
  EXPECT_TRUE(testing::isCanonicalUuid(map_.boundaries[2].id));

  ASSERT_EQ(map_.edges.size(), 3u);
  EXPECT_EQ(map_.edges[0].sourceId, byText(map_, "Q1").id);
  EXPECT_EQ(map_.edges[0].targetId, byText(map_, "Q4").id);
  EXPECT_EQ(map_.edges[0].label, "depends on");
  // A target naming no topic gets a new identifier that matches no node.
  EXPECT_TRUE(testing::isCanonicalUuid(map_.edges[1].targetId));
  EXPECT_EQ(nodeWithId(map_, map_.edges[1].targetId), nullptr);
  EXPECT_EQ(map_.edges[2].sourceId, byText(map_, "Q3").id);
  EXPECT_EQ(map_.edges[2].targetId, byText(map_, "Q2").id);
  EXPECT_FALSE(map_.edges[2].label);
}

// Sides are split for each sheet's root separately. The first sheet's root children split four
// right and three left, the second sheet's two right and one left.
TEST_F(XMindJsonTest, RootChildrenAreBalancedPerSheet) {
  for (const char* right : {"Q1", "Q2", "Q3", "Q4", "Hiring", "Budget"}) {
    EXPECT_EQ(byText(map_, right).positionSide, PositionSide::bottomOrRight) << right;
  }
  for (const char* left : {"Ideas backlog", "Later half", "From two", "Scope"}) {
    EXPECT_EQ(byText(map_, left).positionSide, PositionSide::topOrLeft) << left;
  }
}

// With both content files in the archive, the JSON one is read; its title proves it.
TEST(XMindJson, ContentJsonWinsOverContentXml) {
  const auto map = XMindParser().parse(
      buildZip({{"content.xml", projectFixture("xmind/retro_xmind8/content.xml")},
                {"content.json", projectFixture("xmind/roadmap_zen/content.json")}}),
      "both.xmind");
  EXPECT_EQ(map.title, "Product roadmap");
}

TEST(XMindJson, OtherDocumentShapes) {
  struct Case {
    std::string json;
    std::vector<std::string> sheetTitles;
  };
  // The accepted shapes are: a single object with rootTopic; the key "topic"; a "sheets" list,
  // used even when "sheet" is an empty list; "topic" as a fallback when rootTopic is not an
  // object; and a top-level list. A sheet title falls back first to the trimmed sheet "title",
  // then to "Sheet N". Without any topic there are no sheets and the map is named after the file.
  const std::vector<Case> cases = {
      {R"({"rootTopic": {"title": "Solo"}, "title": "ignored"})", {"Solo"}},
      {R"({"topic": {"title": "Old key"}})", {"Old key"}},
      {R"({"sheets": [{"rootTopic": {"title": "A"}}, {"rootTopic": {"title": "B"}}]})", {"A", "B"}},
      {R"({"sheet": [], "sheets": [{"rootTopic": {"title": "From sheets"}}]})", {"From sheets"}},
      {R"({"rootTopic": "not an object", "topic": {"title": "T"}})", {"T"}},
      {R"({"something": 1})", {}},
      {R"([{"rootTopic": {"title": ""}}, {"rootTopic": {}, "title": " S "}])", {"Sheet 1", "S"}},
  };
  for (const auto& c : cases) {
    const auto map = XMindParser().parse(buildZip({{"content.json", c.json}}), "shape.xmind");
    std::vector<std::string> titles;
    for (const auto& sheet : map.sheets) titles.push_back(sheet.title);
    EXPECT_EQ(titles, c.sheetTitles) << c.json;
    if (c.sheetTitles.empty()) {
      // "shape.xmind" cut at its first dot gives "shape".
      EXPECT_EQ(map.title, "shape");
    }
  }
}

TEST(XMindJson, SeparateMapsAreTitledFromRootOrSheet) {
  const auto maps = XMindParser().parseAsSeparateMaps(roadmapArchive(), "roadmap.xmind");
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(maps[0].title, "Product roadmap");
  EXPECT_EQ(maps[1].title, "Risks");
  EXPECT_EQ(maps[2].title, "Team notes");
  EXPECT_EQ(maps[0].nodes.size(), 8u);
  EXPECT_EQ(maps[0].edges.size(), 3u);
  EXPECT_EQ(maps[1].nodes.size(), 4u);
}

// --- Identity, placeholder, failures ---------------------------------------------------------

TEST(XMindParser, ImportingTheSameFileTwiceSharesNoIdentifier) {
  const std::string bytes =
      buildZip({{"content.xml", projectFixture("xmind/retro_xmind8/content.xml")},
                {"styles.xml", projectFixture("xmind/retro_xmind8/styles.xml")}});
  // Only the first sheet's map is compared, since every map is parsed anew on each call.
  const auto first = testing::entityIds(XMindParser().parseAsSeparateMaps(bytes, "r.xmind")[0]);
  const auto second = testing::entityIds(XMindParser().parseAsSeparateMaps(bytes, "r.xmind")[0]);
  std::set<std::string> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  EXPECT_EQ(all.size(), first.size() + second.size());
}

// Builds a content.xml with a root topic titled a and one attached child titled b.
std::string twoTopicContent(const std::string& a, const std::string& b) {
  return "<xmap-content><sheet id='s'><topic id='r'><title>" + a +
         "</title><children><topics type='attached'><topic id='c'><title>" + b +
         "</title></topic></topics></children></topic></sheet></xmap-content>";
}

TEST(XMindParser, WarningPlaceholderIsRefusedOnlyWithWordAndPhrase) {
  const std::string expected =
      "XMind warning placeholder detected. Please open and resave this file in XMind 8 Update "
      "3+ (or a newer XMind version), then import again.";
  // Each refused pair has a warning word as a title and a warning phrase in a title of the same
  // content.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"Warning", "This file can not be opened normally"},
      {"ATTENTION", "please use XMind 8 Update 3"},
      {"警告", "内容将永久性丢失"},
      {"Root", "경고: 영구적으로 손실"},
  };
  for (const auto& [a, b] : refused) {
    try {
      XMindParser().parse(buildZip({{"content.xml", twoTopicContent(a, b)}}), "p.xmind");
      ADD_FAILURE() << "not refused: " << a << " / " << b;
    } catch (const ImportFormatException& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
  // "Warning signs" is not the bare word and "Budget" holds no phrase, so this map imports
  // normally with both topics.
  const auto map = XMindParser().parse(
      buildZip({{"content.xml", twoTopicContent("Warning signs", "Budget")}}), "ok.xmind");
  EXPECT_EQ(map.nodes.size(), 2u);
}

// Wraps depth topics, each as the single attached child of the one before, around an innermost
// empty topic.
std::string nestedJson(size_t depth) {
  std::string json = R"({"rootTopic":)";
  for (size_t i = 0; i < depth; ++i) json += R"({"title":"n","children":{"attached":[)";
  json += "{}";
  for (size_t i = 0; i < depth; ++i) json += "]}}";
  return json + "}";
}

// One broken archive, named for its generated test name, and a substring the error message must
// contain.
struct FailureCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

class XMindFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(XMindFailureTest, FailsWithAClearMessage) {
  try {
    XMindParser().parse(GetParam().bytes, "broken.xmind");
    FAIL() << "expected an import error";
  } catch (const ImportException& e) {
    EXPECT_THAT(e.what(), HasSubstr(GetParam().expected));
  }
}

// The first case begins with the four bytes of a ZIP entry header yet is not an archive. A folder
// entry named "content.xml/" or a file inside a folder does not count as content. styles.xml is
// parsed even when content.json is used, so a broken styles.xml still fails the import.
INSTANTIATE_TEST_SUITE_P(
    Cases, XMindFailureTest,
    ::testing::Values(
        FailureCase{"NotAZip", "PK\x03\x04 certainly not an archive",
                    "Could not read the .xmind archive"},
        FailureCase{"EmptyFile", "", "Could not read the .xmind archive"},
        FailureCase{"NoContent", buildZip({{"meta.xml", "<meta/>"}, {"content.xml/", ""}}),
                    "Neither content.xml nor content.json found in .xmind archive"},
        FailureCase{"ContentInAFolder", buildZip({{"old/content.xml", "<x/>"}}),
                    "Neither content.xml nor content.json found in .xmind archive"},
        FailureCase{"BadUtf8", buildZip({{"content.xml", "<xmap-content>\xff</xmap-content>"}}),
                    "content.xml is not valid UTF-8"},
        FailureCase{"BadXml", buildZip({{"content.xml", "<xmap-content><sheet>"}}),
                    "content.xml is not well-formed XML"},
        FailureCase{"BadStyles", buildZip({{"content.json", "[]"}, {"styles.xml", "<xmap-styles"}}),
                    "styles.xml is not well-formed XML"},
        FailureCase{"BadJson", buildZip({{"content.json", "[{\"rootTopic\": }]"}}),
                    "content.json is not valid JSON"},
        FailureCase{"JsonTimestampOutOfRange",
                    buildZip({{"content.json", R"({"rootTopic":{"timestamp":1e20}})"}}),
                    "Timestamp out of the supported date range"},
        FailureCase{"XmlTimestampOutOfRange",
                    buildZip({{"content.xml",
                               "<c><sheet><topic timestamp='253402300800000'/></sheet></c>"}}),
                    "Timestamp out of the supported date range"},
        FailureCase{"TooDeep", buildZip({{"content.json", nestedJson(5000)}}),
                    "The map is nested too deeply (more than 1000 levels)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Array nesting 100000 levels deep yields no sheets rather than a crash. The map title then comes
// from the file name, "deep".
TEST(XMindParser, DeeplyNestedJsonValuesDoNotCrash) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const auto map = XMindParser().parse(buildZip({{"content.json", deep}}), "deep.xmind");
  EXPECT_THAT(map.sheets, IsEmpty());
  EXPECT_EQ(map.title, "deep");
}

}  // namespace
}  // namespace peltrix::parsers
