/*
 * Turns an AI reply's list of map edits into editor commands, then bundles them into one undoable
 * batch that also records AI contribution rows. buildCommands walks the edits in order against a
 * NodeIndex of the sheet's nodes, so each edit sees the nodes as earlier edits of the same reply
 * left them. Added children can be addressed by temp id, renamed or appended nodes carry their new
 * content, and deleted subtrees become unreachable. applyMapEdits pushes the result onto the
 * command stack as a MapEditBatchCommand, whose execute and undo run the node commands and the
 * contribution inserts or deletes inside one database transaction.
 */
#include "features/ai_chat/map_edit_applier.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/storage/database.h"
#include "core/storage/sqlite.h"
#include "core/util/date_time.h"
#include "core/util/text.h"
#include "core/util/uuid.h"
#include "features/ai_chat/node_ai_context_formatter.h"
#include "features/editor/content_commands.h"
#include "features/editor/structural_commands.h"

namespace peltrix::ai {

using models::MindMapNode;

namespace {

// Measured in UTF-16 units; longer content is cut to this length and ends with "…".
constexpr std::size_t kPreviewLength = 100;

// The nodes an apply can reach, each in one slot that holds its value as the
// commands built so far leave it. Keys (full id, short id, temp id) point at
// slots, so an update made through one name is seen through every other.
class NodeIndex {
 public:
  // Each node is keyed by its full id and its short id; when two nodes share a key, the later slot
  // wins.
  NodeIndex(std::vector<MindMapNode> sheetNodes) : nodes_(std::move(sheetNodes)) {
    deleted_.assign(nodes_.size(), false);
    keys_.reserve(nodes_.size() * 2);
    for (std::size_t slot = 0; slot < nodes_.size(); ++slot) {
      const MindMapNode& node = nodes_[slot];
      keys_[node.id] = slot;
      keys_[shortNodeId(node.id)] = slot;
      // Children are grouped by their parent's id string; descendants looks them up through that
      // string.
      if (node.parentId) children_[*node.parentId].push_back(slot);
    }
  }

  // The live slot under `key`; none for a missing or empty key, an unknown
  // one, or a node an earlier edit deleted.
  std::optional<std::size_t> find(const std::optional<std::string>& key) const {
    if (!key || key->empty()) return std::nullopt;
    auto it = keys_.find(*key);
    // Keys of a deleted node remain in the map, so the deleted flag is what makes them fail.
    if (it == keys_.end() || deleted_[it->second]) return std::nullopt;
    return it->second;
  }

  bool live(std::size_t slot) const { return !deleted_[slot]; }
  const MindMapNode& at(std::size_t slot) const { return nodes_[slot]; }
  void update(std::size_t slot, MindMapNode node) { nodes_[slot] = std::move(node); }

  // A new node gets the next slot. A temp id that repeats an earlier one now points at the newest
  // node.
  std::size_t add(MindMapNode node, const std::optional<std::string>& tempId) {
    const std::size_t slot = nodes_.size();
    keys_[node.id] = slot;
    keys_[shortNodeId(node.id)] = slot;
    if (tempId && !tempId->empty()) keys_[*tempId] = slot;
    if (node.parentId) children_[*node.parentId].push_back(slot);
    nodes_.push_back(std::move(node));
    deleted_.push_back(false);
    return slot;
  }

  // The live nodes below `slot`, as they are now.
  std::vector<std::size_t> descendants(std::size_t slot) const {
    // Iterative depth-first walk; each node is added to the result when its parent is visited, so
    // parents always come before their children. Deleted children are skipped together with
    // everything below them, and seen stops a parent cycle from looping forever.
    std::vector<std::size_t> found;
    std::unordered_set<std::size_t> seen{slot};
    std::vector<std::size_t> stack{slot};
    while (!stack.empty()) {
      const std::size_t current = stack.back();
      stack.pop_back();
      auto kids = children_.find(nodes_[current].id);
      if (kids == children_.end()) continue;
      for (std::size_t child : kids->second) {
        if (deleted_[child] || !seen.insert(child).second) continue;
        found.push_back(child);
        stack.push_back(child);
      }
    }
    return found;
  }

  void markDeleted(std::size_t slot) { deleted_[slot] = true; }

 private:
  std::vector<MindMapNode> nodes_;
  std::vector<bool> deleted_;
  std::unordered_map<std::string, std::size_t> keys_;
  std::unordered_map<std::string, std::vector<std::size_t>> children_;
};

// Each row gets a fresh UUID, so the batch can later delete exactly the rows it inserted.
storage::DbAiContribution contribution(const models::MindMap& map, const std::string& nodeId,
                                       const char* type, const std::string& modelName,
                                       const util::DateTime& addedAt, const std::string& content) {
  storage::DbAiContribution row;
  row.id = util::uuidV4();
  row.nodeId = nodeId;
  row.mapId = map.id;
  row.contributionType = type;
  row.modelName = modelName;
  row.addedAt = addedAt;
  row.contentPreview = contributionPreview(content);
  return row;
}

// Example: 1 gives "1 change" and 3 gives "3 changes".
std::string changes(std::size_t count) {
  return std::to_string(count) + " change" + (count == 1 ? "" : "s");
}

}  // namespace

std::string contributionPreview(const std::string& content) {
  // Example: content of exactly 100 UTF-16 units is returned unchanged, while 101 units give the
  // first 100 plus "…".
  if (util::utf16Length(content) <= kPreviewLength) return content;
  return util::utf16Substring(content, 0, kPreviewLength) + "…";
}

std::string mapExtendDescription(const std::string& mapName, std::size_t count) {
  return "Extend map \"" + mapName + "\" with AI (" + changes(count) + ")";
}

std::string nodeExtendDescription(const std::string& nodeText, std::size_t count) {
  return "Extend \"" + nodeText + "\" with AI (" + changes(count) + ")";
}

MapEditApplyResult MapEditApplier::buildCommands(const editor::DatabaseHandle& database,
                                                 const std::vector<MapEdit>& edits,
                                                 const models::MindMap& map,
                                                 const std::string& modelName,
                                                 const std::string& sheetId,
                                                 const std::optional<std::string>& fallbackNodeId) {
  // One timestamp serves every created node and contribution row of this apply.
  const util::DateTime now = util::DateTime::now();
  NodeIndex index(map.nodesForSheet(sheetId));
  std::optional<std::string> rootId;
  // If no sheet matches, rootId stays empty and no node is protected from deletion.
  for (const auto& sheet : map.sheets) {
    if (sheet.id == sheetId) rootId = sheet.rootNodeId;
  }

  // The fallback id is tried as a full id first and then as a short id.
  std::optional<std::size_t> fallback = index.find(fallbackNodeId);
  if (!fallback && fallbackNodeId) fallback = index.find(shortNodeId(*fallbackNodeId));
  // The fallback stops counting once an earlier edit deleted it.
  auto withFallback = [&](std::optional<std::size_t> slot) {
    if (!slot && fallback && index.live(*fallback)) slot = fallback;
    return slot;
  };

  MapEditApplyResult result;
  auto contribute = [&](const std::string& nodeId, const char* type, const std::string& content) {
    result.contributions.push_back(contribution(map, nodeId, type, modelName, now, content));
    result.touchedNodeIds.insert(nodeId);
  };

  for (const MapEdit& edit : edits) {
    // Every action except delete and setLink needs text; an edit without it is skipped.
    const bool needsText =
        edit.action != MapEditAction::deleteNode && edit.action != MapEditAction::setLink;
    const std::optional<std::string>& reference =
        edit.action == MapEditAction::addChild ? edit.parentId : edit.nodeId;
    // A missing reference names nothing, not the fallback node.
    if (!reference || reference->empty() || (needsText && !edit.text)) continue;

    switch (edit.action) {
      case MapEditAction::addChild: {
        std::optional<std::size_t> parent = withFallback(index.find(edit.parentId));
        if (!parent) break;
        // The parent's real id is taken from the index, so a parent addressed by temp id or short
        // id is stored under its full id.
        MindMapNode node = MindMapNode::create(map.id, sheetId, index.at(*parent).id, *edit.text);
        node.collapsed = false;
        node.positionSide = models::PositionSide::bottomOrRight;
        node.nodeType = models::NodeType::normal;
        node.createdAt = now;
        node.modifiedAt = now;
        result.commands.push_back(std::make_shared<editor::AddChildNodeCommand>(database, node));
        contribute(node.id, kContributionChildNode, *edit.text);
        // The node is indexed after its command is built, so later edits can reach it by id, short
        // id or temp id.
        index.add(std::move(node), edit.tempId);
        break;
      }
      case MapEditAction::renameNode: {
        std::optional<std::size_t> slot = index.find(edit.nodeId);
        if (!slot) break;
        auto command =
            std::make_shared<editor::RenameNodeCommand>(database, index.at(*slot), *edit.text);
        // The index takes the renamed node, so later commands start from the new text. A rename
        // records no contribution row.
        index.update(*slot, command->nodeAfter());
        result.commands.push_back(std::move(command));
        break;
      }
      case MapEditAction::deleteNode: {
        std::optional<std::size_t> slot = index.find(edit.nodeId);
        // Deleting the root would leave the sheet without a tree.
        if (!slot || index.at(*slot).id == rootId) break;
        // The deleted node comes first, followed by its live descendants, each parent before its
        // children.
        std::vector<MindMapNode> subtree{index.at(*slot)};
        const std::vector<std::size_t> below = index.descendants(*slot);
        for (std::size_t child : below) subtree.push_back(index.at(child));
        result.commands.push_back(
            std::make_shared<editor::DeleteNodeCommand>(database, index.at(*slot), subtree));
        // Later edits of the reply must not write these rows back.
        index.markDeleted(*slot);
        for (std::size_t child : below) index.markDeleted(child);
        break;
      }
      case MapEditAction::appendDetail:
      case MapEditAction::appendNote: {
        std::optional<std::size_t> slot = withFallback(index.find(edit.nodeId));
        if (!slot) break;
        std::shared_ptr<editor::NodeContentCommand> command;
        if (edit.action == MapEditAction::appendDetail) {
          command =
              std::make_shared<editor::AppendDetailCommand>(database, index.at(*slot), *edit.text);
        } else {
          command =
              std::make_shared<editor::AppendNoteCommand>(database, index.at(*slot), *edit.text);
        }
        // Storing nodeAfter means a second append to the same node builds on the first.
        index.update(*slot, command->nodeAfter());
        contribute(
            command->nodeId(),
            edit.action == MapEditAction::appendDetail ? kContributionDetail : kContributionNote,
            *edit.text);
        result.commands.push_back(std::move(command));
        break;
      }
      case MapEditAction::setLink: {
        std::optional<std::size_t> slot = withFallback(index.find(edit.nodeId));
        if (!slot) break;
        auto command =
            std::make_shared<editor::SetLinkCommand>(database, index.at(*slot), edit.url);
        index.update(*slot, command->nodeAfter());
        // A missing URL goes to the command as none, and its contribution preview is empty.
        contribute(command->nodeId(), kContributionLink, edit.url.value_or(""));
        result.commands.push_back(std::move(command));
        break;
      }
    }
  }
  return result;
}

MapEditBatchCommand::MapEditBatchCommand(editor::DatabaseHandle database,
                                         std::vector<editor::CommandPtr> commands,
                                         std::vector<storage::DbAiContribution> contributions,
                                         std::string description)
    : editor::BatchCommand(std::move(commands), std::move(description)),
      database_(std::move(database)),
      contributions_(std::move(contributions)) {
  // Rejecting a null handle here lets execute and undo dereference database_ without checks.
  if (!database_) throw std::invalid_argument("MapEditBatchCommand without a database");
}

void MapEditBatchCommand::execute() {
  // The commit comes only after every node command and every contribution insert has run, so a
  // throw in any of them skips the commit.
  storage::Transaction transaction(database_->connection());
  editor::BatchCommand::execute();
  for (const storage::DbAiContribution& row : contributions_) {
    database_->insertAiContribution(storage::AiContributionsCompanion::fromRow(row));
  }
  transaction.commit();
}

// Undo reverses the order of execute: the contribution rows are deleted first, then the node
// commands are undone, all in one transaction.
void MapEditBatchCommand::undo() {
  std::vector<std::string> ids;
  ids.reserve(contributions_.size());
  for (const storage::DbAiContribution& row : contributions_) ids.push_back(row.id);
  storage::Transaction transaction(database_->connection());
  database_->deleteAiContributions(ids);
  editor::BatchCommand::undo();
  transaction.commit();
}

MapEditApplyOutcome applyMapEdits(editor::CommandStack& stack,
                                  const editor::DatabaseHandle& database,
                                  const std::vector<MapEdit>& edits, const models::MindMap& map,
                                  const std::string& modelName, const std::string& sheetId,
                                  const std::optional<models::MindMapNode>& extendedNode) {
  MapEditApplyOutcome outcome;
  // No edits leaves the outcome not applied and without a message.
  if (edits.empty()) return outcome;
  const std::optional<std::string> fallback =
      extendedNode ? std::optional<std::string>(extendedNode->id) : std::nullopt;
  MapEditApplyResult built =
      MapEditApplier::buildCommands(database, edits, map, modelName, sheetId, fallback);
  // Every edit was skipped or failed to resolve, so nothing is pushed and the user gets the
  // no-match message.
  if (built.commands.empty()) {
    outcome.message = kNoMatchingNodesMessage;
    return outcome;
  }

  // Counts commands, not edits, so skipped edits are left out, while deletes and renames are
  // counted.
  const std::size_t count = built.commands.size();
  std::string description = extendedNode ? nodeExtendDescription(extendedNode->text, count)
                                         : mapExtendDescription(map.title, count);
  // Collects the ids of added nodes and of commands that are NodeContentCommands; other commands
  // add no id.
  std::set<std::string> pendingNodes;
  for (const editor::CommandPtr& command : built.commands) {
    if (auto* added = dynamic_cast<const editor::AddChildNodeCommand*>(command.get())) {
      pendingNodes.insert(added->node().id);
    } else if (auto* changed = dynamic_cast<const editor::NodeContentCommand*>(command.get())) {
      pendingNodes.insert(changed->nodeId());
    }
  }
  std::set<std::string> contributionIds;
  for (const auto& row : built.contributions) contributionIds.insert(row.id);

  stack.push(std::make_shared<MapEditBatchCommand>(database, std::move(built.commands),
                                                   std::move(built.contributions), description));

  outcome.applied = true;
  outcome.description = std::move(description);
  outcome.changeCount = count;
  outcome.pendingNodeIds = std::move(pendingNodes);
  outcome.pendingContributionIds = std::move(contributionIds);
  outcome.touchedNodeIds = std::move(built.touchedNodeIds);
  return outcome;
}

}  // namespace peltrix::ai
