// Commands that change the shape of a sheet's tree or where its nodes stand:
// adding a child, deleting a subtree, pinning a dragged subtree, attaching it
// to another parent, and returning nodes to the automatic layout.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/models/mindmap_node.h"
#include "core/storage/tables.h"
#include "features/editor/editor_command.h"

namespace peltrix::editor {

// Inserts one new leaf. Undo removes its row; should the node have gathered
// a chat meanwhile, that chat is kept aside and comes back on redo.
class AddChildNodeCommand : public EditorCommand {
 public:
  AddChildNodeCommand(DatabaseHandle database, models::MindMapNode node);
  void execute() override;
  void undo() override;
  std::optional<NodeRowWrite> lastWrite() const override { return lastWrite_; }
  std::string description() const override { return "Add child node"; }
  const models::MindMapNode& node() const { return node_; }

 private:
  DatabaseHandle database_;
  std::optional<NodeRowWrite> lastWrite_;
  models::MindMapNode node_;
  std::vector<storage::DbNodeChatMessage> chats_;
};

// Removes a node and its whole subtree. The node chats of the subtree would
// vanish with the rows (foreign-key cascade), so execute keeps them aside
// and undo writes them back together with the node rows, which return with
// their ids, contents, positions and modification times.
class DeleteNodeCommand : public EditorCommand {
 public:
  // `sheetNodes`: the nodes of the node's sheet, to find its descendants.
  DeleteNodeCommand(DatabaseHandle database, models::MindMapNode node,
                    const std::vector<models::MindMapNode>& sheetNodes);
  void execute() override;
  void undo() override;
  std::optional<NodeRowWrite> lastWrite() const override { return lastWrite_; }
  std::string description() const override { return "Delete node"; }
  const models::MindMapNode& node() const { return node_; }
  const std::vector<models::MindMapNode>& descendants() const { return descendants_; }

 private:
  DatabaseHandle database_;
  std::optional<NodeRowWrite> lastWrite_;
  models::MindMapNode node_;
  std::vector<models::MindMapNode> descendants_;
  std::vector<storage::DbNodeChatMessage> chats_;
  // Where the deleted rows stood in storage order (the order of siblings).
  std::vector<std::pair<std::string, std::int64_t>> orderKeys_;
};

struct MovedNodeEntry {
  models::MindMapNode node;
  double newX = 0;
  double newY = 0;
  // The snapshot's stored position (none: laid out automatically).
  std::optional<double> oldX;
  std::optional<double> oldY;

  // An entry whose old position is the node's stored one.
  static MovedNodeEntry of(models::MindMapNode node, double newX, double newY);
};

// Pins every entry's node at its new position; undo restores the old ones.
class MoveNodeSubtreeCommand : public EditorCommand {
 public:
  MoveNodeSubtreeCommand(DatabaseHandle database, std::vector<MovedNodeEntry> entries);
  void execute() override;
  void undo() override;
  std::optional<NodeRowWrite> lastWrite() const override { return lastWrite_; }
  std::string description() const override { return "Move node"; }
  const std::vector<MovedNodeEntry>& entries() const { return entries_; }

 private:
  DatabaseHandle database_;
  std::optional<NodeRowWrite> lastWrite_;
  std::vector<MovedNodeEntry> entries_;
};

// Attaches the first moved node to a new parent and returns the whole moved
// subtree to the automatic layout; sides are kept. Undo restores the old
// parent and every stored position.
class ReparentNodeCommand : public EditorCommand {
 public:
  // `movedNodes`: the dragged node first, then its descendants.
  ReparentNodeCommand(DatabaseHandle database, std::string newParentId,
                      std::vector<models::MindMapNode> movedNodes);
  void execute() override;
  void undo() override;
  std::optional<NodeRowWrite> lastWrite() const override { return lastWrite_; }
  std::string description() const override { return "Reparent node"; }
  const std::string& newParentId() const { return newParentId_; }
  const std::optional<std::string>& oldParentId() const { return oldParentId_; }
  const std::vector<models::MindMapNode>& movedNodes() const { return movedNodes_; }

 private:
  DatabaseHandle database_;
  std::optional<NodeRowWrite> lastWrite_;
  std::string newParentId_;
  std::vector<models::MindMapNode> movedNodes_;
  std::optional<std::string> oldParentId_;
  std::unordered_map<std::string, std::pair<std::optional<double>, std::optional<double>>>
      oldPositions_;
};

// "Auto-align layout": every node of the sheet back to automatic layout, the
// root's children spread over both sides when they all stand on one.
class RealignLayoutCommand : public EditorCommand {
 public:
  RealignLayoutCommand(DatabaseHandle database, std::vector<models::MindMapNode> nodes,
                       std::optional<std::string> rootNodeId);
  void execute() override;
  void undo() override;
  std::optional<NodeRowWrite> lastWrite() const override { return lastWrite_; }
  std::string description() const override { return "Auto-align layout"; }

 private:
  DatabaseHandle database_;
  std::optional<NodeRowWrite> lastWrite_;
  // Kept as they were before execute; undo writes them back.
  std::vector<models::MindMapNode> nodes_;
  std::optional<std::string> rootNodeId_;
};

// Returns everything below one node to the automatic layout around it; the
// node itself keeps its position. On a leaf it writes nothing.
class RealignChildrenCommand : public EditorCommand {
 public:
  RealignChildrenCommand(DatabaseHandle database, const models::MindMapNode& node,
                         const std::vector<models::MindMapNode>& sheetNodes);
  void execute() override;
  void undo() override;
  std::optional<NodeRowWrite> lastWrite() const override { return lastWrite_; }
  std::string description() const override { return "Realign children"; }
  const std::vector<models::MindMapNode>& descendants() const { return descendants_; }

 private:
  DatabaseHandle database_;
  std::optional<NodeRowWrite> lastWrite_;
  std::vector<models::MindMapNode> descendants_;
};

}  // namespace peltrix::editor
