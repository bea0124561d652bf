/*
 * Tests the editor's structural commands (add child, delete, move, reparent, auto-align and
 * realign children) against the real encrypted database from EditorDatabaseTest. Most tests push a
 * command onto a CommandStack, which runs it at once. They then read back entities, raw rows and
 * chat messages, undo and redo, and check the store is back where it was. Commands take the shared
 * database plus node snapshots, so each snapshot must be taken before the push changes the store.
 * The last two tests call collectDescendants and newChildNode directly on plain values.
 */
#include "features/editor/structural_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/sqlite.h"
#include "editor_test_support.h"
#include "features/editor/command_stack.h"
#include "features/editor/new_node.h"
#include "features/editor/node_rows.h"

namespace peltrix::editor {
namespace {

using models::MindMapNode;
using models::PositionSide;
using testing::EditorDatabaseTest;

class StructuralCommandTest : public EditorDatabaseTest {
 protected:
  // Entities of the single sample sheet; tests pass this list to commands as their snapshot of the
  // nodes before the change.
  std::vector<MindMapNode> sheetNodes() { return load().nodesForSheet(testing::kSheetId); }

  // Builds one chat row. `second` offsets the creation time so messages in one test get distinct
  // times; only the "assistant" role gets a model name, every other role gets none.
  storage::NodeChatMessagesCompanion chat(const std::string& id, const std::string& nodeId,
                                          const std::string& role, int64_t second) {
    return {.id = id,
            .mapId = std::string(testing::kMapId),
            .nodeId = nodeId,
            .role = role,
            .content = "message " + id,
            .contentHtml = std::optional<std::string>("<p>" + id + "</p>"),
            .modelName = role == "assistant" ? std::optional<std::string>("llama3")
                                             : std::optional<std::string>(),
            .createdAt = util::DateTime::fromEpochSeconds(1'700'001'000 + second)};
  }

  // Sorted, so comparisons ignore storage order; the order test below keeps its own unsorted
  // version.
  std::vector<std::string> storedIds() {
    std::vector<std::string> ids;
    for (const auto& row : db_->nodesForMap(testing::kMapId)) ids.push_back(row.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Every statement the database runs, for "writes nothing" checks.
  std::vector<std::string> traceDuring(const std::function<void()>& action) {
    std::vector<std::string> statements;
    // The hook captures `statements` by reference, so it is removed before returning; otherwise
    // the connection would keep calling into a vector that no longer exists.
    db_->connection().setTraceHook([&](std::string_view sql) { statements.emplace_back(sql); });
    action();
    db_->connection().setTraceHook({});
    return statements;
  }
};

TEST_F(StructuralCommandTest, AddChildInsertsABareLeafAndUndoRemovesIt) {
  MindMapNode parent = stored("b");
  // An empty text argument gives the default text "New node", which the row check below confirms.
  MindMapNode child = newChildNode(parent, "");
  // Content on the value never reaches the new row.
  child.noteHtml = "<p>stray</p>";
  child.tags = {"stray"};
  child.positionX = 5;
  child.positionY = 5;
  // Unlike the stray content, this time is written as given: the row's modifiedAt below equals it,
  // not the time of the write.
  child.modifiedAt = util::DateTime::fromEpochSeconds(1'710'000'000);
  CommandStack stack;
  // push runs the command, so the row already exists on the next lines without a separate execute
  // call.
  stack.push(std::make_shared<AddChildNodeCommand>(db_, child));
  EXPECT_EQ(stack.undoDescription(), "Add child node");

  std::optional<storage::DbNode> row = rawRow(child.id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->nodeText, "New node");
  EXPECT_EQ(row->parentId, "b");
  EXPECT_EQ(row->noteHtml, std::nullopt);
  EXPECT_EQ(row->positionX, std::nullopt);
  // List-valued fields are stored as the empty JSON array "[]", while optional fields are stored
  // as null.
  EXPECT_EQ(row->tagsJson, "[]");
  EXPECT_EQ(row->iconsJson, "[]");
  EXPECT_EQ(row->attributesJson, "[]");
  EXPECT_EQ(row->summaryOfJson, "[]");
  EXPECT_EQ(row->edgeStyleJson, std::nullopt);
  EXPECT_EQ(row->taskJson, std::nullopt);
  EXPECT_EQ(row->embedding, std::nullopt);
  EXPECT_EQ(row->modifiedAt, util::DateTime::fromEpochSeconds(1'710'000'000));
  // New rows come last in storage order, so the child goes below its siblings.
  EXPECT_EQ(db_->nodesForMap(testing::kMapId).back().id, child.id);

  stack.undo();
  EXPECT_FALSE(rawRow(child.id));
  stack.redo();
  EXPECT_TRUE(rawRow(child.id));
}

// A chat message written after the add is hidden once undo removes the node, and the next execute
// brings it back.
TEST_F(StructuralCommandTest, UndoingAnAddKeepsTheNewNodesChatForRedo) {
  MindMapNode child = newChildNode(stored("b"), "Fresh");
  AddChildNodeCommand command(db_, child);
  command.execute();
  db_->insertNodeChatMessage(chat("m1", child.id, "user", 1));
  command.undo();
  // After undo the node has no messages, yet re-running the command restores m1, so undo must keep
  // the message rather than lose it.
  EXPECT_TRUE(db_->nodeChatMessagesForNode(testing::kMapId, child.id).empty());
  command.execute();
  auto chats = db_->nodeChatMessagesForNode(testing::kMapId, child.id);
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].content, "message m1");
}

TEST_F(StructuralCommandTest, DeleteRemovesTheSubtreeAndUndoRestoresItWithItsChats) {
  db_->insertNodeChatMessage(chat("m1", "a", "user", 1));
  db_->insertNodeChatMessage(chat("m2", "a", "assistant", 1));
  db_->insertNodeChatMessage(chat("m3", "a1x", "user", 2));
  db_->insertNodeChatMessage(chat("keep", "b", "user", 3));
  db_->insertAiContribution({.id = std::string("c1"),
                             .nodeId = std::string("a1"),
                             .mapId = std::string(testing::kMapId),
                             .contributionType = std::string("note"),
                             .modelName = std::string("llama3"),
                             .addedAt = util::DateTime::fromEpochSeconds(1'700'002'000),
                             .contentPreview = std::optional<std::string>("p")});
  // Snapshots taken before the delete: the node list passed to the command and the chats used to
  // check the undo.
  const std::vector<MindMapNode> before = sheetNodes();
  const auto chatsOfA = db_->nodeChatMessagesForNode(testing::kMapId, "a");
  const auto chatsOfA1x = db_->nodeChatMessagesForNode(testing::kMapId, "a1x");

  CommandStack stack;
  auto command = std::make_shared<DeleteNodeCommand>(db_, stored("a"), before);
  // descendants() comes from the snapshot: a has a1, and a1 has a1x, giving 2.
  EXPECT_EQ(command->descendants().size(), 2u);
  stack.push(command);
  EXPECT_EQ(stack.undoDescription(), "Delete node");
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"b", "root"}));
  EXPECT_TRUE(db_->nodeChatMessagesForNode(testing::kMapId, "a").empty());
  EXPECT_TRUE(db_->nodeChatMessagesForNode(testing::kMapId, "a1x").empty());
  // Only node rows and their chats go; the AI contribution recorded for a1 remains while a1 is
  // deleted.
  EXPECT_TRUE(db_->nodeHasAiContributions("a1"));  // contributions stay

  stack.undo();
  // Ids, contents, styles, positions and modification times as they were.
  std::vector<MindMapNode> after = sheetNodes();
  for (const MindMapNode& node : before) {
    auto it = std::find_if(after.begin(), after.end(),
                           [&](const MindMapNode& n) { return n.id == node.id; });
    ASSERT_NE(it, after.end()) << node.id;
    EXPECT_EQ(*it, node) << node.id;
  }
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(db_->nodeChatMessagesForNode(testing::kMapId, "a"), chatsOfA);
  EXPECT_EQ(db_->nodeChatMessagesForNode(testing::kMapId, "a1x"), chatsOfA1x);
  EXPECT_EQ(db_->nodeChatMessagesForNode(testing::kMapId, "b").size(), 1u);

  // A message written between undo and redo survives the next round too.
  db_->insertNodeChatMessage(chat("m4", "a1", "user", 4));
  // Redo deletes a again, this time including m4 on a1, which did not exist at the first delete.
  stack.redo();
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"b", "root"}));
  stack.undo();
  // m4 is back after the second undo, so each execute captures the subtree's chats afresh instead
  // of reusing what it saved the first time.
  EXPECT_EQ(db_->nodeChatMessagesForNode(testing::kMapId, "a1").size(), 1u);
  EXPECT_EQ(db_->nodeChatMessagesForNode(testing::kMapId, "a"), chatsOfA);
}

TEST_F(StructuralCommandTest, UndoingADeletePutsTheNodesBackInTheirPlaceAmongTheirSiblings) {
  const auto storageOrder = [&] {
    std::vector<std::string> ids;
    for (const auto& row : db_->nodesForMap(testing::kMapId)) ids.push_back(row.id);
    return ids;
  };
  const std::vector<std::string> before = storageOrder();
  // This storage order matches the node order in sampleMap.
  ASSERT_EQ(before, (std::vector<std::string>{"root", "a", "b", "a1", "a1x"}));

  // A subtree in the middle of the order.
  CommandStack stack;
  // a's subtree (a, a1, a1x) is split across the order, with b between a and a1; undo and a second
  // round of redo and undo must both restore all five positions exactly.
  stack.push(std::make_shared<DeleteNodeCommand>(db_, stored("a"), sheetNodes()));
  stack.undo();
  EXPECT_EQ(storageOrder(), before);
  stack.redo();
  stack.undo();
  EXPECT_EQ(storageOrder(), before);

  // The last row: one stored meanwhile takes its old key, so it comes back
  // after that row, whole.
  stack.push(std::make_shared<DeleteNodeCommand>(db_, stored("a1x"), sheetNodes()));
  MindMapNode late = newChildNode(stored("root"), "Late");
  // Written directly, not through the stack, so the following undo still reverses the a1x delete.
  db_->upsertNode(nodeRow(late, late.modifiedAt, EmbeddingWrite::keep));
  stack.undo();
  EXPECT_EQ(storageOrder(), (std::vector<std::string>{"root", "a", "b", "a1", late.id, "a1x"}));
  EXPECT_EQ(stored("a1x").text, "Alpha one x");
}

TEST_F(StructuralCommandTest, DeleteThatFailsHalfWayLeavesTheSubtreeAndItsChats) {
  db_->insertNodeChatMessage(chat("m1", "a", "user", 1));
  // The command and its snapshot are created before the trigger exists; only the push runs into
  // it.
  auto command = std::make_shared<DeleteNodeCommand>(db_, stored("a"), sheetNodes());
  // The last row of the subtree refuses to go.
  db_->connection().exec(
      "CREATE TRIGGER refuse BEFORE DELETE ON nodes WHEN old.id = 'a1x' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  CommandStack stack;
  // The trigger aborts the delete, and push passes the exception on.
  EXPECT_ANY_THROW(stack.push(command));
  // A command that throws during push is not recorded, so there is nothing to undo.
  EXPECT_FALSE(stack.canUndo());
  // The rows of the subtree that went before the refusal are back as well, along with a's chat
  // message, so the delete and the chat removal succeed or fail together.
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"a", "a1", "a1x", "b", "root"}));
  EXPECT_EQ(db_->nodeChatMessagesForNode(testing::kMapId, "a").size(), 1u);
}

TEST_F(StructuralCommandTest, MoveSubtreePinsEntriesAndUndoRestoresOldPositions) {
  MindMapNode a = stored("a");
  MindMapNode b = stored("b");
  // of() records the node's current position as the old one: a had 250.5, and b had none, so its
  // oldX is nullopt.
  std::vector<MovedNodeEntry> entries{MovedNodeEntry::of(a, 300, -120),
                                      MovedNodeEntry::of(b, -80.25, 64)};
  EXPECT_EQ(entries[0].oldX, 250.5);
  EXPECT_EQ(entries[1].oldX, std::nullopt);
  CommandStack stack;
  stack.push(std::make_shared<MoveNodeSubtreeCommand>(db_, entries));
  EXPECT_EQ(stack.undoDescription(), "Move node");
  EXPECT_EQ(stored("a").positionX, 300);
  EXPECT_EQ(stored("a").positionY, -120);
  EXPECT_EQ(stored("b").positionX, -80.25);
  EXPECT_EQ(stored("b").positionY, 64);
  stack.undo();
  // Undo writes the old positions back and stamps the rows now; writtenNow checks that stamp and
  // then compares every other field with the original.
  EXPECT_EQ(writtenNow("a", a), a);
  EXPECT_EQ(writtenNow("b", b), b);
  stack.redo();
  EXPECT_EQ(stored("b").positionX, -80.25);
}

TEST_F(StructuralCommandTest, ReparentClearsTheMovedPositionsAndUndoRestoresEverything) {
  std::vector<MindMapNode> moved{stored("a"), stored("a1"), stored("a1x")};
  const std::vector<MindMapNode> before = moved;
  CommandStack stack;
  // The whole subtree is passed as moved, but only its top node a changes parent; a1 stays under
  // a, and every moved node loses its manual position.
  stack.push(std::make_shared<ReparentNodeCommand>(db_, "b", moved));
  EXPECT_EQ(stack.undoDescription(), "Reparent node");
  MindMapNode a = stored("a");
  EXPECT_EQ(a.parentId, "b");
  EXPECT_EQ(a.positionX, std::nullopt);
  EXPECT_EQ(a.positionSide, PositionSide::topOrLeft);  // the side is kept
  EXPECT_EQ(stored("a1").parentId, "a");
  EXPECT_EQ(stored("a1").positionX, std::nullopt);
  EXPECT_EQ(stored("a1").positionY, std::nullopt);
  stack.undo();
  // Every field returns after undo, including a1's position (10, 20), and only the modification
  // time is new.
  for (const MindMapNode& node : before) EXPECT_EQ(writtenNow(node.id, node), node);
  stack.redo();
  EXPECT_EQ(stored("a").parentId, "b");
}

TEST_F(StructuralCommandTest, AutoAlignSpreadsOneSidedRootChildrenAndClearsPositions) {
  // Four root children, all on the right, two with manual positions.
  for (const char* id : {"c", "d"}) {
    // Two extra root children with manual positions. Adding a's side change below, the source
    // comment says all four root children start on the right.
    MindMapNode node = testing::plainNode(id, testing::kRootId, id);
    node.positionX = 1;
    node.positionY = 2;
    db_->upsertNode(storage::AppDatabase::nodeToCompanion(node));
  }
  MindMapNode a = stored("a");
  a.positionSide = PositionSide::bottomOrRight;
  db_->upsertNode(storage::AppDatabase::nodeToCompanion(a));
  const std::vector<MindMapNode> before = sheetNodes();

  CommandStack stack;
  // Given the snapshot and the root id, the command realigns the whole sheet from that root.
  stack.push(std::make_shared<RealignLayoutCommand>(db_, before, testing::kRootId));
  EXPECT_EQ(stack.undoDescription(), "Auto-align layout");
  std::vector<PositionSide> sides;
  for (const MindMapNode& node : sheetNodes()) {
    EXPECT_EQ(node.positionX, std::nullopt) << node.id;
    EXPECT_EQ(node.positionY, std::nullopt) << node.id;
    if (node.parentId == testing::kRootId) sides.push_back(node.positionSide);
  }
  // Root children come in sheet order a, b, c, d. Here a and b keep bottomOrRight and c and d move
  // to topOrLeft, which the check after redo confirms for c.
  EXPECT_EQ(sides,
            (std::vector<PositionSide>{PositionSide::bottomOrRight, PositionSide::bottomOrRight,
                                       PositionSide::topOrLeft, PositionSide::topOrLeft}));
  stack.undo();
  for (const MindMapNode& node : before) EXPECT_EQ(writtenNow(node.id, node), node);
  stack.redo();
  EXPECT_EQ(stored("c").positionSide, PositionSide::topOrLeft);
  EXPECT_EQ(stored("c").positionX, std::nullopt);
}

TEST_F(StructuralCommandTest, RealignChildrenFreesTheSubtreeButNotTheNode) {
  const std::vector<MindMapNode> before = sheetNodes();
  CommandStack stack;
  // Only nodes under a are realigned; a keeps its manual position, and its descendants a1 and a1x
  // lose theirs.
  stack.push(std::make_shared<RealignChildrenCommand>(db_, stored("a"), before));
  EXPECT_EQ(stack.undoDescription(), "Realign children");
  EXPECT_EQ(stored("a").positionX, 250.5);
  EXPECT_EQ(stored("a1").positionX, std::nullopt);
  EXPECT_EQ(stored("a1").positionY, std::nullopt);
  stack.undo();
  for (const MindMapNode& node : before) {
    // Only the realigned descendants are compared, since they are the only rows undo writes.
    if (node.id == "a1" || node.id == "a1x") {
      EXPECT_EQ(writtenNow(node.id, node), node);
    }
  }
  EXPECT_EQ(stored("a1").positionX, 10);
  stack.redo();
  EXPECT_EQ(stored("a1").positionX, std::nullopt);
}

TEST_F(StructuralCommandTest, RealignChildrenOfALeafWritesNothingButIsAnUndoStep) {
  CommandStack stack;
  std::vector<std::string> statements = traceDuring([&] {
    // stored("b") and sheetNodes() run inside the traced action, so their reads show up in the
    // list; b has no children, so the command has nothing to write.
    stack.push(std::make_shared<RealignChildrenCommand>(db_, stored("b"), sheetNodes()));
  });
  // Only the reads of the test helpers ran, no write.
  for (const std::string& sql : statements) {
    EXPECT_EQ(sql.find("INSERT"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("UPDATE"), std::string::npos) << sql;
  }
  // Although nothing was written, the empty realign is still recorded as an undo step.
  EXPECT_TRUE(stack.canUndo());
  statements = traceDuring([&] { stack.undo(); });
  // Undoing it runs no statement at all, not even a read.
  EXPECT_TRUE(statements.empty());
}

TEST(CollectDescendantsTest, WalksEveryTypeAndSurvivesCycles) {
  // f is made floating below, yet is still found under a; x and y are each other's parents, which
  // forms a cycle.
  std::vector<MindMapNode> nodes{testing::plainNode("root", std::nullopt, "r"),
                                 testing::plainNode("a", "root", "a"),
                                 testing::plainNode("f", "a", "f"),
                                 testing::plainNode("f1", "f", "f1"),
                                 testing::plainNode("b", "root", "b"),
                                 testing::plainNode("x", "y", "x"),
                                 testing::plainNode("y", "x", "y")};
  nodes[2].nodeType = models::NodeType::floating;
  std::vector<std::string> ids;
  for (const auto& n : collectDescendants("a", nodes)) ids.push_back(n.id);
  // Only descendants are returned, never the starting node, and the walk continues through the
  // floating f to f1.
  EXPECT_EQ(ids, (std::vector<std::string>{"f", "f1"}));
  ids.clear();
  for (const auto& n : collectDescendants("x", nodes)) ids.push_back(n.id);
  // The walk from x reaches y, sees x again as y's child, and stops; x is not listed and y is
  // listed only once.
  EXPECT_EQ(ids, std::vector<std::string>{"y"});
  EXPECT_TRUE(collectDescendants("b", nodes).empty());
}

TEST(NewChildNodeTest, TakesTheParentsPlaceAndDefaults) {
  MindMapNode parent = testing::plainNode("p", "root", "Parent");
  parent.positionSide = PositionSide::topOrLeft;
  parent.collapsed = true;
  const util::DateTime before = util::DateTime::now();
  // The child takes the parent's map and sheet ids, but not its side (topOrLeft) or collapsed
  // flag; it gets bottomOrRight and starts expanded.
  MindMapNode child = newChildNode(parent, "");
  EXPECT_EQ(child.text, "New node");
  EXPECT_EQ(child.parentId, "p");
  EXPECT_EQ(child.mapId, testing::kMapId);
  EXPECT_EQ(child.sheetId, testing::kSheetId);
  EXPECT_EQ(child.positionSide, PositionSide::bottomOrRight);
  EXPECT_EQ(child.nodeType, models::NodeType::normal);
  EXPECT_FALSE(child.collapsed);
  EXPECT_EQ(child.style, models::NodeStyle{});
  EXPECT_FALSE(child.positionX.has_value());
  EXPECT_GE(child.createdAt, before);
  EXPECT_EQ(child.modifiedAt, child.createdAt);
  // A 36-character id, different on every call.
  EXPECT_EQ(child.id.size(), 36u);
  EXPECT_NE(newChildNode(parent, "").id, child.id);
  // Non-empty text is kept as typed, with its leading and trailing spaces; only empty text is
  // replaced by "New node".
  EXPECT_EQ(newChildNode(parent, "  Typed ").text, "  Typed ");
}

}  // namespace
}  // namespace peltrix::editor
