/*
 * Checks the built-in starter templates: their display order and texts, the rules every built map
 * keeps (one sheet, a root titled like the map, one shared timestamp, default styles and
 * properties, no edges), the exact tree each template builds, and that repeated builds get fresh
 * identifiers. byId finds a template by id and outline turns a map into indented lines from its
 * parent links, so each tree check reads as a plain outline.
 */
#include "features/templates/starter_templates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/util/date_time.h"

namespace peltrix::templates {
namespace {

using ::testing::ElementsAre;

// An unknown id throws instead of returning a reference to nothing, so the test fails with the
// missing id in the message.
const StarterTemplate& byId(const std::string& id) {
  for (const auto& t : kStarterTemplates) {
    if (t.id == id) return t;
  }
  throw std::runtime_error("no template " + id);
}

// Depth of every node, from the parent links.
std::vector<std::string> outline(const models::MindMap& map) {
  // depth.at throws when a node's parent has not appeared earlier in map.nodes, so outline also
  // checks that every parent precedes its children; each level adds two spaces, e.g. a grandchild
  // of the root gets four.
  std::map<std::string, size_t> depth;
  std::vector<std::string> lines;
  for (const auto& node : map.nodes) {
    const size_t d = node.parentId ? depth.at(*node.parentId) + 1 : 0;
    depth[node.id] = d;
    lines.push_back(std::string(d * 2, ' ') + node.text);
  }
  return lines;
}

// Joining id, title and description with " | " lets one ElementsAre check the order and all three
// texts at once; the icon is only required to be non-empty.
TEST(StarterTemplates, CatalogueInDisplayOrder) {
  std::vector<std::string> rows;
  for (const auto& t : kStarterTemplates) {
    rows.push_back(t.id + " | " + t.title + " | " + t.description);
    EXPECT_FALSE(t.icon.empty());
  }
  EXPECT_THAT(rows,
              ElementsAre("study | Study / revision map | Key concepts, definitions, examples, "
                          "open questions",
                          "tour | How Peltrix works | A short tour — try asking one of its nodes "
                          "a question",
                          "reading | Book / paper notes | Thesis, arguments, evidence, "
                          "counterpoints, takeaways",
                          "decision | Project / decision map | Goal, options, trade-offs, "
                          "decision, next steps"));
}

TEST(StarterTemplates, EachBuildsAWellFormedNativeMap) {
  const std::map<std::string, std::string> titles = {{"study", "Topic"},
                                                     {"tour", "How Peltrix works"},
                                                     {"reading", "Book / paper"},
                                                     {"decision", "Decision"}};
  for (const auto& t : kStarterTemplates) {
    // Taking the time before and after the build brackets createdAt, so it must come from this
    // build.
    const auto before = util::DateTime::now();
    const auto map = t.build();
    const auto after = util::DateTime::now();
    SCOPED_TRACE(t.id);
    EXPECT_EQ(map.title, titles.at(t.id));
    EXPECT_EQ(map.sourceFormat, models::SourceFormat::native);
    EXPECT_TRUE(before <= map.createdAt && map.createdAt <= after);
    EXPECT_EQ(map.modifiedAt, map.createdAt);
    ASSERT_EQ(map.sheets.size(), 1u);
    EXPECT_EQ(map.sheets[0].title, map.title);
    EXPECT_EQ(map.sheets[0].displayOrder, 0);
    EXPECT_EQ(map.sheets[0].mapId, map.id);
    // The root is both the first entry in nodes and the sheet's root, and it carries the map's
    // title.
    EXPECT_EQ(map.sheets[0].rootNodeId, map.nodes.front().id);
    EXPECT_EQ(map.nodes.front().text, map.title);
    EXPECT_TRUE(map.edges.empty());
    EXPECT_TRUE(map.namedStyles.empty());
    EXPECT_TRUE(map.boundaries.empty());
    EXPECT_EQ(map.properties, models::MapProperties{});
    for (const auto& node : map.nodes) {
      EXPECT_EQ(node.mapId, map.id);
      EXPECT_EQ(node.sheetId, map.sheets[0].id);
      EXPECT_EQ(node.createdAt, map.createdAt);
      EXPECT_EQ(node.modifiedAt, map.createdAt);
      EXPECT_EQ(node.style, models::NodeStyle{});
      EXPECT_EQ(node.positionSide, models::PositionSide::bottomOrRight);
      EXPECT_EQ(node.nodeType, models::NodeType::normal);
      EXPECT_FALSE(node.collapsed);
      EXPECT_TRUE(node.icons.empty() && node.tags.empty() && node.attributes.empty() &&
                  node.summaryOf.empty());
      EXPECT_FALSE(node.detailHtml || node.link || node.edgeStyle || node.cloud);
    }
  }
}

// "Concept 1" comes right after "Key concepts" and before "Definitions", which is what a
// depth-first order gives; index 7 is "Sources" and index 2 is "Concept 1".
TEST(StarterTemplates, StudyTreeIsWalkedDepthFirstWithNotesAsParagraphs) {
  const auto map = byId("study").build();
  EXPECT_THAT(outline(map), ElementsAre("Topic", "  Key concepts", "    Concept 1", "  Definitions",
                                        "  Examples", "  Questions to answer",
                                        "    What am I still unsure about?", "  Sources"));
  EXPECT_EQ(map.nodes[0].noteHtml,
            "<p>Rename this to whatever you are studying, then ask this node a question to get "
            "started.</p>");
  EXPECT_EQ(map.nodes[7].noteHtml, "<p>Where this came from — lectures, papers, links.</p>");
  // A node without a note has none, not an empty paragraph.
  EXPECT_FALSE(map.nodes[2].noteHtml);
}

TEST(StarterTemplates, TourAndReadingTrees) {
  EXPECT_THAT(
      outline(byId("tour").build()),
      ElementsAre("How Peltrix works", "  Every node is an AI context", "    Ask about one idea",
                  "    Notes stay attached", "  AI can restructure the map",
                  "    Review before it lands", "  It works offline", "    Local model",
                  "    Search by meaning", "  Your data is yours", "    Encrypted at rest",
                  "    Stored on your device"));
  const auto reading = byId("reading").build();
  EXPECT_THAT(outline(reading),
              ElementsAre("Book / paper", "  Thesis", "  Arguments", "    Argument 1",
                          "      Evidence", "  Counterpoints", "  Key terms", "  My takeaways"));
  // Index 4 is "Evidence", the child of "Argument 1".
  EXPECT_EQ(reading.nodes[4].noteHtml, "<p>What backs this up — and how strong is it really?</p>");
}

// Two nodes read "Decision": the root at index 0 and a child at index 11, which the parentId check
// tells apart.
TEST(StarterTemplates, DecisionHasThirteenNodesAndTwoNamedDecision) {
  const auto map = byId("decision").build();
  EXPECT_EQ(map.nodes.size(), 13u);
  EXPECT_THAT(outline(map),
              ElementsAre("Decision", "  Goal", "  Constraints", "  Options", "    Option A",
                          "      Pros", "      Cons", "    Option B", "      Pros", "      Cons",
                          "  Trade-offs", "  Decision", "  Next steps"));
  EXPECT_EQ(map.nodes[11].parentId, map.nodes[0].id);
  EXPECT_EQ(map.nodes[11].noteHtml, "<p>The call, and the reason — so future-you knows why.</p>");
}

// For each template, the ids of the map, its sheet and every node from two builds go into one set
// while count tallies how many were inserted; equal sizes means no id repeats within a build or
// across the two, e.g. decision expects 2 × (2 + 13) = 30.
TEST(StarterTemplates, TwoBuildsShareNoIdentifier) {
  for (const auto& t : kStarterTemplates) {
    std::set<std::string> ids;
    size_t count = 0;
    for (int round = 0; round < 2; ++round) {
      const auto map = t.build();
      ids.insert(map.id);
      ids.insert(map.sheets[0].id);
      count += 2;
      for (const auto& node : map.nodes) ids.insert(node.id);
      count += map.nodes.size();
    }
    EXPECT_EQ(ids.size(), count) << t.id;
  }
}

}  // namespace
}  // namespace peltrix::templates
