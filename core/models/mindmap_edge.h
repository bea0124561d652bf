// A free arrow link from one node to another on the same sheet (not the
// connector between a parent and its child).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/models/change.h"
#include "core/models/styles.h"

namespace peltrix::models {

struct MindMapEdgeChanges;

struct MindMapEdge {
  std::string id;
  std::string mapId;
  std::string sheetId;
  std::string sourceId;
  std::string targetId;
  std::optional<std::string> label;
  ArrowLinkStyle style;

  nlohmann::ordered_json toJson() const;
  static MindMapEdge fromJson(const nlohmann::json& json);
  static MindMapEdge fromJson(const nlohmann::ordered_json& json);

  MindMapEdge copyWith(const MindMapEdgeChanges& changes) const;
  bool operator==(const MindMapEdge&) const = default;
};

struct MindMapEdgeChanges {
  Change<std::string> id{};
  Change<std::string> mapId{};
  Change<std::string> sheetId{};
  Change<std::string> sourceId{};
  Change<std::string> targetId{};
  Change<std::optional<std::string>> label{};
  Change<ArrowLinkStyle> style{};
};

}  // namespace peltrix::models
