// Pieces of prompt text shared by the strategies.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/models/mindmap.h"

namespace peltrix::ai::prompt_text {

inline constexpr const char* kFenceOpen = "```json";
inline constexpr const char* kFenceClose = "```";

// The menu of actions in the default extend prompts, through its last line
// feed.
inline constexpr const char* kActionChoice =
    "Choose the action type that best fits the content:\n"
    "  • addChild    — a new distinct sub-concept worth its own node\n"
    "  • appendDetail— a short factual definition or description (≤2 sentences)\n"
    "  • appendNote  — a longer analysis, caveat, source citation, or research note\n"
    "  • setLink     — an authoritative reference URL\n"
    "  • renameNode  — rename an existing node to a clearer label\n"
    "  • deleteNode  — remove a node that is redundant or incorrect\n";

// Appends the text and a line feed.
inline void writeLine(std::string& out, std::string_view line) {
  out.append(line);
  out.push_back('\n');
}

inline const models::MindMap& requireMap(const std::shared_ptr<const models::MindMap>& map) {
  if (!map) throw std::invalid_argument("an extend prompt needs a map");
  return *map;
}

}  // namespace peltrix::ai::prompt_text
