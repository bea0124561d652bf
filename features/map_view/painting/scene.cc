/*
 * Builds one sheet's flat drawing model from a shared map: it keeps that sheet's nodes and edges,
 * gives each node with a position a slot, ties each slot to its placed parent with a children
 * list, and keeps the links whose two ends are placed. Every query then works on these arrays,
 * with slots as the common index. Connectors and links move the dragged subtree by the offset.
 * dropTarget relies on markDragged having marked the subtree first, and neighbour walks the
 * children lists.
 */
#include "features/map_view/painting/scene.h"

#include <cmath>
#include <limits>

namespace peltrix::painting {

Scene::Scene(std::shared_ptr<const models::MindMap> map, const std::string& sheetId,
             const Positions& positions, std::optional<std::string> rootNodeId)
    : map_(std::move(map)), sheetId_(sheetId), rootId_(std::move(rootNodeId)) {
  // Pointers into map_'s vectors, which stay put because map_ keeps the map alive and it is const.
  for (const auto& node : map_->nodes) {
    if (node.sheetId == sheetId_) nodes_.push_back(&node);
  }
  for (const auto& edge : map_->edges) {
    if (edge.sheetId == sheetId_) edges_.push_back(&edge);
  }
  // One table for both lookups: each id is hashed once per table built.
  ids_.reserve(nodes_.size());
  // Each placed slot is an index into placed_, so slots follow the sheet's node order.
  placed_.reserve(positions.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const auto& node = *nodes_[i];
    // The first node carrying an id wins, as in the layout.
    const auto [entry, added] = ids_.try_emplace(node.id, Entry{i, -1});
    if (!added) continue;
    const auto position = positions.find(node.id);
    // A node without a position stays reachable through findNode but gets no slot.
    if (position == positions.end()) continue;
    entry->second.slot = static_cast<int>(placed_.size());
    placed_.push_back({i, Point::of(position->second), -1, false});
  }
  // Parents are resolved in a second pass because a parent may come after its child in the list.
  children_.resize(placed_.size());
  for (std::size_t slot = 0; slot < placed_.size(); ++slot) {
    const auto& node = *nodes_[placed_[slot].nodeIndex];
    if (!node.parentId) continue;
    const auto parent = slotOf(*node.parentId);
    // An off-sheet or unplaced parent leaves parent at -1, so the node gets no connector and
    // neighbour treats it like a root.
    if (!parent) continue;
    placed_[slot].parent = *parent;
    children_[*parent].push_back(static_cast<int>(slot));
  }
  if (rootId_) {
    // The root gets a slot only when it is placed itself.
    if (const auto slot = slotOf(*rootId_)) rootSlot_ = *slot;
  }
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const auto source = slotOf(edges_[i]->sourceId);
    const auto target = slotOf(edges_[i]->targetId);
    // A link with either end unplaced is dropped, so link indices count only the kept links.
    if (!source || !target) continue;
    links_.push_back({i, *source, *target});
  }
}

std::optional<int> Scene::slotOf(std::string_view id) const {
  const auto it = ids_.find(id);
  // Returns none both for an unknown id and for a known node without a position.
  if (it == ids_.end() || it->second.slot < 0) return std::nullopt;
  return it->second.slot;
}

const models::MindMapNode* Scene::findNode(std::string_view id) const {
  const auto it = ids_.find(id);
  // Found even when unplaced, because the entry keeps the node index alongside the slot.
  return it == ids_.end() ? nullptr : nodes_[it->second.index];
}

std::vector<models::MindMapNode> Scene::copySheetNodes() const {
  std::vector<models::MindMapNode> copy;
  copy.reserve(nodes_.size());
  for (const auto* node : nodes_) copy.push_back(*node);
  return copy;
}

std::vector<SceneConnector> Scene::connectors(Point dragOffset) const {
  std::vector<SceneConnector> result;
  result.reserve(placed_.size());
  for (std::size_t slot = 0; slot < placed_.size(); ++slot) {
    const int parent = placed_[slot].parent;
    // One connector per slot with a placed parent, in child-slot order.
    if (parent < 0) continue;
    const int child = static_cast<int>(slot);
    result.push_back(
        {parent, child, edgePath(centreOf(parent, dragOffset), centreOf(child, dragOffset))});
  }
  return result;
}

std::vector<LinkPlan> Scene::links(Argb linkColor, Point dragOffset, const BoxOf& boxOf) const {
  std::vector<LinkPlan> result;
  result.reserve(links_.size());
  for (const PlacedLink& link : links_) {
    const Point from = centreOf(link.source, dragOffset);
    const Point to = centreOf(link.target, dragOffset);
    std::optional<Rect> fromBox, toBox;
    // Without boxOf both boxes stay empty, and planLink gets none for each.
    if (boxOf) {
      fromBox = boxOf(link.source, from);
      toBox = boxOf(link.target, to);
    }
    result.push_back(planLink(edges_[link.edgeIndex]->style, from, to, linkColor, fromBox, toBox));
  }
  return result;
}

void Scene::markDragged(const std::unordered_set<std::string>& ids) {
  // Only placed nodes can be marked; ids of unplaced or unknown nodes have no effect.
  for (SceneNode& n : placed_) n.dragged = ids.contains(nodes_[n.nodeIndex]->id);
}

void Scene::clearDragged() {
  for (SceneNode& n : placed_) n.dragged = false;
}

std::optional<int> Scene::dropTarget(std::string_view draggedId, Point dragOffset) const {
  // Dropping the root is refused, so a root can never be re-parented by a drag.
  if (rootId_ && draggedId == *rootId_) return std::nullopt;
  const auto dragged = slotOf(draggedId);
  // An unplaced dragged id is measured from the origin plus the offset.
  const Point centre = (dragged ? placed_[*dragged].centre : Point{}) + dragOffset;
  std::optional<int> best;
  // Starting at kDropDistance makes the bound strict: a node exactly 80 away is never a target,
  // and on a tie the earlier slot stays.
  double bestDistance = kDropDistance;
  for (std::size_t slot = 0; slot < placed_.size(); ++slot) {
    // Skipping the marked subtree keeps a node from dropping onto itself or its descendants.
    if (placed_[slot].dragged) continue;
    const double d = distance(placed_[slot].centre, centre);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(slot);
    }
  }
  return best;
}

std::optional<int> Scene::neighbour(int slot, Direction direction) const {
  // Out-of-range slots give none rather than indexing past placed_.
  if (slot < 0 || slot >= static_cast<int>(placed_.size())) return std::nullopt;
  const SceneNode& self = placed_[slot];
  const int parent = self.parent;
  // Which way is "away from the root" for this node: rightwards for nodes
  // right of their parent (and for the root's right-hand children).
  const bool onLeft = parent >= 0 && self.centre.x < placed_[parent].centre.x;

  // Picks, on the requested side, the child nearest in height; a child exactly level in x counts
  // as right, and on a tie the first in children order wins.
  auto nearestChild = [&](bool leftSide) -> std::optional<int> {
    std::optional<int> best;
    double bestDy = std::numeric_limits<double>::infinity();
    for (int child : children_[slot]) {
      const bool childLeft = placed_[child].centre.x < self.centre.x;
      if (childLeft != leftSide) continue;
      const double dy = std::abs(placed_[child].centre.y - self.centre.y);
      if (dy < bestDy) {
        bestDy = dy;
        best = child;
      }
    }
    return best;
  };

  switch (direction) {
    case Direction::left:
      // The root goes to its children on either side, since it has no parent to go back to.
      if (parent < 0) return nearestChild(true);
      return onLeft ? nearestChild(true) : std::optional<int>(parent);
    case Direction::right:
      if (parent < 0) return nearestChild(false);
      return onLeft ? std::optional<int>(parent) : nearestChild(false);
    case Direction::up:
    case Direction::down: {
      // Siblings need a parent; only those on the same side of it as this node count.
      if (parent < 0) return std::nullopt;
      const bool up = direction == Direction::up;
      std::optional<int> best;
      double bestDy = std::numeric_limits<double>::infinity();
      for (int sibling : children_[parent]) {
        if (sibling == slot) continue;
        const bool siblingLeft = placed_[sibling].centre.x < placed_[parent].centre.x;
        if (siblingLeft != onLeft) continue;
        const double dy = placed_[sibling].centre.y - self.centre.y;
        // A sibling at exactly the same height is never chosen in either direction.
        if (up ? dy >= 0 : dy <= 0) continue;
        if (std::abs(dy) < bestDy) {
          bestDy = std::abs(dy);
          best = sibling;
        }
      }
      return best;
    }
  }
  // Only reached for a value outside the four directions.
  return std::nullopt;
}

}  // namespace peltrix::painting
