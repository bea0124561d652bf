/*
 * Node helpers for the exporters: exportTitle returns a fresh string, while usableLink returns a
 * pointer into the node's own link, valid only as long as that node lives.
 */
#include "features/export/mind_map_exporter.h"

#include "core/util/text.h"

namespace peltrix::exporting {

std::string exportTitle(const models::MindMapNode& node) {
  std::string title = util::trim(node.text);
  return title.empty() ? "(untitled)" : title;
}

const std::string* usableLink(const models::MindMapNode& node) {
  if (!node.link || util::startsWith(*node.link, "node:") || util::isBlank(*node.link)) {
    return nullptr;
  }
  return &*node.link;
}

}  // namespace peltrix::exporting
