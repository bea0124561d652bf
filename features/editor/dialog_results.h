// The texts the node edit dialogs are opened with, and how their confirmed
// results become content commands. Cancelling a dialog builds nothing; the
// caller simply does not call these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/models/mindmap_node.h"
#include "core/models/mindmap_support.h"
#include "core/models/styles.h"
#include "features/editor/editor_command.h"

namespace peltrix::editor {

// Tags joined with ", ".
std::string tagsDialogText(const std::vector<std::string>& tags);
// Split at every run of commas and line feeds, pieces trimmed, empty pieces
// dropped, repeats dropped (first kept, case-sensitive).
std::vector<std::string> parseTagsText(std::string_view text);

// One line per attribute: key + ": " + value, or the key alone when the value
// is blank.
std::string attributesDialogText(const std::vector<models::NodeAttribute>& attributes);
// One attribute per non-empty trimmed line; "key: value" split at the first
// colon, both sides trimmed (an empty key skips the line); a line without a
// colon is a key with an empty value.
std::vector<models::NodeAttribute> parseAttributesText(std::string_view text);

// The rename command, or none when the text did not change. The text is used
// as entered (not trimmed).
CommandPtr renameFromDialog(DatabaseHandle database, const models::MindMapNode& node,
                            const std::string& text);
// An empty editor result removes the note / the detail.
CommandPtr noteFromDialog(DatabaseHandle database, const models::MindMapNode& node,
                          const std::string& html);
CommandPtr detailsFromDialog(DatabaseHandle database, const models::MindMapNode& node,
                             const std::string& html);
// Trimmed; an empty link removes it.
CommandPtr linkFromDialog(DatabaseHandle database, const models::MindMapNode& node,
                          std::string_view text);
CommandPtr tagsFromDialog(DatabaseHandle database, const models::MindMapNode& node,
                          std::string_view text);
CommandPtr attributesFromDialog(DatabaseHandle database, const models::MindMapNode& node,
                                std::string_view text);
CommandPtr iconsFromPicker(DatabaseHandle database, const models::MindMapNode& node,
                           std::vector<std::string> icons);
CommandPtr styleFromPanel(DatabaseHandle database, const models::MindMapNode& node,
                          models::NodeStyle style);
CommandPtr collapseToggle(DatabaseHandle database, const models::MindMapNode& node);

}  // namespace peltrix::editor
