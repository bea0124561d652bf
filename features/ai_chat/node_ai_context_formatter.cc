/*
 * Renders mind-map data as plain text for prompts: a map context block with every sheet's tree and
 * node metadata, a node context block with the node's lineage, siblings and children, and outlines
 * that tag each node with its short id. SheetTree indexes one sheet's nodes by id and parent and
 * walks them depth-first. Both block builders use appendNodeMetadata for the per-node lines and
 * end with trimRight. The indexes key on std::string_view into the nodes' own strings, so the map
 * or node list must stay alive and unchanged while they are in use.
 */
#include "features/ai_chat/node_ai_context_formatter.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/util/text.h"
#include "features/ai_chat/models/reply_scan.h"

namespace peltrix::ai {

using models::MindMap;
using models::MindMapNode;

namespace {

// Characters kept by shortNodeId; the prompts' examples call these 8-char ids.
constexpr std::size_t kShortIdLength = 8;
// Longest metadata value, in UTF-16 units, before shorten cuts it and adds an ellipsis.
constexpr std::size_t kMaxMetadataLength = 220;
// Siblings listed per lineage entry before the list ends with an ellipsis.
constexpr std::size_t kMaxSiblings = 10;
// Lines truncatedMapOutline keeps.
constexpr std::size_t kMaxOutlinePieces = 40;

// Each run of white space becomes one space and the ends are trimmed, so two words separated by a
// line feed and tabs come out separated by a single space.
std::string collapseWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (reply_scan::whiteSpaceAt(text, i)) {
      i = reply_scan::skipWhiteSpace(text, i);
      out.push_back(' ');
    } else {
      out.push_back(text[i++]);
    }
  }
  return util::trim(out);
}

// lowerWord must already be lower case; only ASCII A to Z in the text are folded. False when the
// word would run past the end.
bool equalsIgnoringAsciiCase(std::string_view text, std::size_t at, std::string_view lowerWord) {
  if (at + lowerWord.size() > text.size()) return false;
  for (std::size_t i = 0; i < lowerWord.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[i]) return false;
  }
  return true;
}

// Length of a match of <br\s*/?>|</p>|</div> (any letter case) at `at`, or 0.
std::size_t breakTagAt(std::string_view html, std::size_t at) {
  // After "<br", any white space and then an optional "/" must be followed by ">". So "<br>" gives
  // 4, "<br />" gives 6, and "<bra>" gives 0.
  if (equalsIgnoringAsciiCase(html, at, "<br")) {
    std::size_t pos = reply_scan::skipWhiteSpace(html, at + 3);
    if (pos < html.size() && html[pos] == '/') ++pos;
    if (pos < html.size() && html[pos] == '>') return pos + 1 - at;
    return 0;
  }
  if (equalsIgnoringAsciiCase(html, at, "</p>")) return 4;
  if (equalsIgnoringAsciiCase(html, at, "</div>")) return 6;
  return 0;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  return util::join(parts, separator);
}

void writeLine(std::string& out, std::string_view line) {
  out.append(line);
  out.push_back('\n');
}

void appendNodeMetadata(std::string& out, const MindMapNode& node, const std::string& indent) {
  using F = NodeAiContextFormatter;
  // The id line is always written; every other line appears only when its field has content.
  writeLine(out, indent + "Node ID: [" + shortNodeId(node.id) + "]");
  if (node.noteHtml && !util::isBlank(*node.noteHtml)) {
    // Notes and details are stripped of HTML and then shortened; tags and icons are joined in full
    // without shortening.
    writeLine(out, indent + "Note: " + F::shorten(F::stripHtml(*node.noteHtml)));
  }
  if (node.detailHtml && !util::isBlank(*node.detailHtml)) {
    writeLine(out, indent + "Details: " + F::shorten(F::stripHtml(*node.detailHtml)));
  }
  if (!node.tags.empty()) writeLine(out, indent + "Tags: " + joined(node.tags, ", "));
  if (!node.attributes.empty()) {
    std::vector<std::string> pairs;
    pairs.reserve(node.attributes.size());
    for (const auto& attribute : node.attributes) {
      pairs.push_back(attribute.key + "=" + attribute.value);
    }
    // Attributes are shortened as one joined string, not pair by pair.
    writeLine(out, indent + "Attributes: " + F::shorten(joined(pairs, ", ")));
  }
  if (node.link && !util::isBlank(*node.link)) {
    writeLine(out, indent + "Link: " + F::shorten(util::trim(*node.link)));
  }
  if (!node.icons.empty()) writeLine(out, indent + "Icons: " + joined(node.icons, ", "));
}

// A sheet's nodes with their children lists, in map order.
struct SheetTree {
  std::unordered_map<std::string_view, const MindMapNode*> byId;
  std::unordered_map<std::string_view, std::vector<const MindMapNode*>> children;

  // Only nodes of this sheet are indexed; children keep the order of map.nodes, which sets the
  // walk order.
  SheetTree(const MindMap& map, std::string_view sheetId) {
    for (const MindMapNode& node : map.nodes) {
      if (node.sheetId != sheetId) continue;
      byId[node.id] = &node;
      if (node.parentId) children[*node.parentId].push_back(&node);
    }
  }

  struct Visit {
    const MindMapNode* node;
    std::size_t depth;
  };

  // Depth-first from the root in map order; a collapsed node's subtree is
  // left out. Walked with an explicit stack and each id once, so that a deep
  // or damaged (cyclic) tree neither exhausts the call stack nor loops.
  std::vector<Visit> walk(std::string_view rootId) const {
    std::vector<Visit> order;
    auto root = byId.find(rootId);
    if (root == byId.end()) return order;
    std::unordered_set<std::string_view> seen;
    std::vector<Visit> stack{{root->second, 0}};
    while (!stack.empty()) {
      const Visit visit = stack.back();
      stack.pop_back();
      // A node reached a second time, as in a cycle, is skipped before it is output or expanded.
      if (!seen.insert(visit.node->id).second) continue;
      order.push_back(visit);
      // A collapsed node is itself listed; only its descendants are left out.
      if (visit.node->collapsed) continue;
      auto kids = children.find(visit.node->id);
      if (kids == children.end()) continue;
      // Children are pushed in reverse, so the first child is popped and printed first.
      for (auto it = kids->second.rbegin(); it != kids->second.rend(); ++it) {
        stack.push_back({*it, visit.depth + 1});
      }
    }
    return order;
  }
};

std::string inQuotes(std::string_view text) {
  std::string out = "\"";
  out.append(text);
  out.push_back('"');
  return out;
}

}  // namespace

std::string shortNodeId(std::string_view id) {
  // Ids of up to 8 characters are kept whole; longer ones are cut to their first 8 bytes.
  return std::string(id.size() <= kShortIdLength ? id : id.substr(0, kShortIdLength));
}

std::string trimRight(std::string_view text) {
  // end tracks the position just past the last non-white character, so trailing white space of any
  // width whiteSpaceAt reports is dropped, and an all-white text gives an empty string.
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = reply_scan::whiteSpaceAt(text, i)) {
      i += n;
    } else {
      end = ++i;
    }
  }
  return std::string(text.substr(0, end));
}

std::string NodeAiContextFormatter::shorten(std::string_view text) {
  std::string result = collapseWhiteSpace(text);
  // Measured and cut in UTF-16 units: a result of 221 units keeps its first 220 and gains "…",
  // while one of 220 is unchanged.
  if (util::utf16Length(result) > kMaxMetadataLength) {
    result = util::utf16Substring(result, 0, kMaxMetadataLength) + "…";
  }
  return result;
}

std::string NodeAiContextFormatter::stripHtml(std::string_view html) {
  // First pass: break tags become a space, so words on either side of a line break stay apart once
  // the other tags are removed.
  std::string spaced;
  spaced.reserve(html.size());
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      if (std::size_t length = breakTagAt(html, i)) {
        spaced.push_back(' ');
        i += length;
        continue;
      }
    }
    spaced.push_back(html[i++]);
  }

  std::string text;
  text.reserve(spaced.size());
  for (std::size_t i = 0; i < spaced.size();) {
    // Second pass removes every other <…> tag. A "<" with ">" right after it is kept as text, and
    // a "<" with no later ">" keeps the rest of the text as it is.
    if (spaced[i] == '<') {
      const std::size_t close = spaced.find('>', i + 1);
      if (close == std::string::npos) {
        // No tag can end anywhere after this point.
        text.append(spaced, i, std::string::npos);
        break;
      }
      if (close > i + 1) {
        i = close + 1;
        continue;
      }
    }
    text.push_back(spaced[i++]);
  }

  // Entities are decoded only after tags are removed, so a decoded &lt; is never taken as the
  // start of a tag.
  text = util::replaceAll(text, "&nbsp;", " ");
  text = util::replaceAll(text, "&amp;", "&");
  text = util::replaceAll(text, "&lt;", "<");
  text = util::replaceAll(text, "&gt;", ">");
  text = util::replaceAll(text, "&quot;", "\"");
  return collapseWhiteSpace(text);
}

std::string NodeAiContextFormatter::buildMapContextBlock(const MindMap& map) {
  std::string out;
  writeLine(out, "## Map context: " + inQuotes(map.title));
  // Sheet titles and per-sheet headings appear only when the map has more than one sheet.
  const bool severalSheets = map.sheets.size() > 1;
  if (severalSheets) {
    std::vector<std::string> titles;
    for (const auto& sheet : map.sheets) titles.push_back(sheet.title);
    writeLine(out, "Sheets: " + joined(titles, ", "));
  }
  for (const auto& sheet : map.sheets) {
    if (severalSheets) out += "\n### " + sheet.title + "\n";
    const SheetTree tree(map, sheet.id);
    for (const auto& [node, depth] : tree.walk(sheet.rootNodeId)) {
      // Two spaces per depth level; depth 0 is labelled Root and depth 1 Branch, and deeper nodes
      // get no label.
      const std::string indent(depth * 2, ' ');
      std::string line = indent + "- ";
      if (depth == 0) {
        line += "Root: ";
      } else if (depth == 1) {
        line += "Branch: ";
      }
      writeLine(out, line + inQuotes(node->text));
      appendNodeMetadata(out, *node, indent + "  ");
    }
  }
  // Drops the final line feed left by writeLine.
  return trimRight(out);
}

std::string NodeAiContextFormatter::buildNodeContextBlock(const std::vector<MindMapNode>& nodes,
                                                          const MindMapNode& node,
                                                          std::string_view heading) {
  // Indexes all given nodes whatever their sheet; the keys view into the nodes' strings.
  std::unordered_map<std::string_view, const MindMapNode*> byId;
  std::unordered_map<std::string_view, std::vector<const MindMapNode*>> children;
  for (const MindMapNode& entry : nodes) {
    byId[entry.id] = &entry;
    if (entry.parentId) children[*entry.parentId].push_back(&entry);
  }

  std::vector<const MindMapNode*> lineage{&node};
  std::unordered_set<std::string_view> seen{node.id};
  // Climbs parent links from the node. It stops at a node with no parent, at a parent id missing
  // from nodes, or at a parent already in the lineage, so a cycle ends the climb.
  for (const MindMapNode* current = &node; current->parentId;) {
    auto parent = byId.find(*current->parentId);
    if (parent == byId.end() || !seen.insert(parent->second->id).second) break;
    current = parent->second;
    lineage.push_back(current);
  }
  // Reversed so the lineage runs root first and ends with the selected node.
  std::reverse(lineage.begin(), lineage.end());

  std::string out;
  writeLine(out, heading);
  for (std::size_t j = 0; j < lineage.size(); ++j) {
    const MindMapNode& entry = *lineage[j];
    // The last entry is always Selected, even when it is the only one; otherwise the first is Root
    // and the rest Ancestor. For lineage A > B > C the labels are Root, Ancestor, Selected.
    const char* label = j + 1 == lineage.size() ? "Selected" : j == 0 ? "Root" : "Ancestor";
    writeLine(out, std::string("- ") + label + ": " + inQuotes(entry.text));
    appendNodeMetadata(out, entry, "  ");
    // An entry without a parent gets no sibling line.
    if (!entry.parentId) continue;
    std::vector<std::string> siblings;
    bool more = false;
    if (auto kids = children.find(*entry.parentId); kids != children.end()) {
      for (const MindMapNode* sibling : kids->second) {
        if (sibling->id == entry.id) continue;
        // At most 10 siblings are listed; finding an 11th ends the loop and adds ", …".
        if (siblings.size() == kMaxSiblings) {
          more = true;
          break;
        }
        siblings.push_back(inQuotes(sibling->text));
      }
    }
    if (!siblings.empty()) {
      writeLine(out, "  Siblings: " + joined(siblings, ", ") + (more ? ", …" : ""));
    }
  }
  std::vector<std::string> path;
  for (const MindMapNode* entry : lineage) path.push_back(entry->text);
  writeLine(out, "Path from root: " + joined(path, " > "));

  writeLine(out, "\nImmediate children:");
  // Children come from the same index, in the order of nodes.
  auto kids = children.find(node.id);
  if (kids == children.end()) {
    writeLine(out, "- none");
  } else {
    for (const MindMapNode* child : kids->second) {
      writeLine(out, "- " + inQuotes(child->text));
      appendNodeMetadata(out, *child, "  ");
    }
  }
  return trimRight(out);
}

std::string NodeAiContextFormatter::mapOutline(const MindMap& map) {
  std::string out;
  const bool severalSheets = map.sheets.size() > 1;
  for (const auto& sheet : map.sheets) {
    if (severalSheets) out += "### " + sheet.title + "\n";
    const SheetTree tree(map, sheet.id);
    for (const auto& [node, depth] : tree.walk(sheet.rootNodeId)) {
      // One space per depth level here, unlike the two of the map context block, and no metadata.
      out += std::string(depth, ' ') + "- [" + shortNodeId(node->id) + "] " + node->text + "\n";
    }
  }
  return out;
}

std::string NodeAiContextFormatter::truncatedMapOutline(const MindMap& map) {
  const std::string outline = mapOutline(map);
  // Pieces between line feeds; the piece after a final line feed counts.
  const std::size_t pieces =
      static_cast<std::size_t>(std::count(outline.begin(), outline.end(), '\n')) + 1;
  // An outline of up to 39 lines plus its final line feed, or an empty one, is returned whole.
  if (pieces <= kMaxOutlinePieces) return outline;
  std::size_t cut = 0;
  // Each step moves cut just past the next line feed. The check above guarantees at least 40 line
  // feeds exist, so find never returns npos here.
  for (std::size_t i = 0; i < kMaxOutlinePieces; ++i) cut = outline.find('\n', cut) + 1;
  // `cut` is just past the 40th line feed; the 40 pieces exclude it.
  return outline.substr(0, cut - 1) + "\n… (" + std::to_string(pieces - kMaxOutlinePieces) +
         " more nodes omitted for brevity)";
}

}  // namespace peltrix::ai
