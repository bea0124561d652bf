#include "features/map_view/layout/tree_layout.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/util/text.h"

namespace peltrix::layout {

using models::MindMapNode;
using models::NodeType;
using models::PositionSide;
using NodeRefs = TreeLayout::NodeRefs;

namespace {

constexpr int32_t kNone = -1;

bool isAsciiVisible(unsigned char c) {
  return c > 0x20 && c < 0x7F;
}

// Lead bytes of the only multi-byte characters that trimming removes
// (U+0085, U+00A0, U+1680, U+2000..U+205F, U+3000, U+FEFF).
bool mayStartSpace(unsigned char lead) {
  return lead == 0xC2 || lead == 0xE1 || lead == 0xE2 || lead == 0xE3 || lead == 0xEF;
}

// Whether the character starting at `lead` certainly is no white space.
bool surelyNotSpace(unsigned char lead) {
  return isAsciiVisible(lead) || (lead >= 0xC0 && !mayStartSpace(lead));
}

// Length of the trimmed text in UTF-16 code units. When neither end can be
// white space, which holds for nearly every title, the trimming copy is
// skipped.
size_t trimmedUtf16Length(std::string_view text) {
  if (!text.empty()) {
    size_t last = text.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
    if (surelyNotSpace(static_cast<unsigned char>(text.front())) &&
        surelyNotSpace(static_cast<unsigned char>(text[last]))) {
      return util::utf16Length(text);
    }
  }
  return util::utf16Length(util::trim(text));
}

// Whether the text holds anything besides white space, without copying long
// HTML in the common case of a leading tag.
bool isNonBlank(std::string_view text) {
  for (unsigned char c : text) {
    if (isAsciiVisible(c)) return true;
    if (c != ' ') return !util::isBlank(text);
  }
  return false;
}

// Node ids to list positions, first occurrence winning: open addressing over
// one flat array, so building it allocates once and a lookup touches one
// slot run plus the candidate's id.
class IdIndex {
 public:
  explicit IdIndex(NodeRefs nodes) : nodes_(nodes) {
    size_t capacity = 16;
    while (capacity < nodes.size() * 2) capacity *= 2;
    slots_.assign(capacity, Slot{0, kNone});
    mask_ = capacity - 1;
  }

  // False when the id is already taken by an earlier node.
  bool insert(int32_t index) {
    std::string_view id = nodes_[index]->id;
    const size_t hash = std::hash<std::string_view>{}(id);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.index == kNone) {
        slot = {hash, index};
        return true;
      }
      if (slot.hash == hash && nodes_[slot.index]->id == id) return false;
    }
  }

  int32_t find(std::string_view id) const {
    const size_t hash = std::hash<std::string_view>{}(id);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.index == kNone) return kNone;
      if (slot.hash == hash && nodes_[slot.index]->id == id) return slot.index;
    }
  }

 private:
  struct Slot {
    size_t hash;
    int32_t index;
  };
  NodeRefs nodes_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

}  // namespace

// Working tables of one layout run, indexed by position in the node list.
// The nodes are read in three sequential passes only (gather, parents,
// output); everything else runs on these compact tables, which matters once
// a sheet no longer fits in the cache. Only the first node carrying an id
// takes part; later duplicates are shadowed, as every lookup goes by id.
class LayoutPass {
 public:
  enum Flag : uint8_t {
    kCanonical = 1,
    kFloating = 2,
    kCollapsed = 4,
    kLeft = 8,
    kStoredPosition = 16,
  };

  explicit LayoutPass(NodeRefs nodes)
      : nodes_(nodes),
        count_(static_cast<int32_t>(nodes.size())),
        index_(nodes),
        flags_(nodes.size(), 0),
        height_(nodes.size()),
        stored_(nodes.size()),
        subtree_(nodes.size(), -1.0),
        state_(nodes.size(), 0),
        position_(nodes.size()),
        placed_(nodes.size(), 0) {
    for (int32_t i = 0; i < count_; ++i) {
      const MindMapNode& node = *nodes[i];
      uint8_t flags = 0;
      if (index_.insert(i)) flags |= kCanonical;
      if (node.nodeType == NodeType::floating) flags |= kFloating;
      if (node.collapsed) flags |= kCollapsed;
      if (node.positionSide == PositionSide::topOrLeft) flags |= kLeft;
      if (node.positionX && node.positionY) {
        flags |= kStoredPosition;
        stored_[i] = {*node.positionX, *node.positionY};
      }
      flags_[i] = flags;
      height_[i] = TreeLayout::estimateNodeHeight(node);
    }
  }

  // The root: the first node carrying `rootNodeId`, else the first node.
  int32_t findRoot(const std::optional<std::string>& rootNodeId) const {
    if (!rootNodeId) return 0;
    const int32_t found = index_.find(*rootNodeId);
    return found == kNone ? 0 : found;
  }

  void linkParents(int32_t root) {
    root_ = root;
    parent_.assign(nodes_.size(), kNone);
    std::vector<uint32_t> childCount(nodes_.size() + 1, 0);
    for (int32_t i = 0; i < count_; ++i) {
      const MindMapNode& node = *nodes_[i];
      // The root is the top of the sheet: a parent id found on it in damaged
      // data is ignored, which also keeps every walk down from it finite.
      if (!has(i, kCanonical) || i == root_ || !node.parentId) continue;
      const int32_t parent = index_.find(*node.parentId);
      if (parent == kNone || parent == i) continue;
      parent_[i] = parent;
      if (!has(i, kFloating)) ++childCount[parent];
    }
    childStart_.assign(nodes_.size() + 1, 0);
    for (size_t i = 0; i < nodes_.size(); ++i) childStart_[i + 1] = childStart_[i] + childCount[i];
    children_.assign(childStart_.back(), kNone);
    std::vector<uint32_t> fill(childStart_.begin(), childStart_.end() - 1);
    for (int32_t i = 0; i < count_; ++i) {
      if (parent_[i] != kNone && !has(i, kFloating)) children_[fill[parent_[i]]++] = i;
    }
  }

  int32_t count() const { return count_; }
  bool has(int32_t i, Flag flag) const { return (flags_[i] & flag) != 0; }
  const Offset& stored(int32_t i) const { return stored_[i]; }

  std::span<const int32_t> childrenOf(int32_t i) const {
    return {children_.data() + childStart_[i], childStart_[i + 1] - childStart_[i]};
  }

  double estimatedHeight(int32_t i) const { return height_[i]; }

  // The children that take room in a node's band: none for a collapsed node,
  // whose hidden subtree must not spread its siblings apart. The root's
  // children are always shown, so a collapsed flag on the root changes nothing.
  std::span<const int32_t> bandChildrenOf(int32_t i) const {
    if (has(i, kCollapsed) && i != root_) return {};
    return childrenOf(i);
  }

  // Post-order without recursion, so a chain of any depth fits. A child that
  // is already on the current path (only possible in damaged data) is left out.
  double computeSubtreeHeights(int32_t start) {
    if (subtree_[start] >= 0) return subtree_[start];
    struct Frame {
      int32_t node;
      uint32_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({start, 0});
    state_[start] = 1;
    while (!stack.empty()) {
      Frame& top = stack.back();
      auto kids = bandChildrenOf(top.node);
      if (top.next < kids.size()) {
        int32_t child = kids[top.next++];
        if (state_[child] == 0 && subtree_[child] < 0) {
          state_[child] = 1;
          stack.push_back({child, 0});
        }
        continue;
      }
      double own = estimatedHeight(top.node);
      double sum = 0;
      size_t counted = 0;
      for (int32_t child : kids) {
        if (subtree_[child] >= 0) {
          sum += subtree_[child];
          ++counted;
        }
      }
      double result = own;
      if (counted > 0) {
        sum += static_cast<double>(counted - 1) * TreeLayout::kSiblingGap;
        result = std::max(own, sum);
      }
      subtree_[top.node] = result;
      state_[top.node] = 2;
      stack.pop_back();
    }
    return subtree_[start];
  }

  double bandHeight(int32_t i) const {
    if (subtree_[i] >= 0) return subtree_[i];
    return estimatedHeight(i);
  }

  void setPosition(int32_t i, Offset at) {
    position_[i] = at;
    placed_[i] = 1;
  }

  // Places one sibling group and, group by group, everything below it that is
  // not collapsed. Groups wait on an explicit stack instead of the call stack.
  void placeGroup(std::vector<int32_t> members, double centreY, double parentX, int direction,
                  const std::vector<std::optional<Offset>>* manual) {
    struct Job {
      std::span<const int32_t> members;
      double centreY;
      double parentX;
      int direction;
    };
    std::vector<Job> jobs;
    jobs.push_back({std::span<const int32_t>(members), centreY, parentX, direction});
    while (!jobs.empty()) {
      Job job = jobs.back();
      jobs.pop_back();
      if (job.members.empty()) continue;
      double total = 0;
      for (int32_t m : job.members) total += bandHeight(m);
      total += static_cast<double>(job.members.size() - 1) * TreeLayout::kSiblingGap;
      double cursor = job.centreY - total / 2;
      for (int32_t m : job.members) {
        double h = bandHeight(m);
        Offset placed{job.parentX + job.direction * TreeLayout::kLevelStep, cursor + h / 2};
        if (manual != nullptr && (*manual)[m]) placed = *(*manual)[m];
        setPosition(m, placed);
        auto kids = childrenOf(m);
        if (!kids.empty() && !has(m, kCollapsed)) {
          jobs.push_back({kids, placed.y, placed.x, placed.x >= TreeLayout::kRootCentre ? 1 : -1});
        }
        cursor += h + TreeLayout::kSiblingGap;
      }
    }
  }

  // Whether each node has a floating node among its ancestors, memoised so
  // that the whole table costs one visit per node; a parent cycle without a
  // floating member ends the walk with "no".
  std::vector<int8_t> floatingAncestors() const {
    std::vector<int8_t> result(nodes_.size(), -1);
    constexpr int8_t kOnWalk = 2;
    std::vector<int32_t> path;
    for (int32_t i = 0; i < count_; ++i) {
      if (result[i] != -1 || parent_[i] == kNone) {
        if (result[i] == -1) result[i] = 0;
        continue;
      }
      path.clear();
      path.push_back(i);
      result[i] = kOnWalk;
      int8_t tail = 0;
      while (true) {
        int32_t p = parent_[path.back()];
        if (p == kNone) break;
        if (has(p, kFloating)) {
          tail = 1;
          break;
        }
        if (result[p] == 0 || result[p] == 1) {
          tail = result[p];
          break;
        }
        if (result[p] == kOnWalk) break;
        result[p] = kOnWalk;
        path.push_back(p);
      }
      for (int32_t n : path) result[n] = tail;
    }
    return result;
  }

  LayoutResult finish() const {
    LayoutResult result;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    size_t placedCount = 0;
    for (int32_t i = 0; i < count_; ++i) {
      if (!placed_[i]) continue;
      const Offset& p = position_[i];
      if (!any) {
        minX = maxX = p.x;
        minY = maxY = p.y;
        any = true;
      } else {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
      }
      ++placedCount;
    }
    const double dx = TreeLayout::kCanvasMargin - minX;
    const double dy = TreeLayout::kCanvasMargin - minY;
    result.positions.reserve(placedCount);
    for (int32_t i = 0; i < count_; ++i) {
      if (!placed_[i]) continue;
      result.positions.emplace(nodes_[i]->id, Offset{position_[i].x + dx, position_[i].y + dy});
    }
    result.size = {maxX + dx + TreeLayout::kCanvasMargin, maxY + dy + TreeLayout::kCanvasMargin};
    return result;
  }

 private:
  NodeRefs nodes_;
  int32_t count_;
  int32_t root_ = 0;
  IdIndex index_;
  std::vector<uint8_t> flags_;
  std::vector<double> height_;
  std::vector<Offset> stored_;
  std::vector<int32_t> parent_;
  std::vector<uint32_t> childStart_;
  std::vector<int32_t> children_;
  std::vector<double> subtree_;
  std::vector<uint8_t> state_;
  std::vector<Offset> position_;
  std::vector<uint8_t> placed_;
};

double TreeLayout::estimateNodeHeight(const MindMapNode& node) {
  size_t length = trimmedUtf16Length(node.text);
  if (length == 0) length = util::utf16Length("(untitled)");
  auto lines = static_cast<int>((length + kCharsPerLine - 1) / kCharsPerLine);
  lines = std::clamp(lines, 1, kMaxLines);
  double height = lines * kLineHeight + kBaseAllowance;
  if (node.detailHtml && isNonBlank(*node.detailHtml)) height += kDetailAllowance;
  if (!node.tags.empty()) height += kTagsAllowance;
  if (!node.icons.empty()) height += kIconsAllowance;
  return std::max(height, kDefaultNodeHeight);
}

LayoutResult TreeLayout::compute(const std::vector<MindMapNode>& nodes,
                                 const std::optional<std::string>& rootNodeId) {
  std::vector<const MindMapNode*> refs;
  refs.reserve(nodes.size());
  for (const MindMapNode& node : nodes) refs.push_back(&node);
  return computeOver(NodeRefs(refs), rootNodeId);
}

LayoutResult TreeLayout::computeOver(NodeRefs nodes, const std::optional<std::string>& rootNodeId) {
  if (nodes.empty()) return LayoutResult{{}, kEmptySize};

  LayoutPass pass(nodes);
  const int32_t root = pass.findRoot(rootNodeId);
  pass.linkParents(root);
  pass.computeSubtreeHeights(root);
  pass.setPosition(root, {kRootCentre, kRootCentre});

  using Flag = LayoutPass::Flag;
  const int32_t count = pass.count();
  const std::vector<int8_t> floatingAbove = pass.floatingAncestors();
  std::vector<std::optional<Offset>> manual(nodes.size());
  for (int32_t i = 0; i < count; ++i) {
    if (i == root || !pass.has(i, Flag::kStoredPosition) || pass.has(i, Flag::kFloating) ||
        !pass.has(i, Flag::kCanonical) || floatingAbove[i] == 1) {
      continue;
    }
    manual[i] = Offset{kRootCentre + pass.stored(i).x, kRootCentre + pass.stored(i).y};
  }

  std::vector<int32_t> right, left;
  for (int32_t child : pass.childrenOf(root)) {
    (pass.has(child, Flag::kLeft) ? left : right).push_back(child);
  }
  pass.placeGroup(std::move(right), kRootCentre, kRootCentre, +1, &manual);
  pass.placeGroup(std::move(left), kRootCentre, kRootCentre, -1, &manual);

  int row = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!pass.has(i, Flag::kFloating) || !pass.has(i, Flag::kCanonical)) continue;
    Offset point;
    if (pass.has(i, Flag::kStoredPosition)) {
      point = {kRootCentre + pass.stored(i).x, kRootCentre + pass.stored(i).y};
    } else {
      const double h = pass.estimatedHeight(i);
      point = {kRootCentre + kFloatingColumnOffset,
               kRootCentre + row * (h + kSiblingGap) * kFloatingRowFactor};
      ++row;
    }
    pass.setPosition(i, point);
    auto kids = pass.childrenOf(i);
    if (!kids.empty() && !pass.has(i, Flag::kCollapsed)) {
      for (int32_t child : kids) pass.computeSubtreeHeights(child);
      // Positions stored inside a floating subtree are not honoured.
      pass.placeGroup(std::vector<int32_t>(kids.begin(), kids.end()), point.y, point.x, +1,
                      nullptr);
    }
  }

  return pass.finish();
}

std::vector<MindMapNode> TreeLayout::balanceRootChildren(
    const std::vector<MindMapNode>& nodes, const std::optional<std::string>& rootNodeId) {
  if (nodes.empty() || !rootNodeId) return nodes;
  std::vector<size_t> rootKids;
  bool anyLeft = false, anyRight = false;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const MindMapNode& node = nodes[i];
    if (node.parentId == rootNodeId && node.nodeType != NodeType::floating) {
      rootKids.push_back(i);
      (node.positionSide == PositionSide::topOrLeft ? anyLeft : anyRight) = true;
    }
  }
  if (rootKids.size() <= 1 || (anyLeft && anyRight)) return nodes;

  const size_t half = (rootKids.size() + 1) / 2;
  std::vector<MindMapNode> result;
  for (size_t k = 0; k < rootKids.size(); ++k) {
    const PositionSide wanted = k < half ? PositionSide::bottomOrRight : PositionSide::topOrLeft;
    const size_t i = rootKids[k];
    if (nodes[i].positionSide == wanted) continue;
    if (result.empty()) result = nodes;
    result[i].positionSide = wanted;
  }
  return result.empty() ? nodes : result;
}

}  // namespace peltrix::layout
