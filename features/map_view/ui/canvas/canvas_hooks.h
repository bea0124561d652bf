// What the canvas asks of the screen around it: the dialogs that edit a node
// and the sheets that show or act on one. The canvas turns every confirmed
// dialog result into an undoable command itself. An action whose hook is not
// set is not offered at all: its menu entry, action-bar button, shortcut and
// badge tap stay hidden.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/models/mindmap_node.h"
#include "core/models/styles.h"

namespace peltrix::ui {

struct CanvasHooks {
  // Each dialog answers once: the confirmed value, or none when cancelled.
  using TextDone = std::function<void(std::optional<std::string>)>;
  using IconsDone = std::function<void(std::optional<std::vector<std::string>>)>;
  using StyleDone = std::function<void(std::optional<models::NodeStyle>)>;
  using NodeSheet = std::function<void(const models::MindMapNode& node,
                                       const std::vector<models::MindMapNode>& sheetNodes)>;

  // The node text dialog ("Node text"), opened with the node's text, or the
  // empty text for a new child. Needed by rename and add child.
  std::function<void(const std::string& text, TextDone done)> editText;
  // The note dialog with the note's HTML; `isNew` when the note is missing
  // or blank. Answers HTML, empty when the editor was emptied.
  std::function<void(const models::MindMapNode& node, const std::string& html, bool isNew,
                     TextDone done)>
      editNote;
  std::function<void(const models::MindMapNode& node, const std::string& html, TextDone done)>
      editDetails;
  // Opened with the link or "", the tags joined by ", ", the attribute lines.
  std::function<void(const models::MindMapNode& node, const std::string& text, TextDone done)>
      editLink;
  std::function<void(const models::MindMapNode& node, const std::string& text, TextDone done)>
      editTags;
  std::function<void(const models::MindMapNode& node, const std::string& text, TextDone done)>
      editAttributes;
  std::function<void(const models::MindMapNode& node, IconsDone done)> editIcons;
  std::function<void(const models::MindMapNode& node, StyleDone done)> editStyle;
  // Replaces the canvas's own "Delete node?" confirmation.
  std::function<void(const models::MindMapNode& node, std::function<void(bool)> done)>
      confirmDelete;

  std::function<void(const models::MindMapNode& node,
                     const std::vector<models::MindMapNode>& sheetNodes, bool focusAiSection)>
      openProperties;
  NodeSheet openResearch;
  NodeSheet openExtend;
  NodeSheet openNodeChat;
};

}  // namespace peltrix::ui
