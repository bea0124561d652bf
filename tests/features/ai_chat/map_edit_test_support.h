// Edits written as short text, so that tables of replies can state what
// each should read as.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "features/ai_chat/models/map_edit.h"

namespace peltrix::ai::testing {

// "addChild(parentId=a,text=T,tempId=t1)": only the fields that are set, in
// field order; an empty text shows as "".
inline std::string describe(const MapEdit& edit) {
  std::string out(mapEditActionName(edit.action));
  out += '(';
  bool first = true;
  auto field = [&](const char* name, const std::optional<std::string>& value) {
    if (!value) return;
    if (!first) out += ',';
    first = false;
    out += name;
    out += '=';
    out += value->empty() ? std::string("\"\"") : *value;
  };
  field("nodeId", edit.nodeId);
  field("parentId", edit.parentId);
  field("text", edit.text);
  field("url", edit.url);
  field("tempId", edit.tempId);
  return out + ')';
}

// "none" for no result, "[]" for an empty one, else the edits joined by "; ".
inline std::string describe(const std::optional<std::vector<MapEdit>>& edits) {
  if (!edits) return "none";
  if (edits->empty()) return "[]";
  std::string out;
  for (const MapEdit& edit : *edits) {
    if (!out.empty()) out += "; ";
    out += describe(edit);
  }
  return out;
}

}  // namespace peltrix::ai::testing
