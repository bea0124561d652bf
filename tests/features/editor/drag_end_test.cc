/*
 * Tests planDragEnd, which turns a finished drag into a DragEndPlan of kind nothing, move or
 * reparent, and DragEndPlan::toCommand, which turns that plan into an editor command. The fixture
 * builds a five-node tree with a1 collapsed, so a2 gets no layout position, and computes the
 * layout once. dragOf then assembles a DragEnd from the node, its subtree ids, the layout centres
 * of those ids that have one, the offset and an optional drop target. Move plans store each placed
 * node's start centre plus the offset, taken relative to the root's centre.
 */
#include "features/editor/drag_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_test_support.h"
#include "features/map_view/layout/tree_layout.h"

namespace peltrix::editor {
namespace {

using layout::Offset;
using models::MindMapNode;

// root ─┬─ a ── a1 ── a2 (a2 collapsed away: no layout position)
//       └─ b
class DragEndTest : public ::testing::Test {
 protected:
  DragEndTest() {
    nodes_ = {testing::plainNode("root", std::nullopt, "Root"),
              testing::plainNode("a", "root", "A"), testing::plainNode("b", "root", "B"),
              testing::plainNode("a1", "a", "A1"), testing::plainNode("a2", "a1", "A2")};
    // nodes_[1] is a; giving it a stored offset lets the test check the oldX and oldY values
    // carried in the plan.
    nodes_[1].positionX = 30;
    nodes_[1].positionY = -5;
    // nodes_[3] is a1; collapsing it hides a2 from the layout.
    nodes_[3].collapsed = true;
    layout_ = layout::TreeLayout::compute(nodes_, std::string("root"));
  }

  DragEnd dragOf(const std::string& id, Offset offset, std::optional<std::string> target) {
    const MindMapNode& node = byId(id);
    // startCentres starts empty and is filled below only for ids that have a layout position.
    DragEnd drag{node, collectDraggedIds(node, nodes_), {}, offset, std::move(target)};
    for (const std::string& dragged : drag.draggedIds) {
      if (auto it = layout_.positions.find(dragged); it != layout_.positions.end()) {
        drag.startCentres.emplace(dragged, it->second);
      }
    }
    return drag;
  }

  const MindMapNode& byId(const std::string& id) {
    for (const auto& n : nodes_) {
      if (n.id == id) return n;
    }
    // An unknown id is a test error and throws.
    throw std::out_of_range(id);
  }

  DragEndPlan plan(const DragEnd& drag) {
    return planDragEnd(drag, nodes_, std::string("root"), layout_.positions);
  }

  std::vector<MindMapNode> nodes_;
  layout::LayoutResult layout_;
};

TEST_F(DragEndTest, DraggedIdsHoldTheNodeFirstThenItsWholeSubtree) {
  EXPECT_EQ(collectDraggedIds(byId("a"), nodes_), (std::vector<std::string>{"a", "a1", "a2"}));
  EXPECT_EQ(collectDraggedIds(byId("b"), nodes_), std::vector<std::string>{"b"});
  // x and y are each other's parent, and collection still stops, listing each id once.
  std::vector<MindMapNode> cyclic{testing::plainNode("x", "y", "x"),
                                  testing::plainNode("y", "x", "y")};
  EXPECT_EQ(collectDraggedIds(cyclic[0], cyclic), (std::vector<std::string>{"x", "y"}));
}

TEST_F(DragEndTest, DropWithoutTargetPinsThePlacedPartOfTheSubtree) {
  DragEndPlan result = plan(dragOf("a", {15, -40}, std::nullopt));
  ASSERT_EQ(result.kind, DragEndPlan::Kind::move);
  // a2 had no layout position, so it gets no entry.
  ASSERT_EQ(result.entries.size(), 2u);
  const Offset root = layout_.positions.at("root");
  const Offset a = layout_.positions.at("a");
  const Offset a1 = layout_.positions.at("a1");
  EXPECT_EQ(result.entries[0].node.id, "a");
  // New offset = start centre + drag − root centre; the same formula gives a1's offset below.
  EXPECT_DOUBLE_EQ(result.entries[0].newX, a.x + 15 - root.x);
  EXPECT_DOUBLE_EQ(result.entries[0].newY, a.y - 40 - root.y);
  EXPECT_EQ(result.entries[0].oldX, 30);
  EXPECT_EQ(result.entries[0].oldY, -5);
  EXPECT_EQ(result.entries[1].node.id, "a1");
  EXPECT_DOUBLE_EQ(result.entries[1].newX, a1.x + 15 - root.x);
  // a1 had no stored offset, so its old value is absent.
  EXPECT_EQ(result.entries[1].oldX, std::nullopt);
  // The new stored offset of a is its old one moved by the drag.
  EXPECT_DOUBLE_EQ(result.entries[0].newX, 30 + 15);
  EXPECT_DOUBLE_EQ(result.entries[0].newY, -5 - 40);
}

TEST_F(DragEndTest, DropOnTheCurrentParentOnlyMoves) {
  // Dropping a node on its current parent changes no parent, so the plan is only a move.
  EXPECT_EQ(plan(dragOf("a1", {5, 5}, "a")).kind, DragEndPlan::Kind::move);
}

TEST_F(DragEndTest, DropOnAnotherNodeReparentsTheDraggedNodeFirst) {
  DragEndPlan result = plan(dragOf("a", {200, 100}, "b"));
  ASSERT_EQ(result.kind, DragEndPlan::Kind::reparent);
  EXPECT_EQ(result.newParentId, "b");
  std::vector<std::string> moved;
  for (const auto& n : result.movedNodes) moved.push_back(n.id);
  EXPECT_EQ(moved, (std::vector<std::string>{"a", "a1", "a2"}));
  // A reparent plan carries no position entries, and movedNodes includes the unplaced a2.
  EXPECT_TRUE(result.entries.empty());
}

TEST_F(DragEndTest, TargetsThatWouldBreakTheTreeOnlyMove) {
  // Into its own subtree, onto a node of another sheet, or the root given a parent.
  EXPECT_EQ(plan(dragOf("a", {1, 1}, "a2")).kind, DragEndPlan::Kind::move);
  EXPECT_EQ(plan(dragOf("a", {1, 1}, "elsewhere")).kind, DragEndPlan::Kind::move);
  EXPECT_EQ(plan(dragOf("root", {1, 1}, "b")).kind, DragEndPlan::Kind::move);
}

TEST_F(DragEndTest, DraggingTheRootPinsEveryPlacedNode) {
  DragEndPlan result = plan(dragOf("root", {50, 0}, std::nullopt));
  ASSERT_EQ(result.kind, DragEndPlan::Kind::move);
  // Every placed node is in the root's subtree, so there is one entry per layout position.
  EXPECT_EQ(result.entries.size(), layout_.positions.size());
  // The root's own entry is its offset from itself moved by the drag, which
  // the layout ignores; everyone else moves by the drag relative to it.
  EXPECT_DOUBLE_EQ(result.entries[0].newX, 50);
  for (const MovedNodeEntry& entry : result.entries) {
    const Offset start = layout_.positions.at(entry.node.id);
    EXPECT_DOUBLE_EQ(entry.newX, start.x + 50 - layout_.positions.at("root").x);
  }
}

TEST_F(DragEndTest, NothingPlacedAndNoTargetBuildsNothing) {
  DragEnd drag = dragOf("a2", {10, 10}, std::nullopt);
  ASSERT_TRUE(drag.startCentres.empty());
  DragEndPlan result = plan(drag);
  EXPECT_EQ(result.kind, DragEndPlan::Kind::nothing);
  // A nothing plan yields no command, and the null handle is never used.
  EXPECT_EQ(result.toCommand(nullptr), nullptr);
}

TEST_F(DragEndTest, MissingRootPositionFallsBackToTheInternalCentre) {
  DragEnd drag = dragOf("b", {0, 0}, std::nullopt);
  // "gone" has no position, so a fallback centre stands in for the root; the expectation shows its
  // x is 3000.
  DragEndPlan result = planDragEnd(drag, nodes_, std::string("gone"), layout_.positions);
  ASSERT_EQ(result.entries.size(), 1u);
  EXPECT_DOUBLE_EQ(result.entries[0].newX, layout_.positions.at("b").x - 3000);
}

class DragEndCommandTest : public testing::EditorDatabaseTest {};

TEST_F(DragEndCommandTest, PlansBecomeTheMatchingCommands) {
  // Uses the real sheet's nodes and a fresh layout, so the commands write to the database.
  auto nodes = load().nodesForSheet(testing::kSheetId);
  auto positions = layout::TreeLayout::compute(nodes, std::string(testing::kRootId)).positions;
  auto nodeById = [&](const std::string& id) {
    for (const auto& n : nodes) {
      if (n.id == id) return n;
    }
    // An unknown id yields a default node.
    return MindMapNode{};
  };
  // b dropped on a1x, which is not its parent, so the plan is a reparent.
  DragEnd drag{nodeById("b"), collectDraggedIds(nodeById("b"), nodes), {}, {0, 0}, "a1x"};
  drag.startCentres.emplace("b", positions.at("b"));
  CommandPtr command =
      planDragEnd(drag, nodes, std::string(testing::kRootId), positions).toCommand(db_);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->description(), "Reparent node");
  command->execute();
  EXPECT_EQ(stored("b").parentId, "a1x");

  // Without a target, the same drag becomes a move.
  drag.dropTargetId.reset();
  command = planDragEnd(drag, nodes, std::string(testing::kRootId), positions).toCommand(db_);
  EXPECT_EQ(command->description(), "Move node");
}

}  // namespace
}  // namespace peltrix::editor
