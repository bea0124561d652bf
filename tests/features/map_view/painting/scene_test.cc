/*
 * Checks how Scene turns the nodes of one sheet and their saved positions into what gets painted
 * and hit-tested: which nodes are placed, the connectors from placed children to placed parents,
 * the links between placed nodes, the offset applied to a dragged subtree, the drop target within
 * reach of a dragged node, and arrow-key movement between nodes. Each test builds its scene from
 * the Sheet fixture, or from a small map of its own, so the expected coordinates below can be
 * worked out by hand from the fixture's positions.
 */
#include "features/map_view/painting/scene.h"

#include <gtest/gtest.h>

namespace peltrix::painting {
namespace {

using models::ArrowType;
using models::MindMapEdge;
using models::MindMapNode;

// Builds a node on map "m" and sheet "s" whose text is its id; passing no parent makes a root or
// free-floating node.
MindMapNode node(const std::string& id, std::optional<std::string> parent) {
  MindMapNode n;
  n.id = id;
  n.mapId = "m";
  n.sheetId = "s";
  n.parentId = std::move(parent);
  n.text = id;
  return n;
}

// Builds an edge whose id is "from->to"; its sheet is left unset here, and Sheet::scene stamps it
// with "s" so the edge belongs to the sheet under test.
MindMapEdge link(const std::string& from, const std::string& to) {
  MindMapEdge e;
  e.id = from + "->" + to;
  e.sourceId = from;
  e.targetId = to;
  return e;
}

// root ─┬─ a ── a1 ── a2        (right)
//       ├─ b                    (right)
//       └─ c ── c1              (left)
// hidden (a child of collapsed c1, not placed), float (no parent)
struct Sheet {
  // The scene of the sheet "s", with the given links.
  Scene scene(std::vector<MindMapEdge> links = {}) const {
    // A new map is built on every call, so a test can change nodes or positions before asking for
    // the scene; the extra node on sheet "t" lets the tests check that nodes from other sheets are
    // left out.
    auto map = std::make_shared<models::MindMap>();
    map->nodes = nodes;
    MindMapNode other = node("other-sheet", std::nullopt);
    other.sheetId = "t";
    map->nodes.push_back(other);
    for (auto& l : links) l.sheetId = "s";
    map->edges = std::move(links);
    // The scene is built for sheet "s" with "root" as its root id; the positions are passed
    // separately from the map.
    return Scene(map, "s", positions, "root");
  }
  // Nine nodes on sheet "s": the tree drawn above, plus "hidden" and the parentless "float".
  std::vector<MindMapNode> nodes{
      node("root", std::nullopt), node("a", "root"), node("a1", "a"), node("a2", "a1"),
      node("b", "root"),          node("c", "root"), node("c1", "c"), node("hidden", "c1"),
      node("float", std::nullopt)};
  // Eight positions. "hidden" has none, which is why it is known but not placed. Right-hand
  // children sit at larger x than root (1000) and left-hand ones at smaller x.
  Positions positions{{"root", {1000, 1000}}, {"a", {1220, 900}},     {"a1", {1440, 900}},
                      {"a2", {1660, 900}},    {"b", {1220, 1100}},    {"c", {780, 1000}},
                      {"c1", {560, 1000}},    {"float", {1500, 1400}}};
};

TEST(Scene, ConnectorsJoinPlacedNodesToPlacedParentsInNodeOrder) {
  Sheet sheet;
  const Scene scene = sheet.scene();
  // 8 placed = the 9 sheet nodes minus "hidden"; the node on sheet "t" is counted in neither.
  EXPECT_EQ(scene.placed().size(), 8u);
  EXPECT_EQ(scene.sheetNodes().size(), 9u);  // not the other sheet's node
  EXPECT_FALSE(scene.slotOf("hidden").has_value());
  ASSERT_NE(scene.findNode("hidden"), nullptr);  // known, just not placed

  // There is one connector per placed node that has a placed parent: root and float have no parent
  // and hidden is unplaced, which leaves six, in the order of the nodes vector.
  const auto connectors = scene.connectors();
  std::vector<std::string> children;
  for (const auto& c : connectors) children.push_back(scene.node(c.child).id);
  EXPECT_EQ(children, (std::vector<std::string>{"a", "a1", "a2", "b", "c", "c1"}));
  // From the parent's centre to the child's; the left child's curve is mirrored.
  const auto& toC = connectors[4];
  // Index 4 in the order a, a1, a2, b, c, c1 is the connector to c, running from root at (1000,
  // 1000) to c at (780, 1000).
  EXPECT_EQ(toC.curve.start, (Point{1000, 1000}));
  EXPECT_EQ(toC.curve.end, (Point{780, 1000}));
  // A control point with x below root's 1000 shows the curve leaving root towards the left.
  EXPECT_LT(toC.curve.control1.x, 1000);
}

TEST(Scene, LinksNeedBothEndsPlaced) {
  Sheet sheet;
  // The only link whose ends are both placed: a2 at (1660, 900) to c1 at (560, 1000), with its own
  // colour and two different arrow heads.
  auto red = link("a2", "c1");
  red.style.color = "#FF0000";
  red.style.endArrow = ArrowType::circle;
  red.style.startArrow = ArrowType::defaultArrow;
  const Scene scene = sheet.scene({link("a", "hidden"), red, link("ghost", "b")});
  // Of the three links, a->hidden is dropped because hidden is unplaced, and ghost->b because no
  // node "ghost" exists. The style colour "#FF0000" replaces the default passed in and comes back
  // as 0xFFFF0000.
  const auto links = scene.links(0xFF0000AAu);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].color, 0xFFFF0000u);
  EXPECT_EQ(links[0].endHead.type, ArrowType::circle);
  // The end head's tip is the target's centre (c1) and the start head's tip is the source's centre
  // (a2).
  EXPECT_EQ(links[0].endHead.tip, (Point{560, 1000}));
  EXPECT_EQ(links[0].startHead.type, ArrowType::defaultArrow);
  EXPECT_EQ(links[0].startHead.tip, (Point{1660, 900}));
}

TEST(Scene, DraggedSubtreeMovesWithTheOffset) {
  Sheet sheet;
  Scene scene = sheet.scene({link("a1", "b")});
  // Only a1 and a2 are marked, so the offset moves them and nothing else: a1 goes from (1440, 900)
  // to (1470, 880) and a2 from (1660, 900) to (1690, 880).
  scene.markDragged({"a1", "a2"});
  const Point offset{30, -20};
  EXPECT_EQ(scene.centreOf(*scene.slotOf("a1"), offset), (Point{1470, 880}));
  EXPECT_EQ(scene.centreOf(*scene.slotOf("a2"), offset), (Point{1690, 880}));
  // a is not in the dragged set, so the offset leaves it where it is.
  EXPECT_EQ(scene.centreOf(*scene.slotOf("a"), offset), (Point{1220, 900}));
  const auto connectors = scene.connectors(offset);
  // Connector 1 is a->a1: its start stays on the unmoved parent while its end follows the dragged
  // child.
  EXPECT_EQ(connectors[1].curve.start, (Point{1220, 900}));  // a stays
  EXPECT_EQ(connectors[1].curve.end, (Point{1470, 880}));    // a1 follows
  // The link a1->b ends at b, which is not dragged, so its tip stays at b's stored centre (1220,
  // 1100).
  EXPECT_EQ(scene.links(0, offset)[0].endHead.tip, (Point{1220, 1100}));
  // Once the dragged set is cleared the same offset no longer applies, and a2 is back at its
  // stored centre.
  scene.clearDragged();
  EXPECT_EQ(scene.centreOf(*scene.slotOf("a2"), offset), (Point{1660, 900}));
}

// Distances are measured from the dragged node's start centre plus the offset
// to each candidate's centre; only strictly less than 80 counts.
TEST(DropTarget, SeventyNineUnitsAttachesEightyDoesNot) {
  // float starts at (1500, 1400). offsetFor(79) is (-201, -300), which moves it to (1299, 1100),
  // exactly 79 right of b; offsetFor(80) moves it to exactly 80, which is not strictly less and so
  // attaches nowhere.
  Sheet sheet;
  Scene scene = sheet.scene();
  scene.markDragged({"float"});
  // float (1500, 1400) → b (1220, 1100): offset that leaves it 79 / 80 units right of b.
  auto offsetFor = [](double gap) { return Point{1220 + gap - 1500, 1100 - 1400}; };
  const auto near = scene.dropTarget("float", offsetFor(79));
  ASSERT_TRUE(near.has_value());
  EXPECT_EQ(scene.node(*near).id, "b");
  EXPECT_FALSE(scene.dropTarget("float", offsetFor(80)).has_value());
}

// Dragging a by (440, 0) puts it on a2 at (1660, 900). a2 and a1 (220 away) are in the dragged set
// and are skipped, and every other node is farther than 80, so there is no target. The offset (0,
// 195) puts a at (1220, 1095), 5 from b.
TEST(DropTarget, NeverTheDraggedSubtreeNorForTheRoot) {
  Sheet sheet;
  Scene scene = sheet.scene();
  scene.markDragged({"a", "a1", "a2"});
  // Straight onto its own grandchild a2: nothing else is within reach.
  EXPECT_FALSE(scene.dropTarget("a", Point{1660 - 1220, 0}).has_value());
  // Onto b it works.
  const auto b = scene.dropTarget("a", Point{0, 195});
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(scene.node(*b).id, "b");

  // The offset (220, 95) moves root from (1000, 1000) to (1220, 1095), 5 from b, yet no target
  // comes back because root itself is being dragged.
  scene.markDragged({"root"});
  EXPECT_FALSE(scene.dropTarget("root", Point{220, 95}).has_value());
}

TEST(DropTarget, EqualDistancesKeepTheEarlierNode) {
  // A map of its own: d moved by (-300, 0) lands on (100, 0). p and q are both 40 away and root is
  // 100 away, so p and q tie and the earlier node in the list, p, wins.
  auto map = std::make_shared<models::MindMap>();
  map->nodes = {node("root", std::nullopt), node("p", "root"), node("q", "root"),
                node("d", "root")};
  const Positions positions{{"root", {0, 0}}, {"p", {100, -40}}, {"q", {100, 40}}, {"d", {400, 0}}};
  // The nodes already carry sheet "s" from the node helper, so every one of them belongs to the
  // scene.
  Scene scene(map, "s", positions, "root");
  scene.markDragged({"d"});
  const auto target = scene.dropTarget("d", Point{-300, 0});
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(scene.node(*target).id, "p");
}

TEST(Neighbour, ArrowKeysFollowTheTreeOnBothSides) {
  Sheet sheet;
  const Scene scene = sheet.scene();
  // Returns "-" when there is no neighbour in that direction, so a missing neighbour can be
  // written into the case table as a plain string.
  auto go = [&](const std::string& from, Direction d) -> std::string {
    const auto to = scene.neighbour(*scene.slotOf(from), d);
    return to ? scene.node(*to).id : "-";
  };
  struct Case {
    std::string from;
    Direction direction;
    std::string to;
  };
  // On root's right, a moves to its child, but c, which lies on the left, moves right to its
  // parent root and left to its child c1. Moving down from a reaches b, the sibling with the same
  // x. float has no links in the tree and finds nothing to its left.
  const Case cases[] = {
      {"root", Direction::right, "a"},  // nearer in height than b? both 100 away: first kept
      {"root", Direction::left, "c"},  {"root", Direction::up, "-"},
      {"a", Direction::left, "root"},  {"a", Direction::right, "a1"},
      {"a", Direction::down, "b"},     {"b", Direction::up, "a"},
      {"b", Direction::down, "-"},     {"a2", Direction::right, "-"},
      {"c", Direction::right, "root"}, {"c", Direction::left, "c1"},
      {"c", Direction::up, "-"},       {"c1", Direction::left, "-"},
      {"float", Direction::left, "-"},
  };
  for (const Case& c : cases) {
    // The start node and the direction as a number are streamed so a failing case can be told
    // apart in the output.
    EXPECT_EQ(go(c.from, c.direction), c.to) << c.from << " " << static_cast<int>(c.direction);
  }
}

}  // namespace
}  // namespace peltrix::painting
