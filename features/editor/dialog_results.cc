/*
 * Converts node tags and attributes to and from the plain text the dialogs edit, and wraps each
 * confirmed dialog result into the matching content command. Every factory copies the given node
 * into its command as the undo snapshot. Only renameFromDialog can return null, when the text is
 * unchanged; the other factories build a command even when the new value equals the current one.
 */
#include "features/editor/dialog_results.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

#include "core/util/text.h"
#include "features/editor/content_commands.h"

namespace peltrix::editor {

using models::MindMapNode;

std::string tagsDialogText(const std::vector<std::string>& tags) {
  return util::join(tags, ", ");
}

std::vector<std::string> parseTagsText(std::string_view text) {
  std::vector<std::string> tags;
  std::unordered_set<std::string> seen;
  size_t start = 0;
  // Using <= makes the piece after the last separator count too: "a," yields "a" and then an empty
  // piece, and empty text runs once and yields nothing. The loop stops once start passes the end.
  while (start <= text.size()) {
    size_t end = text.find_first_of(",\n", start);
    if (end == std::string_view::npos) end = text.size();
    // When start equals the size, substr returns an empty view instead of throwing. Example: "a,
    // b,,a" gives pieces "a", " b", "" and "a", which end up as ["a", "b"].
    std::string tag = util::trim(text.substr(start, end - start));
    if (!tag.empty() && seen.insert(tag).second) tags.push_back(std::move(tag));
    start = end + 1;
  }
  return tags;
}

std::string attributesDialogText(const std::vector<models::NodeAttribute>& attributes) {
  std::vector<std::string> lines;
  lines.reserve(attributes.size());
  for (const models::NodeAttribute& attribute : attributes) {
    // A whitespace-only value is shown as the key alone, so parsing it back yields an empty value.
    lines.push_back(util::isBlank(attribute.value) ? attribute.key
                                                   : attribute.key + ": " + attribute.value);
  }
  return util::join(lines, "\n");
}

std::vector<models::NodeAttribute> parseAttributesText(std::string_view text) {
  std::vector<models::NodeAttribute> attributes;
  for (const std::string& rawLine : util::split(text, '\n')) {
    std::string line = util::trim(rawLine);
    if (line.empty()) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      // With no colon, the whole trimmed line becomes the key.
      attributes.push_back({line, ""});
      continue;
    }
    // Only the first colon splits the line, so "time: 10:30" becomes key "time" and value "10:30".
    std::string key = util::trim(std::string_view(line).substr(0, colon));
    // A line such as ": value" has an empty key and is dropped entirely.
    if (key.empty()) continue;
    attributes.push_back({std::move(key), util::trim(std::string_view(line).substr(colon + 1))});
  }
  return attributes;
}

CommandPtr renameFromDialog(DatabaseHandle database, const MindMapNode& node,
                            const std::string& text) {
  // Exact comparison: "Idea " against "Idea" counts as a change and builds a command.
  if (text == node.text) return nullptr;
  return std::make_shared<RenameNodeCommand>(std::move(database), node, text);
}

namespace {
// Only an exactly empty string becomes none; HTML made only of whitespace is kept as a note or
// detail.
std::optional<std::string> noneWhenEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}
}  // namespace

CommandPtr noteFromDialog(DatabaseHandle database, const MindMapNode& node,
                          const std::string& html) {
  return std::make_shared<UpdateNoteCommand>(std::move(database), node, noneWhenEmpty(html));
}

CommandPtr detailsFromDialog(DatabaseHandle database, const MindMapNode& node,
                             const std::string& html) {
  return std::make_shared<UpdateDetailCommand>(std::move(database), node, noneWhenEmpty(html));
}

CommandPtr linkFromDialog(DatabaseHandle database, const MindMapNode& node, std::string_view text) {
  // The link is trimmed before the emptiness check, so a link made only of spaces is removed.
  return std::make_shared<SetLinkCommand>(std::move(database), node,
                                          noneWhenEmpty(util::trim(text)));
}

CommandPtr tagsFromDialog(DatabaseHandle database, const MindMapNode& node, std::string_view text) {
  // Empty or blank text gives an empty tag list, which clears every tag.
  return std::make_shared<UpdateTagsCommand>(std::move(database), node, parseTagsText(text));
}

CommandPtr attributesFromDialog(DatabaseHandle database, const MindMapNode& node,
                                std::string_view text) {
  return std::make_shared<UpdateAttributesCommand>(std::move(database), node,
                                                   parseAttributesText(text));
}

CommandPtr iconsFromPicker(DatabaseHandle database, const MindMapNode& node,
                           std::vector<std::string> icons) {
  return std::make_shared<UpdateIconsCommand>(std::move(database), node, std::move(icons));
}

CommandPtr styleFromPanel(DatabaseHandle database, const MindMapNode& node,
                          models::NodeStyle style) {
  return std::make_shared<RestyleNodeCommand>(std::move(database), node, std::move(style));
}

CommandPtr collapseToggle(DatabaseHandle database, const MindMapNode& node) {
  return std::make_shared<ToggleCollapseCommand>(std::move(database), node);
}

}  // namespace peltrix::editor
