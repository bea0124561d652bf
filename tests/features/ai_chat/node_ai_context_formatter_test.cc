/*
 * Checks the text blocks that NodeAiContextFormatter builds from a mind map for an AI prompt: the
 * whole-map context block, the compact outline and its truncated form, and the node context block
 * that walks from the root to a selected node. Maps come from the biologyMap() and node() helpers,
 * and most expectations are exact strings, so any change to labels, indentation or line breaks in
 * the formatter shows up here. The tests also pin down how the tree walks handle several sheets,
 * parent cycles, missing parents and very deep chains, and the rules of stripHtml, shorten,
 * shortNodeId and trimRight.
 */
#include "features/ai_chat/node_ai_context_formatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_test_maps.h"

namespace peltrix::ai {
namespace {

using models::MindMap;
using models::MindMapNode;
using F = NodeAiContextFormatter;

using testing::biologyMap;
using testing::node;

// The expected text shows the layout: the root line is labelled Root, its direct children Branch,
// and deeper nodes get no label. Each level indents two spaces, and metadata lines sit two spaces
// under their node. Cristae, a child of Mitochondria in biologyMap(), is missing here, which is
// the hidden collapsed subtree.
TEST(NodeAiContextFormatterTest, MapContextBlockListsTheTreeWithMetadataAndHidesCollapsedSubtrees) {
  EXPECT_EQ(F::buildMapContextBlock(biologyMap()),
            R"X(## Map context: "Biology"
- Root: "Cells"
  Node ID: [11111111]
  Note: The basic unit & more
  - Branch: "Organelles"
    Node ID: [22222222]
    Tags: core, cell biology
    Link: https://example.org/org
    - "Mitochondria"
      Node ID: [33333333]
      Details: Power house of the cell
  - Branch: "Membrane"
    Node ID: [55555555]
    Attributes: kind=lipid, layers=2
    Icons: idea, star)X");
}

TEST(NodeAiContextFormatterTest, SeveralSheetsGetASheetsLineAndHeadingsInSheetOrder) {
  MindMap map;
  map.title = "Two";
  // Each sheet names its root node and carries an order index. The nodes list puts r2 first, so
  // the headings must follow the sheet order and not the node order.
  map.sheets = {{"s1", "m1", "First", "r1", 0}, {"s2", "m1", "Second", "r2", 1}};
  map.nodes = {node("r2", std::nullopt, "Second root", "s2"), node("r1", std::nullopt, "One", "s1"),
               node("c1", "r1", "Child", "s1"),
               // A node of another sheet naming r1 as parent is not r1's child.
               node("x2", "r1", "Stray", "s2")};
  // With more than one sheet the block gains a Sheets line and one ### heading per sheet,
  // separated by blank lines. Stray is absent under One because it belongs to sheet s2.
  EXPECT_EQ(F::buildMapContextBlock(map), R"X(## Map context: "Two"
Sheets: First, Second

### First
- Root: "One"
  Node ID: [r1]
  - Branch: "Child"
    Node ID: [c1]

### Second
- Root: "Second root"
  Node ID: [r2])X");
  // The outline uses one leading space per depth level, then the full bracketed ID and the title,
  // and ends each node line with a newline.
  EXPECT_EQ(F::mapOutline(map),
            "### First\n- [r1] One\n - [c1] Child\n### Second\n- [r2] Second root\n");

  // One sheet: no "Sheets:" line, no headings.
  map.sheets.pop_back();
  // Once the second sheet is dropped, the nodes of s2 are not shown at all, so only nodes of
  // listed sheets reach the block.
  EXPECT_EQ(F::buildMapContextBlock(map),
            "## Map context: \"Two\"\n- Root: \"One\"\n  Node ID: [r1]\n"
            "  - Branch: \"Child\"\n    Node ID: [c1]");
}

TEST(NodeAiContextFormatterTest, NodeContextBlockShowsLineageSiblingsPathAndChildren) {
  const MindMap map = biologyMap();
  // map.nodes[2] is Mitochondria. The Siblings line under an ancestor names that ancestor's own
  // siblings, here Membrane beside Organelles under Cells. The path is joined with " > ", and
  // children are listed with their IDs but without metadata.
  EXPECT_EQ(F::buildNodeContextBlock(map.nodes, map.nodes[2]),
            R"X(## Connected context (root -> selected node)
- Root: "Cells"
  Node ID: [11111111]
  Note: The basic unit & more
- Ancestor: "Organelles"
  Node ID: [22222222]
  Tags: core, cell biology
  Link: https://example.org/org
  Siblings: "Membrane"
- Selected: "Mitochondria"
  Node ID: [33333333]
  Details: Power house of the cell
Path from root: Cells > Organelles > Mitochondria

Immediate children:
- "Cristae"
  Node ID: [44444444])X");
}

TEST(NodeAiContextFormatterTest, SelectedRootStandsAloneAndALeafHasNoChildren) {
  const MindMap map = biologyMap();
  const std::vector<MindMapNode> justTwo{map.nodes[0], map.nodes[4]};
  // The given heading replaces the default one verbatim, and a selected root gets no Ancestor
  // lines. No node in the list is a child of the root, so the children section reads "- none".
  EXPECT_EQ(F::buildNodeContextBlock(justTwo, map.nodes[0], "Node context (root -> selected)"),
            R"X(Node context (root -> selected)
- Selected: "Cells"
  Node ID: [11111111]
  Note: The basic unit & more
Path from root: Cells

Immediate children:
- none)X");
}

TEST(NodeAiContextFormatterTest, TenSiblingsAreListedAndMoreEndWithAnEllipsis) {
  // Runs with 10 and with 11 siblings of Sel. Both list S0 to S9, and only the 11 case ends with
  // ", …", so at most ten sibling names are shown.
  for (int count : {10, 11}) {
    std::vector<MindMapNode> nodes{node("root", std::nullopt, "R")};
    nodes.push_back(node("sel", "root", "Sel"));
    for (int i = 0; i < count; ++i) {
      nodes.push_back(node("k" + std::to_string(i), "root", "S" + std::to_string(i)));
    }
    const std::string block = F::buildNodeContextBlock(nodes, nodes[1]);
    const std::string ten =
        R"(  Siblings: "S0", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9")";
    // The search includes the line ending, so the ten-sibling run is proven to carry no ellipsis.
    EXPECT_NE(block.find(ten + (count == 11 ? ", …\n" : "\n")), std::string::npos) << block;
  }
}

TEST(NodeAiContextFormatterTest, LineageStopsAtMissingParentsAndParentCycles) {
  // a ↔ b form a cycle; c hangs below b.
  const std::vector<MindMapNode> cyclic{node("a", "b", "A"), node("b", "a", "B"),
                                        node("c", "b", "C")};
  // Selecting c, the walk goes up c, b, a and stops when a's parent b is already on the path, so A
  // becomes the top of the lineage.
  const std::string block = F::buildNodeContextBlock(cyclic, cyclic[2]);
  EXPECT_NE(block.find("Path from root: A > B > C\n"), std::string::npos) << block;
  // The parent of "x" is not among the nodes: x is its own root.
  const std::vector<MindMapNode> orphan{node("x", "gone", "X")};
  // The walk stops at the missing parent, and X itself is shown as the selected node with nothing
  // above it.
  EXPECT_NE(F::buildNodeContextBlock(orphan, orphan[0]).find("- Selected: \"X\""),
            std::string::npos);
}

TEST(NodeAiContextFormatterTest, TreeWalksSurviveCyclesAndDeepChains) {
  MindMap map;
  map.title = "Deep";
  map.sheets = {{"s1", "m1", "Main", "n0", 0}};
  constexpr int kDepth = 3000;
  // n0's parent is n2999, so every node has a parent and the whole 3000-node chain is one cycle.
  // The sheet's root ID is the only place the walk can start.
  for (int i = 0; i < kDepth; ++i) {
    map.nodes.push_back(node("n" + std::to_string(i),
                             i ? std::optional<std::string>("n" + std::to_string(i - 1))
                               : std::optional<std::string>("n" + std::to_string(kDepth - 1)),
                             "T"));
  }
  // The root's parent closes a cycle through the whole chain.
  const std::string outline = F::mapOutline(map);
  // One outline line per node: the walk has to end instead of looping, and every node appears
  // exactly once, even at this depth.
  EXPECT_EQ(std::count(outline.begin(), outline.end(), '\n'), kDepth);
  const std::string block = F::buildMapContextBlock(map);
  std::size_t ids = 0;
  // Counts "Node ID" hits by searching again from one past each match. The map block must also
  // list each node once.
  for (std::size_t at = block.find("Node ID: ["); at != std::string::npos;
       at = block.find("Node ID: [", at + 1)) {
    ++ids;
  }
  EXPECT_EQ(ids, static_cast<std::size_t>(kDepth));
}

TEST(NodeAiContextFormatterTest, StripHtmlAndShortenFollowTheirRules) {
  const std::vector<std::pair<std::string, std::string>> strip{
      {"<p>One</p><p>Two</p>", "One Two"},
      {"a<BR>b<br />c<Br/>d</DIV>e</P>f", "a b c d e f"},
      {"<b>bold</b> &amp; <i>it</i>", "bold & it"},
      // One pass per entity, in order: the escaped text of a tag stays a tag text.
      {"<p>&amp;lt;b&amp;gt;</p>", "<b>"},
      {"&nbsp;x&nbsp;&quot;q&quot;&gt;&lt;", "x \"q\"><"},
      {"a <> b", "a <> b"},
      {"x < y and y > z", "x z"},
      {"unclosed <tag", "unclosed <tag"},
      {"line\n\tbreaks\u00a0and\u3000spaces", "line breaks and spaces"},
      {"", ""},
  };
  // A "<" with at least one character before a later ">" is removed as a tag, which is why "x < y
  // and y > z" loses its middle while "<>" and an unclosed "<tag" stay. Block-level tags and <br>
  // become a space, inline tags vanish, and every whitespace run, including no-break and
  // ideographic spaces, collapses to one space with the ends trimmed.
  for (const auto& [html, text] : strip) EXPECT_EQ(F::stripHtml(html), text) << html;

  // shorten first trims and collapses whitespace, so only the remaining text is measured.
  EXPECT_EQ(F::shorten("  a \n\n b  "), "a b");
  const std::string exact(220, 'x');
  // The limit is 220: a text of exactly that length comes back unchanged, and a longer one is cut
  // to 220 followed by "…".
  EXPECT_EQ(F::shorten(exact), exact);
  const std::string detail = std::string(300, 'y');
  EXPECT_EQ(F::shorten(detail), std::string(220, 'y') + "…");
  // Characters, not bytes: 221 two-byte letters are cut to 220.
  std::string wide;
  // Each é is two bytes in UTF-8, so this 442-byte input must count as 221 characters.
  for (int i = 0; i < 221; ++i) wide += "é";
  std::string cut;
  for (int i = 0; i < 220; ++i) cut += "é";
  EXPECT_EQ(F::shorten(wide), cut + "…");
}

TEST(NodeAiContextFormatterTest, LongDetailsAreCutInTheMetadataLine) {
  MindMap map = biologyMap();
  map.nodes[4].detailHtml = "<p>" + std::string(300, 'd') + "</p>";
  // The 300-character detail is stripped of its <p> tags and then shortened, so the Details line
  // carries 220 d's and the ellipsis.
  const std::string block = F::buildNodeContextBlock(map.nodes, map.nodes[4]);
  EXPECT_NE(block.find("  Details: " + std::string(220, 'd') + "…\n"), std::string::npos) << block;
}

TEST(NodeAiContextFormatterTest, ShortIdIsTheFirstEightCharacters) {
  // Longer IDs are cut to eight characters, while shorter and empty IDs pass through as they are.
  EXPECT_EQ(shortNodeId("0123456789abcdef"), "01234567");
  EXPECT_EQ(shortNodeId("0123"), "0123");
  EXPECT_EQ(shortNodeId(""), "");
}

TEST(NodeAiContextFormatterTest, TruncatedOutlineKeepsFortyPieces) {
  MindMap map;
  map.title = "Wide";
  map.sheets = {{"s1", "m1", "Main", "root", 0}};
  map.nodes = {node("root", std::nullopt, "Root")};
  for (int i = 1; i < 45; ++i) map.nodes.push_back(node("c" + std::to_string(i), "root", "C"));
  // 45 node lines make 46 pieces.
  const std::string full = F::mapOutline(map);
  std::string expected;
  std::size_t at = 0;
  for (int i = 0; i < 40; ++i) at = full.find('\n', at) + 1;
  // "at" ends just past the 40th newline, and "at - 1" drops that newline before the marker. The
  // reported 6 is the 46 pieces minus the 40 kept, which counts the empty piece after the final
  // newline.
  expected = full.substr(0, at - 1) + "\n… (6 more nodes omitted for brevity)";
  EXPECT_EQ(F::truncatedMapOutline(map), expected);
  // The 40th line is c39, because the root plus c1 to c39 make 40 lines, so the marker follows it
  // directly.
  EXPECT_EQ(expected.substr(expected.rfind("- [c39]")),
            "- [c39] C\n… (6 more nodes omitted for brevity)");

  // 39 node lines make 40 pieces: unchanged.
  map.nodes.resize(39);
  // The root plus c1 to c38 give 39 lines. With the empty piece after the final newline that makes
  // 40 pieces, the most that is left whole.
  EXPECT_EQ(F::truncatedMapOutline(map), F::mapOutline(map));
}

TEST(NodeAiContextFormatterTest, TrimRightRemovesTrailingWhiteSpaceOnly) {
  // Trailing spaces, line feed, tab and no-break space are removed while leading spaces stay. A
  // trailing multi-byte letter is not taken for white space, and all-white input becomes empty.
  EXPECT_EQ(trimRight("  a b \n\t\u00a0"), "  a b");
  EXPECT_EQ(trimRight("é"), "é");
  EXPECT_EQ(trimRight(" \n"), "");
}

}  // namespace
}  // namespace peltrix::ai
