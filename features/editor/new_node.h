// The node that "Add child" creates under a parent.
#pragma once

#include <string>

#include "core/models/mindmap_node.h"

namespace peltrix::editor {

inline constexpr const char* kNewNodeText = "New node";

// A fresh leaf on the parent's map and sheet: new random id, the entered text
// (or "New node" when nothing was entered), right side, normal type, created
// and modified now, the default style, no position and no content besides.
models::MindMapNode newChildNode(const models::MindMapNode& parent, const std::string& enteredText);

}  // namespace peltrix::editor
