// One topic of a mind map: its text and rich content, its place in the tree,
// its stored position and its visual styles.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/models/change.h"
#include "core/models/enums.h"
#include "core/models/mindmap_support.h"
#include "core/models/styles.h"
#include "core/util/date_time.h"

namespace peltrix::models {

struct MindMapNodeChanges;

struct MindMapNode {
  std::string id;
  std::string mapId;
  std::string sheetId;
  // None for a sheet's root.
  std::optional<std::string> parentId;
  // The node's title, plain text.
  std::string text;
  // HTML fragments.
  std::optional<std::string> noteHtml;
  std::optional<std::string> detailHtml;
  // Image reference as the importer found it.
  std::optional<std::string> imageRef;
  std::optional<std::string> link;
  // Offset of the node's centre from the sheet root's centre; none means the
  // layout places the node.
  std::optional<double> positionX;
  std::optional<double> positionY;
  bool collapsed = false;
  PositionSide positionSide = PositionSide::bottomOrRight;
  NodeType nodeType = NodeType::normal;
  util::DateTime createdAt;
  util::DateTime modifiedAt;
  NodeStyle style;
  // Style of the connector from the parent to this node.
  std::optional<EdgeStyle> edgeStyle;
  std::vector<std::string> icons;
  std::vector<std::string> tags;
  std::vector<NodeAttribute> attributes;
  std::optional<CloudStyle> cloud;
  // Name of the named style the node refers to.
  std::optional<std::string> localisedStyleRef;
  // For a summary node: the sibling nodes it summarises.
  std::vector<std::string> summaryOf;

  // A new node with a fresh identifier, created and modified now, and every
  // other field at its default.
  static MindMapNode create(std::string mapId, std::string sheetId,
                            std::optional<std::string> parentId = std::nullopt,
                            std::string text = {});

  nlohmann::ordered_json toJson() const;
  static MindMapNode fromJson(const nlohmann::json& json);
  static MindMapNode fromJson(const nlohmann::ordered_json& json);

  MindMapNode copyWith(const MindMapNodeChanges& changes) const;
  bool operator==(const MindMapNode&) const = default;
};

struct MindMapNodeChanges {
  Change<std::string> id{};
  Change<std::string> mapId{};
  Change<std::string> sheetId{};
  Change<std::optional<std::string>> parentId{};
  Change<std::string> text{};
  Change<std::optional<std::string>> noteHtml{};
  Change<std::optional<std::string>> detailHtml{};
  Change<std::optional<std::string>> imageRef{};
  Change<std::optional<std::string>> link{};
  Change<std::optional<double>> positionX{};
  Change<std::optional<double>> positionY{};
  Change<bool> collapsed{};
  Change<PositionSide> positionSide{};
  Change<NodeType> nodeType{};
  Change<util::DateTime> createdAt{};
  Change<util::DateTime> modifiedAt{};
  Change<NodeStyle> style{};
  Change<std::optional<EdgeStyle>> edgeStyle{};
  Change<std::vector<std::string>> icons{};
  Change<std::vector<std::string>> tags{};
  Change<std::vector<NodeAttribute>> attributes{};
  Change<std::optional<CloudStyle>> cloud{};
  Change<std::optional<std::string>> localisedStyleRef{};
  Change<std::vector<std::string>> summaryOf{};
};

}  // namespace peltrix::models
