// The plain-text context blocks that AI prompts embed: a whole map as an
// indented tree, or one node with its ancestors, siblings and children, each
// node followed by its metadata lines (short id, note, details, tags,
// attributes, link, icons). Long values are cut so prompts stay small for
// local models.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/models/mindmap.h"
#include "core/models/mindmap_node.h"

namespace peltrix::ai {

inline constexpr const char* kDefaultNodeContextHeading =
    "## Connected context (root -> selected node)";

// The first 8 characters of the id (the whole id when shorter): what the
// model sees and is expected to send back.
std::string shortNodeId(std::string_view id);

class NodeAiContextFormatter {
 public:
  NodeAiContextFormatter() = delete;

  // The map's name, its sheets when there are several, and each sheet's tree
  // from its root; descendants of collapsed nodes are left out.
  static std::string buildMapContextBlock(const models::MindMap& map);

  // `node`'s lineage within `nodes` (root first), each entry with its
  // siblings, the path from the root, and `node`'s immediate children.
  static std::string buildNodeContextBlock(const std::vector<models::MindMapNode>& nodes,
                                           const models::MindMapNode& node,
                                           std::string_view heading = kDefaultNodeContextHeading);

  // White-space runs become one blank, the ends are trimmed, and more than
  // 220 characters are cut to 220 plus "…".
  static std::string shorten(std::string_view text);

  // Plain text of an HTML fragment: line breaks and paragraph and division
  // ends become blanks, tags go, the five common entities are replaced (one
  // pass each), white space is collapsed and trimmed.
  static std::string stripHtml(std::string_view html);

  // One line per node, depth-first from each sheet's root:
  // "<depth blanks>- [<short id>] <text>", with "### <title>" headings when
  // the map has several sheets; descendants of collapsed nodes left out.
  static std::string mapOutline(const models::MindMap& map);

  // The outline cut to its first 40 line pieces, followed by a note of how
  // many were left out.
  static std::string truncatedMapOutline(const models::MindMap& map);
};

// Removes trailing white space.
std::string trimRight(std::string_view text);

}  // namespace peltrix::ai
