/*
 * Implements undoable editor commands that add, delete, move, reparent and realign mind-map nodes
 * by writing node rows through the shared database handle. Each command keeps the snapshots it
 * needs for both directions, so execute and undo can alternate any number of times. Every execute
 * and undo first clears lastWrite_ and sets it only once the write has finished, recording either
 * the rows written or the ids removed. Add and delete run inside one storage transaction because
 * they also move node chat rows, which the command holds in chats_ between calls. The
 * position-only commands go through writeNodeRows and keep existing embeddings.
 */
#include "features/editor/structural_commands.h"

#include <stdexcept>

#include "core/storage/database.h"
#include "core/storage/sqlite.h"
#include "features/editor/node_rows.h"
#include "features/map_view/layout/tree_layout.h"

namespace peltrix::editor {

using models::MindMapNode;

namespace {

// Every constructor calls this, so an empty handle fails at construction rather than at the first
// execute or undo.
void requireDatabase(const DatabaseHandle& database) {
  if (!database) throw std::invalid_argument("editor command without a database");
}

// Takes the nodes by value and returns the altered copy, so the caller's snapshot keeps its stored
// positions for undo; a node with no position is left to the automatic layout.
std::vector<MindMapNode> withoutPositions(std::vector<MindMapNode> nodes) {
  for (MindMapNode& node : nodes) {
    node.positionX.reset();
    node.positionY.reset();
  }
  return nodes;
}

// Chat rows of the given nodes, read right before the rows go, so that undo
// also brings back messages written after the command was built.
std::vector<storage::DbNodeChatMessage> chatsOf(storage::AppDatabase& database,
                                                std::span<const MindMapNode> nodes) {
  // Messages are appended node by node in the order of nodes, so restoreChats later reinserts them
  // in that same order.
  std::vector<storage::DbNodeChatMessage> chats;
  for (const MindMapNode& node : nodes) {
    auto rows = database.nodeChatMessagesForNode(node.mapId, node.id);
    chats.insert(chats.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
  }
  return chats;
}

// Each saved row becomes an insert companion; an empty list writes nothing.
void restoreChats(storage::AppDatabase& database,
                  const std::vector<storage::DbNodeChatMessage>& chats) {
  for (const storage::DbNodeChatMessage& chat : chats) {
    database.insertNodeChatMessage(storage::NodeChatMessagesCompanion::fromRow(chat));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

AddChildNodeCommand::AddChildNodeCommand(DatabaseHandle database, MindMapNode node)
    : database_(std::move(database)), node_(std::move(node)) {
  requireDatabase(database_);
}

void AddChildNodeCommand::execute() {
  // A new leaf carries its identity, text, side, type, times and style only.
  MindMapNode leaf = node_;
  leaf.noteHtml.reset();
  leaf.detailHtml.reset();
  leaf.imageRef.reset();
  leaf.link.reset();
  leaf.edgeStyle.reset();
  leaf.cloud.reset();
  leaf.localisedStyleRef.reset();
  leaf.positionX.reset();
  leaf.positionY.reset();
  leaf.collapsed = false;
  leaf.icons.clear();
  leaf.tags.clear();
  leaf.attributes.clear();
  leaf.summaryOf.clear();

  // Cleared before writing so that, should the write throw, lastWrite() reports nothing instead of
  // the previous call's result.
  lastWrite_.reset();
  // The leaf's own modifiedAt is stored, and EmbeddingWrite::clear is used here while every other
  // write in this file keeps embeddings.
  storage::NodesCompanion row = nodeRow(leaf, leaf.modifiedAt, EmbeddingWrite::clear);
  storage::Transaction transaction(database_->connection());
  database_->upsertNode(row);
  // chats_ is empty on the first execute; after an undo it holds the messages that undo removed,
  // and they return in the same transaction as the row.
  restoreChats(*database_, chats_);
  transaction.commit();
  // Cleared only after the commit, so a redo that fails still holds the chats for the next
  // attempt.
  chats_.clear();
  lastWrite_ = NodeRowWrite{{std::move(row)}, {}};
}

void AddChildNodeCommand::undo() {
  lastWrite_.reset();
  storage::Transaction transaction(database_->connection());
  // Read inside the transaction and before the delete, since the chat rows go with the node row.
  auto chats = chatsOf(*database_, std::span<const MindMapNode>(&node_, 1));
  database_->deleteNode(node_.id);
  transaction.commit();
  chats_ = std::move(chats);
  lastWrite_ = NodeRowWrite{{}, {node_.id}};
}

// ---------------------------------------------------------------------------

DeleteNodeCommand::DeleteNodeCommand(DatabaseHandle database, MindMapNode node,
                                     const std::vector<MindMapNode>& sheetNodes)
    : database_(std::move(database)),
      node_(std::move(node)),
      descendants_(collectDescendants(node_.id, sheetNodes)) {
  // descendants_ was computed once from sheetNodes using node_, which is declared before it and so
  // already initialised; nodes added under the node later are not part of this command.
  requireDatabase(database_);
}

void DeleteNodeCommand::execute() {
  lastWrite_.reset();
  storage::Transaction transaction(database_->connection());
  // All chats, the node's first and then its descendants', are read before any row is deleted.
  auto chats = chatsOf(*database_, std::span<const MindMapNode>(&node_, 1));
  auto below = chatsOf(*database_, descendants_);
  chats.insert(chats.end(), std::make_move_iterator(below.begin()),
               std::make_move_iterator(below.end()));
  std::vector<std::pair<std::string, std::int64_t>> orderKeys;
  // Each order key is read just before its row is deleted; a row without a key gets no entry, and
  // undo restores no order for it.
  const auto remove = [&](const std::string& id) {
    if (auto key = database_->nodeOrderKey(id)) orderKeys.emplace_back(id, *key);
    database_->deleteNode(id);
  };
  remove(node_.id);
  for (const MindMapNode& descendant : descendants_) remove(descendant.id);
  transaction.commit();
  // The saved chats and keys replace the members only after the commit has succeeded.
  chats_ = std::move(chats);
  orderKeys_ = std::move(orderKeys);
  NodeRowWrite written;
  written.removed.push_back(node_.id);
  for (const MindMapNode& descendant : descendants_) written.removed.push_back(descendant.id);
  lastWrite_ = std::move(written);
}

void DeleteNodeCommand::undo() {
  lastWrite_.reset();
  std::vector<storage::NodesCompanion> rows;
  rows.reserve(descendants_.size() + 1);
  // Rows keep their recorded modifiedAt and existing embeddings; the deleted node comes first,
  // then its descendants in collected order.
  rows.push_back(nodeRow(node_, node_.modifiedAt, EmbeddingWrite::keep));
  for (const MindMapNode& descendant : descendants_) {
    rows.push_back(nodeRow(descendant, descendant.modifiedAt, EmbeddingWrite::keep));
  }
  storage::Transaction transaction(database_->connection());
  database_->upsertNodes(rows);
  // Back to their places among their siblings.
  for (const auto& [id, key] : orderKeys_) database_->restoreNodeOrderKey(id, key);
  // After the node rows: each chat row refers to its node.
  restoreChats(*database_, chats_);
  transaction.commit();
  lastWrite_ = NodeRowWrite{std::move(rows), {}};
}

// ---------------------------------------------------------------------------

MovedNodeEntry MovedNodeEntry::of(MindMapNode node, double newX, double newY) {
  MovedNodeEntry entry;
  // Read before the move below, which takes node's contents into the entry.
  entry.oldX = node.positionX;
  entry.oldY = node.positionY;
  entry.node = std::move(node);
  entry.newX = newX;
  entry.newY = newY;
  return entry;
}

MoveNodeSubtreeCommand::MoveNodeSubtreeCommand(DatabaseHandle database,
                                               std::vector<MovedNodeEntry> entries)
    : database_(std::move(database)), entries_(std::move(entries)) {
  requireDatabase(database_);
}

void MoveNodeSubtreeCommand::execute() {
  // Every field but the position is written from the snapshot taken at construction; undo differs
  // only in using oldX and oldY, which may be empty and so unpin the node.
  std::vector<MindMapNode> nodes;
  nodes.reserve(entries_.size());
  for (const MovedNodeEntry& entry : entries_) {
    MindMapNode node = entry.node;
    node.positionX = entry.newX;
    node.positionY = entry.newY;
    nodes.push_back(std::move(node));
  }
  lastWrite_.reset();
  lastWrite_ = NodeRowWrite{writeNodeRows(*database_, nodes, EmbeddingWrite::keep), {}};
}

void MoveNodeSubtreeCommand::undo() {
  std::vector<MindMapNode> nodes;
  nodes.reserve(entries_.size());
  for (const MovedNodeEntry& entry : entries_) {
    MindMapNode node = entry.node;
    node.positionX = entry.oldX;
    node.positionY = entry.oldY;
    nodes.push_back(std::move(node));
  }
  lastWrite_.reset();
  lastWrite_ = NodeRowWrite{writeNodeRows(*database_, nodes, EmbeddingWrite::keep), {}};
}

// ---------------------------------------------------------------------------

ReparentNodeCommand::ReparentNodeCommand(DatabaseHandle database, std::string newParentId,
                                         std::vector<MindMapNode> movedNodes)
    : database_(std::move(database)),
      newParentId_(std::move(newParentId)),
      movedNodes_(std::move(movedNodes)) {
  requireDatabase(database_);
  // An empty list would leave no node to attach, so it is refused here; the old parent is taken
  // from the first node, since only that node changes parent.
  if (movedNodes_.empty()) throw std::invalid_argument("ReparentNodeCommand: nothing to move");
  oldParentId_ = movedNodes_.front().parentId;
  for (const MindMapNode& node : movedNodes_) {
    // try_emplace keeps the first position for an id that appears twice, and the map lets undo
    // look positions up by id.
    oldPositions_.try_emplace(node.id, node.positionX, node.positionY);
  }
}

void ReparentNodeCommand::execute() {
  std::vector<MindMapNode> nodes = withoutPositions(movedNodes_);
  // Only the dragged node's parent changes; descendants keep their links, and every moved node
  // loses its pinned position. Example: moving A with child B under C writes A with parent C and
  // no position, and B with parent A and no position.
  nodes.front().parentId = newParentId_;
  lastWrite_.reset();
  lastWrite_ = NodeRowWrite{writeNodeRows(*database_, nodes, EmbeddingWrite::keep), {}};
}

void ReparentNodeCommand::undo() {
  std::vector<MindMapNode> nodes = movedNodes_;
  for (MindMapNode& node : nodes) {
    // Every id was inserted by the constructor, so at() finds it.
    const auto& [x, y] = oldPositions_.at(node.id);
    node.positionX = x;
    node.positionY = y;
  }
  nodes.front().parentId = oldParentId_;
  lastWrite_.reset();
  lastWrite_ = NodeRowWrite{writeNodeRows(*database_, nodes, EmbeddingWrite::keep), {}};
}

// ---------------------------------------------------------------------------

RealignLayoutCommand::RealignLayoutCommand(DatabaseHandle database, std::vector<MindMapNode> nodes,
                                           std::optional<std::string> rootNodeId)
    : database_(std::move(database)), nodes_(std::move(nodes)), rootNodeId_(std::move(rootNodeId)) {
  requireDatabase(database_);
}

void RealignLayoutCommand::execute() {
  lastWrite_.reset();
  // The rebalanced nodes are written with every position cleared.
  lastWrite_ = NodeRowWrite{
      writeNodeRows(*database_,
                    withoutPositions(layout::TreeLayout::balanceRootChildren(nodes_, rootNodeId_)),
                    EmbeddingWrite::keep),
      {}};
}

void RealignLayoutCommand::undo() {
  lastWrite_.reset();
  lastWrite_ = NodeRowWrite{writeNodeRows(*database_, nodes_, EmbeddingWrite::keep), {}};
}

// ---------------------------------------------------------------------------

RealignChildrenCommand::RealignChildrenCommand(DatabaseHandle database, const MindMapNode& node,
                                               const std::vector<MindMapNode>& sheetNodes)
    : database_(std::move(database)), descendants_(collectDescendants(node.id, sheetNodes)) {
  requireDatabase(database_);
}

void RealignChildrenCommand::execute() {
  // On a leaf descendants_ is empty, and the command reports an engaged but empty write rather
  // than none, in execute and undo alike.
  lastWrite_ = NodeRowWrite{};
  if (descendants_.empty()) return;
  lastWrite_.reset();
  // The node itself is not among descendants_, so its own position stays as stored.
  lastWrite_ = NodeRowWrite{
      writeNodeRows(*database_, withoutPositions(descendants_), EmbeddingWrite::keep), {}};
}

void RealignChildrenCommand::undo() {
  lastWrite_ = NodeRowWrite{};
  if (descendants_.empty()) return;
  lastWrite_.reset();
  // Writes back the descendants as captured at construction, positions included.
  lastWrite_ = NodeRowWrite{writeNodeRows(*database_, descendants_, EmbeddingWrite::keep), {}};
}

}  // namespace peltrix::editor
