/*
 * Tests TreeLayout::compute, which places one sheet's nodes and returns a centre per placed id
 * plus the canvas size, and TreeLayout::balanceRootChildren, which returns a copy with the root's
 * children spread over both sides. Expected numbers follow from a 140 margin, 220 between columns,
 * 44 as the least node height and 18 between sibling bands. Nodes come from makeNode and centres
 * are read through at. Cases cover plain trees, estimated heights, collapsed nodes, manual and
 * floating positions, and damaged data: cycles, duplicate ids and a very deep chain.
 */
#include "features/map_view/layout/tree_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peltrix::layout {
namespace {

using models::MindMapNode;
using models::NodeType;
using models::PositionSide;

// Every node gets the same map and sheet ids; the default text "Topic" fits one line, so such
// nodes have the least height, 44.
MindMapNode makeNode(std::string id, std::optional<std::string> parent = std::nullopt,
                     std::string text = "Topic") {
  MindMapNode node;
  node.id = std::move(id);
  node.mapId = "map";
  node.sheetId = "sheet";
  node.parentId = std::move(parent);
  node.text = std::move(text);
  return node;
}

// A missing id records a failure and returns a far-off sentinel, so the caller's comparisons fail
// rather than reading past the map; the sentinel is static so the returned reference stays valid.
const Offset& at(const LayoutResult& result, const std::string& id) {
  auto it = result.positions.find(id);
  EXPECT_NE(it, result.positions.end()) << id << " has no position";
  static const Offset kNowhere{-1e9, -1e9};
  return it == result.positions.end() ? kNowhere : it->second;
}

// With no nodes the layout falls back to an 800 × 600 canvas.
TEST(TreeLayoutTest, EmptySheetHasNoPositionsAndDefaultSize) {
  LayoutResult result = TreeLayout::compute({}, std::string("root"));
  EXPECT_TRUE(result.positions.empty());
  EXPECT_EQ(result.size, (LayoutSize{800, 600}));
}

TEST(TreeLayoutTest, LoneRootSitsAtTheMargin) {
  LayoutResult result = TreeLayout::compute({makeNode("root")}, std::string("root"));
  ASSERT_EQ(result.positions.size(), 1u);
  // The root's centre sits on the 140 margin and the canvas adds another margin beyond it: 140 +
  // 140 = 280 each way.
  EXPECT_EQ(at(result, "root"), (Offset{140, 140}));
  EXPECT_EQ(result.size, (LayoutSize{280, 280}));
}

TEST(TreeLayoutTest, UnknownRootIdFallsBackToTheFirstNode) {
  std::vector<MindMapNode> nodes{makeNode("a"), makeNode("b", "a")};
  // The id "missing" matches no node, so the first listed node, a, becomes the root and b lands
  // one column over, at 140 + 220 = 360; passing no id gives the same placement.
  LayoutResult result = TreeLayout::compute(nodes, std::string("missing"));
  EXPECT_EQ(at(result, "a"), (Offset{140, 140}));
  EXPECT_EQ(at(result, "b"), (Offset{360, 140}));
  LayoutResult noId = TreeLayout::compute(nodes, std::nullopt);
  EXPECT_EQ(noId.positions.at("a"), result.positions.at("a"));
}

TEST(TreeLayoutTest, ThreeChildrenStackAroundTheRoot) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("a", "root"), makeNode("b", "root"),
                                 makeNode("c", "root")};
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  // Band 3 × 44 + 2 × 18 = 168 centred on the root; shifted so the top child
  // sits on the margin.
  EXPECT_EQ(at(result, "root"), (Offset{140, 202}));
  // Trace: the band from −84 to +84 puts the top child's centre at −84 + 22 = −62 from the root;
  // moving it to 140 sets the root at 202, with the children 44 + 18 = 62 apart at 140, 202 and
  // 264.
  EXPECT_EQ(at(result, "a"), (Offset{360, 140}));
  EXPECT_EQ(at(result, "b"), (Offset{360, 202}));
  EXPECT_EQ(at(result, "c"), (Offset{360, 264}));
  // Width 140 + 220 + 140 = 500; height 140 + (264 − 140) + 140 = 404.
  EXPECT_EQ(result.size, (LayoutSize{500, 404}));
}

TEST(TreeLayoutTest, SidesSplitTheRootChildrenEachCentredOnTheRoot) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("r1", "root"), makeNode("l1", "root"),
                                 makeNode("r2", "root")};
  nodes[2].positionSide = PositionSide::topOrLeft;
  nodes.push_back(makeNode("l1child", "l1"));
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  const Offset root = at(result, "root");
  // l1 alone fills the left side, so its centre shares the root's y and its child goes another
  // column left, to −440. The right side holds r1 and r2, 44 + 18 + 44 = 106 centred on the root,
  // so their centres lie 31 above and below it.
  EXPECT_EQ(at(result, "l1").x, root.x - 220);
  EXPECT_EQ(at(result, "l1").y, root.y);
  EXPECT_EQ(at(result, "l1child").x, root.x - 440);
  EXPECT_EQ(at(result, "r1").x, root.x + 220);
  EXPECT_EQ(at(result, "r1").y, root.y - 31);
  EXPECT_EQ(at(result, "r2").y, root.y + 31);
}

// The estimate shows in the spacing of two siblings: the second centre lies
// h/2 + 18 + 44/2 below the first, h being the first one's height.
struct HeightCase {
  // Also becomes the generated test name, so it must be a valid identifier.
  const char* name;
  std::string text;
  std::optional<std::string> detail;
  bool tags;
  bool icons;
  // The first node's expected estimated height.
  double height;
};

class EstimatedHeightTest : public testing::TestWithParam<HeightCase> {};

TEST_P(EstimatedHeightTest, SpacingFollowsTheEstimate) {
  const HeightCase& c = GetParam();
  MindMapNode first = makeNode("first", "root", c.text);
  first.detailHtml = c.detail;
  if (c.tags) first.tags = {"t"};
  if (c.icons) first.icons = {"idea"};
  std::vector<MindMapNode> nodes{makeNode("root"), first, makeNode("second", "root")};
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  // Worked: in the 27-character case h = 52, so the centres lie 26 + 18 + 22 = 66 apart.
  EXPECT_DOUBLE_EQ(at(result, "second").y - at(result, "first").y, c.height / 2 + 18 + 22);
}

// Used with one four-byte UTF-8 sequence, so each repetition is one character of two UTF-16 units.
std::string repeat(std::string_view unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

// The expected heights fit 20 + 16 per text line, with 26 UTF-16 units to a line and at most 12
// lines, raised to 44 only after the allowances are added: one line gives 36, a non-blank detail
// adds 32, tags 18 and icons 14, so all three give 36 + 32 + 18 + 14 = 100 and tags alone 54; 400
// characters would need 16 lines and clamp at 20 + 16 × 12 = 212.
INSTANTIATE_TEST_SUITE_P(
    Cases, EstimatedHeightTest,
    testing::Values(
        HeightCase{"oneLineIsRaisedToTheMinimum", std::string(26, 'x'), {}, false, false, 44},
        HeightCase{"twentySevenCharsAreTwoLines", std::string(27, 'x'), {}, false, false, 52},
        HeightCase{
            "fourHundredCharsClampAtTwelveLines", std::string(400, 'x'), {}, false, false, 212},
        HeightCase{"surroundingSpaceIsNotCounted",
                   "  " + std::string(26, 'x') + "\n\t ",
                   {},
                   false,
                   false,
                   44},
        HeightCase{"emptyTextCountsAsUntitled", "   ", {}, false, false, 44},
        // 14 characters outside the BMP are 28 UTF-16 units.
        HeightCase{
            "charactersCountInUtf16Units", repeat("\xF0\x9F\x98\x80", 14), {}, false, false, 52},
        HeightCase{"thirteenAstralCharactersFitOneLine",
                   repeat("\xF0\x9F\x98\x80", 13),
                   {},
                   false,
                   false,
                   44},
        HeightCase{"everyAllowanceAddsUp", "Idea", "<p>more</p>", true, true, 100},
        HeightCase{"blankDetailAddsNothing", "Idea", " \n\xC2\xA0", true, false, 54},
        HeightCase{"emptyDetailAddsNothing", "Idea", "", false, true, 50},
        // Only white space is blank; a stray control character is content.
        HeightCase{"controlCharacterDetailCounts", "Idea", "\t\x01", false, false, 68}),
    [](const testing::TestParamInfo<HeightCase>& info) { return info.param.name; });

// A collapsed node's band is the node alone: its hidden subtree takes no room
// among its siblings, and nothing below it is placed.
struct CollapseCase {
  // Also becomes the generated test name.
  const char* name;
  // The expected offsets assume siblings are stacked in the order they appear here.
  std::vector<MindMapNode> nodes;
  // Expected centre of each listed node relative to the root's centre.
  std::vector<std::pair<std::string, Offset>> expected;
  // Nodes that must not be placed.
  std::vector<std::string> hidden;
};

// `count` children under `parent`, each with `count` children of its own, and
// so on `depth` levels down: a subtree far taller than one node.
void addBush(std::vector<MindMapNode>& nodes, const std::string& parent, int count, int depth) {
  // Depth 0 adds nothing; each level adds count children under every node of the level above, so
  // count 6 and depth 3 add 6 + 36 + 216 = 258 nodes.
  if (depth == 0) return;
  for (int i = 0; i < count; ++i) {
    // Each id extends its parent's, so "a.5.5.5" is the last node three levels under a.
    const std::string id = parent + "." + std::to_string(i);
    nodes.push_back(makeNode(id, parent));
    addBush(nodes, id, count, depth - 1);
  }
}

MindMapNode collapsedNode(std::string id, std::string parent, std::string text = "Topic") {
  MindMapNode node = makeNode(std::move(id), std::move(parent), std::move(text));
  node.collapsed = true;
  return node;
}

MindMapNode collapsedRoot() {
  MindMapNode node = makeNode("root");
  node.collapsed = true;
  return node;
}

// Takes the node by value and returns the changed copy, so it can wrap makeNode or collapsedNode
// directly.
MindMapNode leftNode(MindMapNode node) {
  node.positionSide = PositionSide::topOrLeft;
  return node;
}

std::vector<MindMapNode> concat(std::vector<std::vector<MindMapNode>> parts) {
  std::vector<MindMapNode> all;
  // Keeps the parts in order, which fixes the sibling order the expected offsets rely on.
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<MindMapNode> bushUnder(const std::string& parent, int count, int depth) {
  std::vector<MindMapNode> nodes;
  addBush(nodes, parent, count, depth);
  return nodes;
}

// Two one-node bands stacked around the root: 44 + 18 + 44 = 106 tall, so
// their centres lie 53 − 22 = 31 above and below it.
constexpr double kPair = 31;

// Offsets are relative to the root's centre; each hidden list names a sample of the nodes that
// must be missing, and the count check in the test covers the rest.
std::vector<CollapseCase> collapseCases() {
  return {
      {"collapsedNodeWithOneChildTakesOneNodeBand",
       {makeNode("root"), collapsedNode("a", "root"), makeNode("a1", "a"), makeNode("b", "root")},
       {{"a", {220, -kPair}}, {"b", {220, kPair}}},
       {"a1"}},
      {"collapsedNodeWithABigSubtreeTakesOneNodeBand",
       concat({{makeNode("root"), collapsedNode("a", "root")},
               bushUnder("a", 6, 3),
               {makeNode("b", "root")}}),
       {{"a", {220, -kPair}}, {"b", {220, kPair}}},
       {"a.0", "a.5", "a.5.5.5"}},
      // a holds a1 (collapsed, big) and a2: a's band is 106, the group
      // 106 + 18 + 44 = 168 from −84: a at −84 + 53, b at −84 + 106 + 18 + 22.
      {"collapsedNodeInsideAnExpandedOneTakesOneNodeBand",
       concat({{makeNode("root"), makeNode("a", "root"), collapsedNode("a1", "a")},
               bushUnder("a1", 5, 3),
               {makeNode("a2", "a"), makeNode("b", "root")}}),
       {{"a", {220, -31}},
        {"a1", {440, -31 - kPair}},
        {"a2", {440, -31 + kPair}},
        {"b", {220, 62}}},
       {"a1.0", "a1.4.4.4"}},
      {"collapsedNodeInsideACollapsedOneStaysHidden",
       concat({{makeNode("root"), collapsedNode("a", "root"), collapsedNode("a1", "a")},
               bushUnder("a1", 4, 2),
               {makeNode("b", "root")}}),
       {{"a", {220, -kPair}}, {"b", {220, kPair}}},
       {"a1", "a1.3.3"}},
      // The expanded a keeps its whole band, 3 × 44 + 2 × 18 = 168; the group
      // 168 + 18 + 44 = 230 from −115: a at −115 + 84, b at −115 + 168 + 18 + 22.
      {"expandedSiblingKeepsItsWholeBand",
       concat({{makeNode("root"), makeNode("a", "root"), makeNode("a1", "a"), makeNode("a2", "a"),
                makeNode("a3", "a"), collapsedNode("b", "root")},
               bushUnder("b", 3, 3)}),
       {{"a", {220, -31}},
        {"a1", {440, -93}},
        {"a2", {440, -31}},
        {"a3", {440, 31}},
        {"b", {220, 93}}},
       {"b.0", "b.2.2.2"}},
      // Right: r1 (collapsed, big) and r2. Left: l1 with two children (106)
      // and l2 (collapsed, big): 106 + 18 + 44 = 168 from −84.
      {"bothSidesStackCollapsedNodesByTheirOwnHeight",
       concat({{makeNode("root"), collapsedNode("r1", "root")},
               bushUnder("r1", 5, 2),
               {leftNode(makeNode("l1", "root")), makeNode("l1a", "l1"), makeNode("l1b", "l1"),
                makeNode("r2", "root"), leftNode(collapsedNode("l2", "root"))},
               bushUnder("l2", 5, 3)}),
       {{"r1", {220, -kPair}},
        {"r2", {220, kPair}},
        {"l1", {-220, -31}},
        {"l1a", {-440, -31 - kPair}},
        {"l1b", {-440, -31 + kPair}},
        {"l2", {-220, 62}}},
       {"r1.0", "l2.0", "l2.4.4.4"}},
      // A tall collapsed node still takes its own height, 12 lines = 212: the
      // group 212 + 18 + 44 = 274 from −137: a at −137 + 106, b at −137 + 212 + 18 + 22.
      {"tallCollapsedNodeTakesItsOwnHeight",
       concat({{makeNode("root"), collapsedNode("a", "root", std::string(400, 'x'))},
               bushUnder("a", 2, 1),
               {makeNode("b", "root")}}),
       {{"a", {220, -31}}, {"b", {220, 115}}},
       {"a.0", "a.1"}},
      // The root's children are always shown, with their whole bands.
      {"collapsedRootStillLaysOutItsChildren",
       {collapsedRoot(), makeNode("a", "root"), makeNode("a1", "a"), makeNode("a2", "a"),
        makeNode("b", "root")},
       {{"a", {220, -31}},
        {"a1", {440, -31 - kPair}},
        {"a2", {440, -31 + kPair}},
        {"b", {220, 62}}},
       {}},
  };
}

class CollapsedBandTest : public testing::TestWithParam<CollapseCase> {};

TEST_P(CollapsedBandTest, CollapsedNodeTakesOnlyItsOwnHeight) {
  const CollapseCase& c = GetParam();
  const LayoutResult result = TreeLayout::compute(c.nodes, std::string("root"));
  const Offset root = at(result, "root");
  for (const auto& [id, offset] : c.expected) {
    const Offset placed = at(result, id);
    EXPECT_DOUBLE_EQ(placed.x - root.x, offset.x) << id;
    EXPECT_DOUBLE_EQ(placed.y - root.y, offset.y) << id;
  }
  // Besides the sampled hidden ids, the size check below rules out any other placed node.
  for (const auto& id : c.hidden) EXPECT_FALSE(result.positions.contains(id)) << id;
  // Exactly the root and the listed nodes are placed.
  EXPECT_EQ(result.positions.size(), c.expected.size() + 1);
}

// Each case is named after its name field, which gtest requires to hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CollapsedBandTest, testing::ValuesIn(collapseCases()),
                         [](const testing::TestParamInfo<CollapseCase>& info) {
                           return info.param.name;
                         });

TEST(TreeLayoutTest, FoldingABranchShrinksTheCanvasToTheVisibleNodes) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("a", "root"), makeNode("b", "root")};
  addBush(nodes, "a", 8, 2);
  const LayoutResult open = TreeLayout::compute(nodes, std::string("root"));
  // nodes[1] is a; folding it hides its 8 children and 64 grandchildren.
  nodes[1].collapsed = true;
  const LayoutResult folded = TreeLayout::compute(nodes, std::string("root"));
  // Three visible nodes in two columns: 106 tall between the outer centres'
  // bands, so 62 between the centres plus the margins.
  EXPECT_EQ(folded.size, (LayoutSize{140 + 220 + 140, 140 + 62 + 140}));
  // With a open, its 64 grandchildren alone need more than 64 × 44 of height.
  EXPECT_GT(open.size.height, 8 * 8 * 44.0);
}

TEST(TreeLayoutTest, NodeDraggedLeftOfTheRootLaysItsChildrenToItsLeft) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("a", "root"), makeNode("a1", "a"),
                                 makeNode("a2", "a")};
  // Both coordinates are set, so a sits 300 left of and 50 below the root's centre, and because
  // that is left of the root, its children go another column left.
  nodes[1].positionX = -300;
  nodes[1].positionY = 50;
  nodes[3].positionX = 10;  // one coordinate alone is no manual position
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  const Offset root = at(result, "root");
  const Offset a = at(result, "a");
  EXPECT_EQ(a.x - root.x, -300);
  EXPECT_EQ(a.y - root.y, 50);
  EXPECT_EQ(at(result, "a1").x, a.x - 220);
  EXPECT_EQ(at(result, "a2").x, a.x - 220);
  // a2 keeps the usual sibling spacing despite its positionX, so both children sit 31 above and
  // below a.
  EXPECT_EQ(at(result, "a1").y, a.y - 31);
  EXPECT_EQ(at(result, "a2").y, a.y + 31);
}

TEST(TreeLayoutTest, ManuallyPlacedNodeStillTakesItsBandAmongSiblings) {
  std::vector<MindMapNode> plain{makeNode("root"), makeNode("a", "root"), makeNode("b", "root")};
  std::vector<MindMapNode> moved = plain;
  // Only a's own centre moves: b's offset from the root matches the unmoved layout, so a's band
  // still counts among the siblings.
  moved[1].positionX = 500;
  moved[1].positionY = -400;
  LayoutResult before = TreeLayout::compute(plain, std::string("root"));
  LayoutResult after = TreeLayout::compute(moved, std::string("root"));
  EXPECT_DOUBLE_EQ(at(after, "b").x - at(after, "root").x,
                   at(before, "b").x - at(before, "root").x);
  EXPECT_DOUBLE_EQ(at(after, "b").y - at(after, "root").y,
                   at(before, "b").y - at(before, "root").y);
  EXPECT_DOUBLE_EQ(at(after, "a").x - at(after, "root").x, 500);
  EXPECT_DOUBLE_EQ(at(after, "a").y - at(after, "root").y, -400);
}

TEST(TreeLayoutTest, ManualPositionOfTheRootIsIgnored) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("a", "root")};
  // Stored coordinates on the root change nothing: the root stays on the margin and its child one
  // column right.
  nodes[0].positionX = 900;
  nodes[0].positionY = 900;
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  EXPECT_EQ(at(result, "root"), (Offset{140, 140}));
  EXPECT_EQ(at(result, "a"), (Offset{360, 140}));
}

TEST(TreeLayoutTest, NodeWithUnknownParentAndItsSubtreeAreNotPlaced) {
  // stray names a parent that does not exist, so neither it nor strayKid can be reached from the
  // root; only root and a are placed.
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("a", "root"),
                                 makeNode("stray", "elsewhere"), makeNode("strayKid", "stray")};
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  EXPECT_EQ(result.positions.size(), 2u);
  EXPECT_FALSE(result.positions.contains("stray"));
  EXPECT_FALSE(result.positions.contains("strayKid"));
}

TEST(TreeLayoutTest, PositionlessFloatingNodesFormAColumnRightOfTheRoot) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("f1", "root"),
                                 makeNode("f2", std::nullopt, std::string(27, 'x')),
                                 makeNode("a", "root")};
  // f1 names the root as parent but, being floating, is not counted among its children; f2 has no
  // parent at all. Neither has a stored position, so both go into the column 440 right of the
  // root.
  nodes[1].nodeType = NodeType::floating;
  nodes[2].nodeType = NodeType::floating;
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  const Offset root = at(result, "root");
  EXPECT_EQ(at(result, "f1"), (Offset{root.x + 440, root.y}));
  // The second row uses the second node's own height: (52 + 18) × 3.
  EXPECT_EQ(at(result, "f2"), (Offset{root.x + 440, root.y + 210}));
  // A floating node is nobody's child: the root has one child in its band.
  EXPECT_EQ(at(result, "a"), (Offset{root.x + 220, root.y}));
}

TEST(TreeLayoutTest, FloatingSubtreeIgnoresStoredPositionsInside) {
  std::vector<MindMapNode> nodes{makeNode("root"),      makeNode("f"),
                                 makeNode("f1", "f"),   makeNode("f2", "f"),
                                 makeNode("f2a", "f2"), makeNode("g", std::nullopt)};
  nodes[1].nodeType = NodeType::floating;
  // f is floating with a stored position, so it sits at (−600, 100) from the root; the stored
  // positions of f1 and f2a below are ignored.
  nodes[1].positionX = -600;
  nodes[1].positionY = 100;
  nodes[2].positionX = 999;
  nodes[2].positionY = 999;
  nodes[4].positionX = -999;
  nodes[4].positionY = 5;
  // g is floating without a position; being the first such node, it starts the column at 440 right
  // of the root.
  nodes[5].nodeType = NodeType::floating;
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  const Offset root = at(result, "root");
  const Offset f = at(result, "f");
  EXPECT_EQ(f.x - root.x, -600);
  EXPECT_EQ(f.y - root.y, 100);
  // The first group of a floating node always goes right; deeper groups
  // follow the side of the root they stand on.
  EXPECT_EQ(at(result, "f1"), (Offset{f.x + 220, f.y - 31}));
  EXPECT_EQ(at(result, "f2"), (Offset{f.x + 220, f.y + 31}));
  // f stands left of the root, so f2a's group goes left from f2, back to f's own x.
  EXPECT_EQ(at(result, "f2a"), (Offset{f.x + 220 - 220, f.y + 31}));
  // A floating node with a stored position does not advance the column.
  EXPECT_EQ(at(result, "g"), (Offset{root.x + 440, root.y}));
}

TEST(TreeLayoutTest, FinalShiftPutsTheSmallestCoordinatesOnTheMargin) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("l", "root"), makeNode("r", "root")};
  nodes[1].positionSide = PositionSide::topOrLeft;
  nodes[2].positionX = 1000;
  nodes[2].positionY = 700;
  // Before the shift, l is at (−220, 0), root at (0, 0) and r at (1000, 700); moving the smallest
  // x and y to 140 adds 360 and 140, and the canvas adds a margin past r: 1360 + 140 = 1500 by 840
  // + 140 = 980.
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  EXPECT_EQ(at(result, "l"), (Offset{140, 140}));
  EXPECT_EQ(at(result, "root"), (Offset{360, 140}));
  EXPECT_EQ(at(result, "r"), (Offset{1360, 840}));
  EXPECT_EQ(result.size, (LayoutSize{1500, 980}));
}

// Damaged data: the layout must end and place what is reachable.
TEST(TreeLayoutTest, ParentCyclesTerminate) {
  // root and a name each other as parents, yet root is still placed with a and b under it. x and y
  // form a cycle apart from the root and self is its own parent, so none of them is placed, even x
  // with its stored position. The floating f heads its own group, so f, g and fk are all placed
  // despite the cycle between f and g.
  std::vector<MindMapNode> nodes{
      makeNode("root", "a"), makeNode("a", "root"), makeNode("b", "a"),
      makeNode("x", "y"),    makeNode("y", "x"),    makeNode("self", "self"),
      makeNode("f", "g"),    makeNode("g", "f"),    makeNode("fk", "f")};
  nodes[6].nodeType = NodeType::floating;
  nodes[3].positionX = 1;
  nodes[3].positionY = 1;
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  EXPECT_EQ(at(result, "a").x - at(result, "root").x, 220);
  EXPECT_EQ(at(result, "b").x - at(result, "root").x, 440);
  EXPECT_TRUE(result.positions.contains("f"));
  EXPECT_TRUE(result.positions.contains("g"));
  EXPECT_TRUE(result.positions.contains("fk"));
  EXPECT_FALSE(result.positions.contains("x"));
  EXPECT_FALSE(result.positions.contains("y"));
  EXPECT_FALSE(result.positions.contains("self"));
}

TEST(TreeLayoutTest, DuplicateIdsCannotCreateALoop) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("a", "root"), makeNode("y", "a"),
                                 makeNode("a", "y")};
  // Positions are keyed by id, so the two a nodes share one entry: root, a and y are placed, with
  // y one column right of a, and the second a, whose parent is y, creates no loop.
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  EXPECT_EQ(result.positions.size(), 3u);
  EXPECT_EQ(at(result, "y").x - at(result, "a").x, 220);
}

TEST(TreeLayoutTest, VeryDeepChainIsLaidOutWithoutExhaustingTheStack) {
  constexpr int kDepth = 100000;
  std::vector<MindMapNode> nodes;
  nodes.reserve(kDepth);
  nodes.push_back(makeNode("n0"));
  for (int i = 1; i < kDepth; ++i) {
    nodes.push_back(makeNode("n" + std::to_string(i), "n" + std::to_string(i - 1)));
  }
  // Every node is the only child of the one before, so each stays on the root's line at y 140, and
  // the last is 99999 columns right, at 140 + 220 × 99999.
  LayoutResult result = TreeLayout::compute(nodes, std::string("n0"));
  ASSERT_EQ(result.positions.size(), static_cast<size_t>(kDepth));
  EXPECT_EQ(at(result, "n" + std::to_string(kDepth - 1)).x, 140 + 220.0 * (kDepth - 1));
  EXPECT_EQ(at(result, "n" + std::to_string(kDepth - 1)).y, 140);
}

std::vector<PositionSide> sidesOf(const std::vector<MindMapNode>& nodes) {
  std::vector<PositionSide> sides;
  for (const auto& n : nodes) sides.push_back(n.positionSide);
  return sides;
}

TEST(BalanceRootChildrenTest, SpreadsOneSidedChildrenFirstHalfRight) {
  constexpr auto R = PositionSide::bottomOrRight;
  constexpr auto L = PositionSide::topOrLeft;
  struct Case {
    std::vector<PositionSide> before;
    std::vector<PositionSide> after;
  };
  // Children all on one side are split with the first ceil(n/2) on the right and the rest on the
  // left, whatever side they shared (L, L, L becomes R, R, L); a mix of sides, or a single child,
  // is kept as given.
  const std::vector<Case> cases{
      {{R, R, R}, {R, R, L}},
      {{R, R, R, R}, {R, R, L, L}},
      {{R, R, R, R, R}, {R, R, R, L, L}},
      {{L, L, L}, {R, R, L}},
      {{L, R, R}, {L, R, R}},
      {{R}, {R}},
      {{L}, {L}},
  };
  for (const Case& c : cases) {
    std::vector<MindMapNode> nodes{makeNode("root")};
    // Each root child gets a child of its own on the right, so the loop below can check that nodes
    // under the root's children come back unchanged.
    for (size_t i = 0; i < c.before.size(); ++i) {
      nodes.push_back(makeNode("c" + std::to_string(i), "root"));
      nodes.back().positionSide = c.before[i];
      nodes.push_back(makeNode("g" + std::to_string(i), nodes.back().id));
      nodes.back().positionSide = R;
    }
    std::vector<MindMapNode> result = TreeLayout::balanceRootChildren(nodes, std::string("root"));
    ASSERT_EQ(result.size(), nodes.size());
    std::vector<PositionSide> childSides;
    for (size_t i = 0; i < result.size(); ++i) {
      // The result keeps the input's order and ids, one node for each input node.
      EXPECT_EQ(result[i].id, nodes[i].id);
      if (result[i].parentId == "root") {
        childSides.push_back(result[i].positionSide);
      } else {
        // Only root children change, and only their side.
        EXPECT_EQ(result[i], nodes[i]);
      }
    }
    EXPECT_EQ(childSides, c.after);
  }
}

TEST(BalanceRootChildrenTest, FloatingRootChildrenDoNotCount) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("a", "root"), makeNode("f", "root")};
  nodes[2].nodeType = NodeType::floating;
  // a counts as the only root child, and a single child keeps its side; an empty list comes back
  // empty.
  EXPECT_EQ(sidesOf(TreeLayout::balanceRootChildren(nodes, std::string("root"))), sidesOf(nodes));
  EXPECT_TRUE(TreeLayout::balanceRootChildren({}, std::string("root")).empty());
}

TEST(BalanceRootChildrenTest, ChangedCopyKeepsEveryOtherField) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("a", "root"), makeNode("b", "root"),
                                 makeNode("c", "root")};
  nodes[3].positionX = 12;
  nodes[3].positionY = -4;
  nodes[3].tags = {"t"};
  // With three right-hand children, c, the third, moves left, and its stored coordinates and tags
  // must come through unchanged.
  std::vector<MindMapNode> result = TreeLayout::balanceRootChildren(nodes, std::string("root"));
  MindMapNode expected = nodes[3];
  expected.positionSide = PositionSide::topOrLeft;
  EXPECT_EQ(result[3], expected);
}

}  // namespace
}  // namespace peltrix::layout
