/*
 * Shared pieces of the two XMind content readers. XMindContentBuilder collects nodes and keeps
 * nodeIndex_ in step with content_.nodes, so a later summary pass can find a node by identifier.
 * The free functions turn XMind ranges, titles, links and image sources into the values the map
 * stores.
 */
#include "parsers/xmind_content.h"

#include <limits>

#include "parsers/import_exceptions.h"
#include "parsers/shared/text_rules.h"

namespace peltrix::parsers {

models::MindMapNode XMindContentBuilder::newNode(std::string id, const std::string& sheetId,
                                                 const std::optional<std::string>& parentId) {
  models::MindMapNode node;
  node.id = nodeIds_.claim(std::move(id));
  node.mapId = mapId_;
  node.sheetId = sheetId;
  node.parentId = parentId;
  // Both times default to the import moment; a reader can replace them with the topic's own
  // timestamp.
  node.createdAt = now_;
  node.modifiedAt = now_;
  return node;
}

std::string XMindContentBuilder::append(models::MindMapNode node) {
  // The index is recorded before the push, so it is the new node's position; a repeated identifier
  // keeps its first position.
  nodeIndex_.emplace(node.id, content_.nodes.size());
  content_.nodes.push_back(std::move(node));
  // Read from the stored node, since `node` has been moved from.
  return content_.nodes.back().id;
}

void XMindContentBuilder::markSummary(const std::string& nodeId, std::vector<std::string> covered) {
  const auto it = nodeIndex_.find(nodeId);
  if (it == nodeIndex_.end()) return;
  models::MindMapNode& node = content_.nodes[it->second];
  node.nodeType = models::NodeType::summary;
  node.summaryOf = std::move(covered);
}

std::vector<std::string> pickRange(const std::vector<std::string>& attached, size_t start,
                                   size_t end) {
  std::vector<std::string> picked;
  // The bound i < size also stops an end saturated to the largest size_t: with {a, b, c}, (1, 5)
  // gives {b, c}.
  for (size_t i = start; i <= end && i < attached.size(); ++i) {
    picked.push_back(attached[i]);
  }
  return picked;
}

std::optional<std::pair<size_t, size_t>> parseRangeText(std::string_view text) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // Digits beyond the largest index only need to stay beyond it.
  const auto readNumber = [&](size_t& at) {
    size_t value = 0;
    while (at < text.size() && isDigit(text[at])) {
      const size_t digit = static_cast<size_t>(text[at] - '0');
      // Saturating step: value * 10 + digit fits exactly when value <= (max - digit) / 10;
      // otherwise the value sticks at max.
      value = value > (std::numeric_limits<size_t>::max() - digit) / 10
                  ? std::numeric_limits<size_t>::max()
                  : value * 10 + digit;
      ++at;
    }
    return value;
  };
  // Each '(' is tried in turn, and the group must be digits, a comma, digits and ')' with nothing
  // between, so "(1, 2)(3,4)" yields (3, 4).
  for (size_t open = text.find('('); open != std::string_view::npos;
       open = text.find('(', open + 1)) {
    size_t at = open + 1;
    if (at >= text.size() || !isDigit(text[at])) continue;
    const size_t start = readNumber(at);
    if (at >= text.size() || text[at] != ',') continue;
    ++at;
    if (at >= text.size() || !isDigit(text[at])) continue;
    const size_t end = readNumber(at);
    if (at >= text.size() || text[at] != ')') continue;
    return std::make_pair(start, end);
  }
  return std::nullopt;
}

std::string fallbackSheetTitle(std::string_view rootTitle, std::string_view sheetTitle,
                               size_t index) {
  std::string title = collapseWhitespace(rootTitle);
  if (title.empty()) title = collapseWhitespace(sheetTitle);
  // The index counts from 0, so the first sheet falls back to "Sheet 1".
  if (title.empty()) title = "Sheet " + std::to_string(index + 1);
  return title;
}

std::optional<std::string> externalLink(std::optional<std::string> link) {
  if (link && startsWith(*link, "xmind:")) return std::nullopt;
  return link;
}

std::optional<std::string> imageReference(std::optional<std::string> source) {
  if (!source) return std::nullopt;
  std::string reference = std::move(*source);
  if (startsWith(reference, "xap:")) reference.erase(0, 4);
  if (reference.empty()) return std::nullopt;
  return reference;
}

}  // namespace peltrix::parsers
