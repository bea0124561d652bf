#include "features/map_view/layout/tree_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/util/text.h"

namespace peltrix::layout {

using models::MindMapNode;
using models::NodeType;
using models::PositionSide;

namespace {

constexpr int32_t kNone = -1;

bool isAsciiVisible(unsigned char c) {
  return c > 0x20 && c < 0x7F;
}

// Length of the trimmed text in UTF-16 code units. Most titles start and end
// with a visible ASCII character, which spares the trimming copy.
size_t trimmedUtf16Length(std::string_view text) {
  if (!text.empty() && isAsciiVisible(static_cast<unsigned char>(text.front())) &&
      isAsciiVisible(static_cast<unsigned char>(text.back()))) {
    return util::utf16Length(text);
  }
  return util::utf16Length(util::trim(text));
}

// Whether the text holds anything besides white space, without copying long
// HTML in the common case of a leading tag.
bool isNonBlank(std::string_view text) {
  for (unsigned char c : text) {
    if (isAsciiVisible(c)) return true;
    if (c >= 0x80) return !util::isBlank(text);
  }
  return false;
}

// Working tables of one layout run, indexed by position in the node list.
// Only the first node carrying an id takes part; later duplicates are
// shadowed, as every lookup goes by id.
class LayoutPass {
 public:
  LayoutPass(const std::vector<MindMapNode>& nodes, const std::vector<double>& heights,
             int32_t root)
      : nodes_(nodes),
        heights_(heights),
        root_(root),
        subtree_(nodes.size(), -1.0),
        state_(nodes.size(), 0),
        position_(nodes.size()),
        placed_(nodes.size(), 0) {}

  void buildIndex() {
    const auto count = static_cast<int32_t>(nodes_.size());
    indexById_.reserve(nodes_.size());
    for (int32_t i = 0; i < count; ++i) indexById_.try_emplace(nodes_[i].id, i);

    parent_.assign(nodes_.size(), kNone);
    std::vector<uint32_t> childCount(nodes_.size() + 1, 0);
    for (int32_t i = 0; i < count; ++i) {
      const MindMapNode& node = nodes_[i];
      if (!isCanonical(i)) continue;
      // The root is the top of the sheet: a parent id found on it in damaged
      // data is ignored, which also keeps every walk down from it finite.
      if (i == root_ || !node.parentId) continue;
      auto it = indexById_.find(*node.parentId);
      if (it == indexById_.end() || it->second == i) continue;
      parent_[i] = it->second;
      if (node.nodeType != NodeType::floating) ++childCount[it->second];
    }
    childStart_.assign(nodes_.size() + 1, 0);
    for (size_t i = 0; i < nodes_.size(); ++i) childStart_[i + 1] = childStart_[i] + childCount[i];
    children_.assign(childStart_.back(), kNone);
    std::vector<uint32_t> fill(childStart_.begin(), childStart_.end() - 1);
    for (int32_t i = 0; i < count; ++i) {
      if (parent_[i] != kNone && nodes_[i].nodeType != NodeType::floating) {
        children_[fill[parent_[i]]++] = i;
      }
    }
  }

  bool isCanonical(int32_t i) const {
    auto it = indexById_.find(nodes_[i].id);
    return it != indexById_.end() && it->second == i;
  }

  std::span<const int32_t> childrenOf(int32_t i) const {
    return {children_.data() + childStart_[i], childStart_[i + 1] - childStart_[i]};
  }

  double estimatedHeight(int32_t i) const { return heights_[i]; }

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
      auto kids = childrenOf(top.node);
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
        if (!kids.empty() && !nodes_[m].collapsed) {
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
    for (int32_t i = 0; i < static_cast<int32_t>(nodes_.size()); ++i) {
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
        if (nodes_[p].nodeType == NodeType::floating) {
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
    size_t count = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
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
      ++count;
    }
    const double dx = TreeLayout::kCanvasMargin - minX;
    const double dy = TreeLayout::kCanvasMargin - minY;
    result.positions.reserve(count);
    for (size_t i = 0; i < nodes_.size(); ++i) {
      if (!placed_[i]) continue;
      result.positions.emplace(nodes_[i].id, Offset{position_[i].x + dx, position_[i].y + dy});
    }
    result.size = {maxX + dx + TreeLayout::kCanvasMargin, maxY + dy + TreeLayout::kCanvasMargin};
    return result;
  }

 private:
  const std::vector<MindMapNode>& nodes_;
  const std::vector<double>& heights_;
  int32_t root_;
  std::unordered_map<std::string_view, int32_t> indexById_;
  std::vector<int32_t> parent_;
  std::vector<uint32_t> childStart_;
  std::vector<int32_t> children_;
  std::vector<double> subtree_;
  std::vector<uint8_t> state_;
  std::vector<Offset> position_;
  std::vector<uint8_t> placed_;
};

}  // namespace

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
  if (nodes.empty()) return LayoutResult{{}, kEmptySize};

  int32_t root = 0;
  if (rootNodeId) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].id == *rootNodeId) {
        root = static_cast<int32_t>(i);
        break;
      }
    }
  }

  std::vector<double> heights(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) heights[i] = estimateNodeHeight(nodes[i]);

  LayoutPass pass(nodes, heights, root);
  pass.buildIndex();
  pass.computeSubtreeHeights(root);
  pass.setPosition(root, {kRootCentre, kRootCentre});

  const auto count = static_cast<int32_t>(nodes.size());
  std::vector<int8_t> floatingAbove = pass.floatingAncestors();
  std::vector<std::optional<Offset>> manual(nodes.size());
  for (int32_t i = 0; i < count; ++i) {
    const MindMapNode& node = nodes[i];
    if (i == root || node.nodeType == NodeType::floating || !node.positionX || !node.positionY ||
        floatingAbove[i] == 1 || !pass.isCanonical(i)) {
      continue;
    }
    manual[i] = Offset{kRootCentre + *node.positionX, kRootCentre + *node.positionY};
  }

  std::vector<int32_t> right, left;
  for (int32_t child : pass.childrenOf(root)) {
    (nodes[child].positionSide == PositionSide::topOrLeft ? left : right).push_back(child);
  }
  pass.placeGroup(std::move(right), kRootCentre, kRootCentre, +1, &manual);
  pass.placeGroup(std::move(left), kRootCentre, kRootCentre, -1, &manual);

  int row = 0;
  for (int32_t i = 0; i < count; ++i) {
    const MindMapNode& node = nodes[i];
    if (node.nodeType != NodeType::floating || !pass.isCanonical(i)) continue;
    Offset point;
    if (node.positionX && node.positionY) {
      point = {kRootCentre + *node.positionX, kRootCentre + *node.positionY};
    } else {
      double h = heights[i];
      point = {kRootCentre + kFloatingColumnOffset,
               kRootCentre + row * (h + kSiblingGap) * kFloatingRowFactor};
      ++row;
    }
    pass.setPosition(i, point);
    auto kids = pass.childrenOf(i);
    if (!kids.empty() && !node.collapsed) {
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
