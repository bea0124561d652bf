// A plain node for hand-built test maps: its place in the map, its text, and
// fixed creation and change times.
#pragma once

#include <optional>
#include <string>

#include "core/models/mindmap_node.h"
#include "core/util/date_time.h"

namespace peltrix::testing {

inline models::MindMapNode plainNode(const std::string& mapId, const std::string& sheetId,
                                     const std::string& id, std::optional<std::string> parent,
                                     const std::string& text) {
  models::MindMapNode node;
  node.id = id;
  node.mapId = mapId;
  node.sheetId = sheetId;
  node.parentId = std::move(parent);
  node.text = text;
  node.createdAt = util::DateTime::fromEpochSeconds(1'700'000'000);
  node.modifiedAt = node.createdAt;
  return node;
}

}  // namespace peltrix::testing
