/*
 * Decides which node actions the canvas hooks allow, turns the allowed ones into a context menu
 * list split into groups by separators, and gives the shortcut text shown after an action's label.
 * contextMenuEntries relies on actionAvailable to filter each entry.
 */
#include "features/map_view/ui/canvas/node_actions.h"

namespace peltrix::ui {

// An action that needs a hook is available only when that hook is set; rename and add child both
// depend on the same editText hook.
bool actionAvailable(NodeAction action, const CanvasHooks& hooks) {
  switch (action) {
    case NodeAction::rename:
    case NodeAction::addChild:
      return static_cast<bool>(hooks.editText);
    case NodeAction::toggleCollapse:
    case NodeAction::realignChildren:
    case NodeAction::deleteNode:
    case NodeAction::deselect:
      return true;
    case NodeAction::style:
      return static_cast<bool>(hooks.editStyle);
    case NodeAction::icons:
      return static_cast<bool>(hooks.editIcons);
    case NodeAction::properties:
      return static_cast<bool>(hooks.openProperties);
    case NodeAction::note:
      return static_cast<bool>(hooks.editNote);
    case NodeAction::link:
      return static_cast<bool>(hooks.editLink);
    case NodeAction::tags:
      return static_cast<bool>(hooks.editTags);
    case NodeAction::attributes:
      return static_cast<bool>(hooks.editAttributes);
    case NodeAction::details:
      return static_cast<bool>(hooks.editDetails);
    case NodeAction::aiExtend:
      return static_cast<bool>(hooks.openExtend);
    case NodeAction::aiNote:
      return static_cast<bool>(hooks.openResearch);
    case NodeAction::aiChat:
      return static_cast<bool>(hooks.openNodeChat);
  }
  // Reached only for a value outside the listed enumerators.
  return false;
}

std::vector<std::optional<MenuEntry>> contextMenuEntries(bool collapsed, bool hasChildren,
                                                         bool noteBlank, const CanvasHooks& hooks) {
  // Deselect, though always available, is not among these entries; the toggle and note labels
  // change with `collapsed` and `noteBlank`.
  const std::vector<std::vector<MenuEntry>> groups{
      {
          {NodeAction::rename, "rename", "Rename"},
          {NodeAction::addChild, "add_child", "Add child"},
          {NodeAction::toggleCollapse, "toggle_collapse", collapsed ? "Expand" : "Collapse"},
          {NodeAction::realignChildren, "realign_children", "Realign children"},
      },
      {
          {NodeAction::style, "style", "Style"},
          {NodeAction::icons, "icons", "Edit icons"},
          {NodeAction::properties, "properties", "Properties"},
      },
      {
          {NodeAction::note, "note", noteBlank ? "Add note" : "Edit note"},
          {NodeAction::link, "link", "Edit link"},
          {NodeAction::tags, "tags", "Edit tags"},
          {NodeAction::attributes, "attributes", "Edit attributes"},
          {NodeAction::details, "details", "Edit details"},
      },
      {
          {NodeAction::aiExtend, "ai_extend", "Extend with AI"},
          {NodeAction::aiNote, "ai_note", "Add note with AI"},
          {NodeAction::aiChat, "ai_chat", "Chat about node with AI"},
      },
      {
          {NodeAction::deleteNode, "delete", "Delete", true},
      },
  };
  std::vector<std::optional<MenuEntry>> entries;
  for (const auto& group : groups) {
    bool opened = false;
    for (const MenuEntry& entry : group) {
      if (!actionAvailable(entry.action, hooks)) continue;
      // Realigning is hidden for a node without children even when available.
      if (entry.action == NodeAction::realignChildren && !hasChildren) continue;
      // A std::nullopt marks a separator, added before a group's first kept entry only if
      // something precedes it. So the list never starts with one, and a group with nothing kept
      // (for example, no style, icons or properties hooks) leaves no doubled separator.
      if (!opened && !entries.empty()) entries.push_back(std::nullopt);
      opened = true;
      entries.push_back(entry);
    }
  }
  return entries;
}

// Only these four actions have a shortcut; every other action gets an empty suffix.
std::string shortcutSuffix(NodeAction action) {
  switch (action) {
    case NodeAction::rename:
      return " (F2)";
    case NodeAction::addChild:
      return " (Insert or Tab)";
    case NodeAction::deleteNode:
      return " (Delete)";
    case NodeAction::deselect:
      return " (Escape)";
    default:
      return {};
  }
}

}  // namespace peltrix::ui
