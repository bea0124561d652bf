// The actions the canvas offers on a node, with the values, labels and
// keyboard shortcuts under which the context menu and the action bar show
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/map_view/ui/canvas/canvas_hooks.h"

namespace peltrix::ui {

enum class NodeAction {
  rename,
  addChild,
  toggleCollapse,
  realignChildren,
  style,
  icons,
  properties,
  note,
  link,
  tags,
  attributes,
  details,
  aiExtend,
  aiNote,
  aiChat,
  deleteNode,
  deselect,
};

// Whether the canvas can carry the action out with the hooks it was given.
bool actionAvailable(NodeAction action, const CanvasHooks& hooks);

// One entry of the node's context menu; none stands for a divider.
struct MenuEntry {
  NodeAction action;
  std::string value;
  std::string label;
  bool destructive = false;
};

// The context menu of a node, in order, with dividers between the groups:
// only available actions, no divider at either end or twice in a row, and
// "Realign children" only for a node that has children.
std::vector<std::optional<MenuEntry>> contextMenuEntries(bool collapsed, bool hasChildren,
                                                         bool noteBlank, const CanvasHooks& hooks);

// The shortcut shown after a tooltip, e.g. " (F2)"; empty when there is none.
std::string shortcutSuffix(NodeAction action);

}  // namespace peltrix::ui
