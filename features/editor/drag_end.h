// What a finished node drag on the canvas turns into: the dragged subtree
// pinned where it was dropped, or attached to the node it was dropped on.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/models/mindmap_node.h"
#include "features/editor/editor_command.h"
#include "features/editor/structural_commands.h"
#include "features/map_view/layout/tree_layout.h"

namespace peltrix::editor {

// The node and all its descendants (any type, collapsed or not), the node
// first. A parent cycle in damaged data cannot make it loop.
std::vector<std::string> collectDraggedIds(const models::MindMapNode& node,
                                           const std::vector<models::MindMapNode>& sheetNodes);

// The canvas state at the end of a drag.
struct DragEnd {
  models::MindMapNode draggedNode;
  // The dragged node and its descendants, in the order they were collected.
  std::vector<std::string> draggedIds;
  // Layout centres, at the start of the drag, of the dragged nodes that were placed.
  std::unordered_map<std::string, layout::Offset> startCentres;
  // Accumulated pointer movement in canvas units.
  layout::Offset offset;
  std::optional<std::string> dropTargetId;
};

struct DragEndPlan {
  enum class Kind { nothing, move, reparent };
  Kind kind = Kind::nothing;
  // move: new stored positions (offsets from the root's centre).
  std::vector<MovedNodeEntry> entries;
  // reparent: the drop target, and the moved nodes with the dragged one first.
  std::string newParentId;
  std::vector<models::MindMapNode> movedNodes;

  // The command to push, or none for `nothing`.
  CommandPtr toCommand(DatabaseHandle database) const;
};

// `positions`: the layout the drag started from; `rootNodeId`: the sheet's
// root. A drop on the current parent, or no drop target, pins the placed part
// of the subtree at its new place. A drop target that would make the subtree
// its own ancestor, a root being given a parent, or a target that is not a
// node of the sheet counts as no target.
DragEndPlan planDragEnd(const DragEnd& drag, const std::vector<models::MindMapNode>& sheetNodes,
                        const std::optional<std::string>& rootNodeId,
                        const std::unordered_map<std::string, layout::Offset>& positions);

}  // namespace peltrix::editor
