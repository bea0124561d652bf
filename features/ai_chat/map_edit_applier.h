// Turns the edits read from one AI reply into editor commands and AI
// contribution records, and applies them as one undoable batch: either the
// whole reply is written (and one undo takes all of it back, contribution
// rows included) or nothing changes.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/models/mindmap.h"
#include "core/storage/tables.h"
#include "features/ai_chat/models/map_edit.h"
#include "features/editor/batch_command.h"
#include "features/editor/command_stack.h"
#include "features/editor/editor_command.h"

namespace peltrix::ai {

inline constexpr const char* kNoMatchingNodesMessage = "No matching nodes found — check node IDs";

// contributionType values.
inline constexpr const char* kContributionChildNode = "child_node";
inline constexpr const char* kContributionDetail = "detail";
inline constexpr const char* kContributionNote = "note";
inline constexpr const char* kContributionLink = "link";

struct MapEditApplyResult {
  // In the order of the edits.
  std::vector<editor::CommandPtr> commands;
  // Rows for the AI contributions table, all stamped with one time.
  std::vector<storage::DbAiContribution> contributions;
  // Nodes that received a contribution.
  std::set<std::string> touchedNodeIds;
};

class MapEditApplier {
 public:
  MapEditApplier() = delete;

  // Builds, executes nothing. Edits name nodes of `sheetId` by full id, by
  // short id (first 8 characters) or by the temp id an earlier addChild of
  // the same reply gave; addChild, appendDetail, appendNote and setLink fall
  // back to `fallbackNodeId` when their node is not found. Edits that name
  // nothing, lack what they need, name a node an earlier edit deleted, or
  // would delete the sheet's root produce nothing. Several edits of one node
  // build on each other, so the batch keeps all of them in order.
  static MapEditApplyResult buildCommands(const editor::DatabaseHandle& database,
                                          const std::vector<MapEdit>& edits,
                                          const models::MindMap& map, const std::string& modelName,
                                          const std::string& sheetId,
                                          const std::optional<std::string>& fallbackNodeId = {});
};

// "<first 100 characters>…" for longer content, else the content.
std::string contributionPreview(const std::string& content);

// "Extend map \"<name>\" with AI (N changes)" and "Extend \"<text>\" with AI
// (N changes)" ("1 change" for one).
std::string mapExtendDescription(const std::string& mapName, std::size_t changes);
std::string nodeExtendDescription(const std::string& nodeText, std::size_t changes);

// The batch of one applied reply. Execute writes the member commands and
// inserts the contribution rows in one transaction; undo deletes those rows
// and reverts the members in one transaction. A failure anywhere rolls the
// whole step back, so the database never holds half a reply.
class MapEditBatchCommand : public editor::BatchCommand {
 public:
  MapEditBatchCommand(editor::DatabaseHandle database, std::vector<editor::CommandPtr> commands,
                      std::vector<storage::DbAiContribution> contributions,
                      std::string description);

  void execute() override;
  void undo() override;

  const std::vector<storage::DbAiContribution>& contributions() const { return contributions_; }

 private:
  editor::DatabaseHandle database_;
  std::vector<storage::DbAiContribution> contributions_;
};

struct MapEditApplyOutcome {
  // False: nothing was written (no edits, or none matched a node).
  bool applied = false;
  // kNoMatchingNodesMessage when edits were given but none matched.
  std::optional<std::string> message;
  // The batch's history entry and its number of changes.
  std::string description;
  std::size_t changeCount = 0;
  // For the AI changes banner of the sheet: the nodes the batch added,
  // renamed or gave a detail, note or link (not deleted ones), and the ids
  // of the contribution rows it wrote.
  std::set<std::string> pendingNodeIds;
  std::set<std::string> pendingContributionIds;
  // Nodes whose "has AI contributions" state changed.
  std::set<std::string> touchedNodeIds;
};

// Applies one reply on the sheet's AI history `stack`: builds the commands,
// wraps them in one MapEditBatchCommand and pushes it (which executes it).
// `extendedNode` is the node of a node-extend request (the fallback target
// and what the history entry names); none for a whole-map request. Database
// failures propagate after the transaction rolled back; the stack then
// holds no entry for the reply.
MapEditApplyOutcome applyMapEdits(editor::CommandStack& stack,
                                  const editor::DatabaseHandle& database,
                                  const std::vector<MapEdit>& edits, const models::MindMap& map,
                                  const std::string& modelName, const std::string& sheetId,
                                  const std::optional<models::MindMapNode>& extendedNode = {});

}  // namespace peltrix::ai
