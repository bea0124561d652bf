/*
 * Turns the end of a canvas drag into a plan. collectDraggedIds gathers the subtree when the drag
 * starts. planDragEnd then chooses between pinning the moved nodes at offsets from the root centre
 * and attaching the dragged node to the drop target. DragEndPlan::toCommand builds the matching
 * structural command. The lookup maps use string_view keys that point into sheetNodes, so that
 * vector must not change during a call.
 */
#include "features/editor/drag_end.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace peltrix::editor {

using models::MindMapNode;

std::vector<std::string> collectDraggedIds(const MindMapNode& node,
                                           const std::vector<MindMapNode>& sheetNodes) {
  // The keys and values view strings owned by sheetNodes; they are valid only during this call.
  std::unordered_map<std::string_view, std::vector<std::string_view>> children;
  for (const MindMapNode& n : sheetNodes) {
    if (n.parentId) children[*n.parentId].push_back(n.id);
  }
  std::vector<std::string> ids{node.id};
  std::unordered_set<std::string_view> seen{node.id};
  // A breadth-first walk that indexes into ids while it grows. The views in seen point into
  // sheetNodes and node.id, not into ids, so reallocation cannot invalidate them.
  for (size_t next = 0; next < ids.size(); ++next) {
    auto it = children.find(ids[next]);
    if (it == children.end()) continue;
    for (std::string_view child : it->second) {
      if (seen.insert(child).second) ids.emplace_back(child);
    }
  }
  return ids;
}

CommandPtr DragEndPlan::toCommand(DatabaseHandle database) const {
  switch (kind) {
    case Kind::move:
      return std::make_shared<MoveNodeSubtreeCommand>(std::move(database), entries);
    case Kind::reparent:
      return std::make_shared<ReparentNodeCommand>(std::move(database), newParentId, movedNodes);
    case Kind::nothing:
      break;
  }
  return nullptr;
}

DragEndPlan planDragEnd(const DragEnd& drag, const std::vector<MindMapNode>& sheetNodes,
                        const std::optional<std::string>& rootNodeId,
                        const std::unordered_map<std::string, layout::Offset>& positions) {
  std::unordered_map<std::string_view, const MindMapNode*> byId;
  for (const MindMapNode& node : sheetNodes) byId.try_emplace(node.id, &node);

  // When the root has no laid-out position, the layout's default root centre is used on both axes.
  layout::Offset root{layout::TreeLayout::kRootCentre, layout::TreeLayout::kRootCentre};
  if (rootNodeId) {
    if (auto it = positions.find(*rootNodeId); it != positions.end()) root = it->second;
  }

  DragEndPlan plan;
  for (const std::string& id : drag.draggedIds) {
    auto node = byId.find(id);
    auto start = drag.startCentres.find(id);
    // Nodes with no starting centre were not placed at drag start and get no entry, so only the
    // placed part is pinned.
    if (node == byId.end() || start == drag.startCentres.end()) continue;
    // Example: start (300, 200), offset (40, -10) and root (500, 500) give a stored offset of
    // (-160, -310).
    plan.entries.push_back(MovedNodeEntry::of(*node->second,
                                              start->second.x + drag.offset.x - root.x,
                                              start->second.y + drag.offset.y - root.y));
  }

  std::optional<std::string> target = drag.dropTargetId;
  if (target) {
    // The separate check on the dragged node's own id still applies when draggedIds is empty.
    const bool intoOwnSubtree = std::find(drag.draggedIds.begin(), drag.draggedIds.end(),
                                          *target) != drag.draggedIds.end() ||
                                *target == drag.draggedNode.id;
    const bool movesRoot = rootNodeId && drag.draggedNode.id == *rootNodeId;
    if (intoOwnSubtree || movesRoot || !byId.contains(*target)) target.reset();
  }

  // A drop on the current parent changes only the position, never the structure.
  if (!target || target == drag.draggedNode.parentId) {
    // If no dragged node had a start centre, there is nothing to move.
    if (plan.entries.empty()) return DragEndPlan{};
    plan.kind = DragEndPlan::Kind::move;
    return plan;
  }

  auto dragged = byId.find(drag.draggedNode.id);
  if (dragged == byId.end()) return DragEndPlan{};
  // Reparenting discards the computed offsets; no positions are pinned.
  plan.entries.clear();
  plan.kind = DragEndPlan::Kind::reparent;
  plan.newParentId = *target;
  plan.movedNodes.push_back(*dragged->second);
  // The other moved nodes follow in draggedIds order; ids not found on the sheet are skipped.
  for (const std::string& id : drag.draggedIds) {
    if (id == drag.draggedNode.id) continue;
    if (auto it = byId.find(id); it != byId.end()) plan.movedNodes.push_back(*it->second);
  }
  return plan;
}

}  // namespace peltrix::editor
