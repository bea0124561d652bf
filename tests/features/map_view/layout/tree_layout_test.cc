#include "features/map_view/layout/tree_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peltrix::layout {
namespace {

using models::MindMapNode;
using models::NodeType;
using models::PositionSide;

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

const Offset& at(const LayoutResult& result, const std::string& id) {
  auto it = result.positions.find(id);
  EXPECT_NE(it, result.positions.end()) << id << " has no position";
  static const Offset kNowhere{-1e9, -1e9};
  return it == result.positions.end() ? kNowhere : it->second;
}

TEST(TreeLayoutTest, EmptySheetHasNoPositionsAndDefaultSize) {
  LayoutResult result = TreeLayout::compute({}, std::string("root"));
  EXPECT_TRUE(result.positions.empty());
  EXPECT_EQ(result.size, (LayoutSize{800, 600}));
}

TEST(TreeLayoutTest, LoneRootSitsAtTheMargin) {
  LayoutResult result = TreeLayout::compute({makeNode("root")}, std::string("root"));
  ASSERT_EQ(result.positions.size(), 1u);
  EXPECT_EQ(at(result, "root"), (Offset{140, 140}));
  EXPECT_EQ(result.size, (LayoutSize{280, 280}));
}

TEST(TreeLayoutTest, UnknownRootIdFallsBackToTheFirstNode) {
  std::vector<MindMapNode> nodes{makeNode("a"), makeNode("b", "a")};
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
  EXPECT_EQ(at(result, "a"), (Offset{360, 140}));
  EXPECT_EQ(at(result, "b"), (Offset{360, 202}));
  EXPECT_EQ(at(result, "c"), (Offset{360, 264}));
  EXPECT_EQ(result.size, (LayoutSize{500, 404}));
}

TEST(TreeLayoutTest, SidesSplitTheRootChildrenEachCentredOnTheRoot) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("r1", "root"), makeNode("l1", "root"),
                                 makeNode("r2", "root")};
  nodes[2].positionSide = PositionSide::topOrLeft;
  nodes.push_back(makeNode("l1child", "l1"));
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  const Offset root = at(result, "root");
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
  const char* name;
  std::string text;
  std::optional<std::string> detail;
  bool tags;
  bool icons;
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
  EXPECT_DOUBLE_EQ(at(result, "second").y - at(result, "first").y, c.height / 2 + 18 + 22);
}

std::string repeat(std::string_view unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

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

TEST(TreeLayoutTest, CollapsedNodeKeepsItsBandButHidesItsSubtree) {
  std::vector<MindMapNode> nodes{makeNode("root"),     makeNode("a", "root"), makeNode("b", "root"),
                                 makeNode("a1", "a"),  makeNode("a2", "a"),   makeNode("a3", "a"),
                                 makeNode("a3x", "a3")};
  nodes[1].collapsed = true;
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  EXPECT_EQ(result.positions.size(), 3u);
  EXPECT_FALSE(result.positions.contains("a1"));
  EXPECT_FALSE(result.positions.contains("a3x"));
  // a's band is its hidden subtree: 3 × 44 + 2 × 18 = 168.
  EXPECT_DOUBLE_EQ(at(result, "b").y - at(result, "a").y, 168.0 / 2 + 18 + 22);
}

TEST(TreeLayoutTest, NodeDraggedLeftOfTheRootLaysItsChildrenToItsLeft) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("a", "root"), makeNode("a1", "a"),
                                 makeNode("a2", "a")};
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
  EXPECT_EQ(at(result, "a1").y, a.y - 31);
  EXPECT_EQ(at(result, "a2").y, a.y + 31);
}

TEST(TreeLayoutTest, ManuallyPlacedNodeStillTakesItsBandAmongSiblings) {
  std::vector<MindMapNode> plain{makeNode("root"), makeNode("a", "root"), makeNode("b", "root")};
  std::vector<MindMapNode> moved = plain;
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
  nodes[0].positionX = 900;
  nodes[0].positionY = 900;
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  EXPECT_EQ(at(result, "root"), (Offset{140, 140}));
  EXPECT_EQ(at(result, "a"), (Offset{360, 140}));
}

TEST(TreeLayoutTest, NodeWithUnknownParentAndItsSubtreeAreNotPlaced) {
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
  nodes[1].positionX = -600;
  nodes[1].positionY = 100;
  nodes[2].positionX = 999;
  nodes[2].positionY = 999;
  nodes[4].positionX = -999;
  nodes[4].positionY = 5;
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
  EXPECT_EQ(at(result, "f2a"), (Offset{f.x + 220 - 220, f.y + 31}));
  // A floating node with a stored position does not advance the column.
  EXPECT_EQ(at(result, "g"), (Offset{root.x + 440, root.y}));
}

TEST(TreeLayoutTest, FinalShiftPutsTheSmallestCoordinatesOnTheMargin) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("l", "root"), makeNode("r", "root")};
  nodes[1].positionSide = PositionSide::topOrLeft;
  nodes[2].positionX = 1000;
  nodes[2].positionY = 700;
  LayoutResult result = TreeLayout::compute(nodes, std::string("root"));
  EXPECT_EQ(at(result, "l"), (Offset{140, 140}));
  EXPECT_EQ(at(result, "root"), (Offset{360, 140}));
  EXPECT_EQ(at(result, "r"), (Offset{1360, 840}));
  EXPECT_EQ(result.size, (LayoutSize{1500, 980}));
}

// Damaged data: the layout must end and place what is reachable.
TEST(TreeLayoutTest, ParentCyclesTerminate) {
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
  EXPECT_EQ(sidesOf(TreeLayout::balanceRootChildren(nodes, std::string("root"))), sidesOf(nodes));
  EXPECT_TRUE(TreeLayout::balanceRootChildren({}, std::string("root")).empty());
}

TEST(BalanceRootChildrenTest, ChangedCopyKeepsEveryOtherField) {
  std::vector<MindMapNode> nodes{makeNode("root"), makeNode("a", "root"), makeNode("b", "root"),
                                 makeNode("c", "root")};
  nodes[3].positionX = 12;
  nodes[3].positionY = -4;
  nodes[3].tags = {"t"};
  std::vector<MindMapNode> result = TreeLayout::balanceRootChildren(nodes, std::string("root"));
  MindMapNode expected = nodes[3];
  expected.positionSide = PositionSide::topOrLeft;
  EXPECT_EQ(result[3], expected);
}

}  // namespace
}  // namespace peltrix::layout
