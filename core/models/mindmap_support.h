// The smaller entities of a map: sheets (tabs), node attributes, boundaries
// around sibling groups, named styles and the map's display properties.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/models/styles.h"

namespace peltrix::models {

// One tab of a map; each sheet has exactly one root node.
struct Sheet {
  std::string id;
  std::string mapId;
  std::string title;
  std::string rootNodeId;
  // Position among the map's sheets, 0 first.
  int displayOrder = 0;

  nlohmann::ordered_json toJson() const;
  static Sheet fromJson(const nlohmann::json& json);
  static Sheet fromJson(const nlohmann::ordered_json& json);

  bool operator==(const Sheet&) const = default;
};

// One key/value attribute of a node.
struct NodeAttribute {
  std::string key;
  std::string value;

  nlohmann::ordered_json toJson() const;
  // Both keys are required and must hold texts.
  static NodeAttribute fromJson(const nlohmann::json& json);
  static NodeAttribute fromJson(const nlohmann::ordered_json& json);

  bool operator==(const NodeAttribute&) const = default;
};

// A frame drawn around a group of sibling nodes.
struct Boundary {
  std::string id;
  std::string mapId;
  std::string sheetId;
  std::vector<std::string> nodeIds;
  std::optional<std::string> title;

  nlohmann::ordered_json toJson() const;
  static Boundary fromJson(const nlohmann::json& json);
  static Boundary fromJson(const nlohmann::ordered_json& json);

  bool operator==(const Boundary&) const = default;
};

// A node style that nodes refer to by name.
struct NamedStyle {
  std::string id;
  std::string mapId;
  std::string name;
  NodeStyle style;

  nlohmann::ordered_json toJson() const;
  static NamedStyle fromJson(const nlohmann::json& json);
  static NamedStyle fromJson(const nlohmann::ordered_json& json);

  bool operator==(const NamedStyle&) const = default;
};

// Per-map display properties; all keys are always written.
struct MapProperties {
  // Colour texts.
  std::vector<std::string> edgeColorConfiguration;
  bool autoCompactLayout = false;
  bool showNoteIcons = true;
  bool showIconsBesideNodes = true;
  bool showTagsUnderNodes = true;
  bool fitToViewport = false;

  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;
  // Missing keys take their defaults.
  static MapProperties fromJson(const nlohmann::json& json);
  static MapProperties fromJson(const nlohmann::ordered_json& json);

  bool operator==(const MapProperties&) const = default;
};

}  // namespace peltrix::models
