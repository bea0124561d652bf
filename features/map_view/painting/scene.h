// One sheet as the canvas draws it: every placed node with its layout centre
// and its placed parent, the arrow links between placed nodes, the subtree
// being dragged, and the queries the interaction needs (which node is where,
// where a drag would drop, which node the arrow keys lead to). Built once per
// layout; per-frame work only walks flat arrays.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/models/mindmap.h"
#include "features/map_view/painting/geometry.h"
#include "features/map_view/painting/line_geometry.h"

namespace peltrix::painting {

using Positions = std::unordered_map<std::string, layout::Offset>;

// Nodes within this distance (strictly) of the dragged node's centre can
// become its new parent.
inline constexpr double kDropDistance = 80;

struct SceneNode {
  // Index into the sheet's node list.
  std::size_t nodeIndex = 0;
  Point centre;
  // Slot of the placed parent, -1 when the node has none (the root, a
  // floating node without parent, or a parent that is not placed).
  int parent = -1;
  // Part of the subtree being dragged.
  bool dragged = false;
};

struct SceneConnector {
  int parent = 0;
  int child = 0;
  CubicCurve curve;
};

enum class Direction { left, right, up, down };

class Scene {
 public:
  Scene() = default;
  // The sheet `sheetId` of `map` (which the scene keeps alive rather than
  // copying its nodes), laid out at `positions`.
  Scene(std::shared_ptr<const models::MindMap> map, const std::string& sheetId,
        const Positions& positions, std::optional<std::string> rootNodeId);

  const std::shared_ptr<const models::MindMap>& map() const { return map_; }
  const std::string& sheetId() const { return sheetId_; }
  // The sheet's nodes in the map's order.
  const std::vector<const models::MindMapNode*>& sheetNodes() const { return nodes_; }
  // A copy of them, for commands that keep the sheet as it was.
  std::vector<models::MindMapNode> copySheetNodes() const;
  const std::optional<std::string>& rootNodeId() const { return rootId_; }
  // Placed nodes in the sheet's order (later ones are drawn on top).
  const std::vector<SceneNode>& placed() const { return placed_; }
  const models::MindMapNode& node(int slot) const { return *nodes_[placed_[slot].nodeIndex]; }
  std::optional<int> slotOf(std::string_view id) const;
  // The sheet node with that id, placed or not.
  const models::MindMapNode* findNode(std::string_view id) const;
  std::optional<int> rootSlot() const { return rootSlot_; }
  bool empty() const { return nodes_.empty(); }

  // Where a slot is drawn: its layout centre, moved by `dragOffset` when it
  // belongs to the dragged subtree.
  Point centreOf(int slot, Point dragOffset = {}) const {
    const SceneNode& n = placed_[slot];
    return n.dragged ? n.centre + dragOffset : n.centre;
  }

  // Connectors from each placed node's placed parent, in node order.
  std::vector<SceneConnector> connectors(Point dragOffset = {}) const;
  // Arrow links whose ends are both placed, in list order. `boxOf` gives the
  // drawn box of a slot at its drawn centre, so links stop at node borders;
  // without it they run from centre to centre.
  using BoxOf = std::function<Rect(int slot, Point centre)>;
  std::vector<LinkPlan> links(Argb linkColor, Point dragOffset = {},
                              const BoxOf& boxOf = nullptr) const;
  // The id of the link that links() gives at `index`.
  const std::string& linkId(std::size_t index) const { return edges_[links_[index].edgeIndex]->id; }

  // Marks the placed nodes among `ids` (a dragged node and every node below
  // it) as dragged; all others as not.
  void markDragged(const std::unordered_set<std::string>& ids);
  void clearDragged();

  // The node the arrow key leads to from `slot`: the parent towards the
  // root, the child nearest in height away from it, the nearest sibling
  // above or below. None when there is nothing in that direction.
  std::optional<int> neighbour(int slot, Direction direction) const;

  // The node a drag of `draggedId` by `dragOffset` would attach to: none when
  // the dragged node is the sheet's root; otherwise, among the placed nodes in
  // list order outside the dragged subtree, the one nearest to the dragged
  // node's layout centre plus the offset, strictly within kDropDistance (a
  // later node wins only when strictly nearer). The subtree must be marked.
  std::optional<int> dropTarget(std::string_view draggedId, Point dragOffset) const;

 private:
  std::shared_ptr<const models::MindMap> map_;
  std::string sheetId_;
  std::vector<const models::MindMapNode*> nodes_;
  std::vector<const models::MindMapEdge*> edges_;
  std::optional<std::string> rootId_;
  std::vector<SceneNode> placed_;
  // Per id: the node's index in the sheet's list and its slot (-1: not
  // placed).
  struct Entry {
    std::size_t index;
    int slot;
  };
  std::unordered_map<std::string_view, Entry> ids_;
  std::vector<std::vector<int>> children_;
  struct PlacedLink {
    std::size_t edgeIndex;
    int source;
    int target;
  };
  std::vector<PlacedLink> links_;
  std::optional<int> rootSlot_;
};

}  // namespace peltrix::painting
