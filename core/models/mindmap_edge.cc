/*
 * Converts free arrow links to and from JSON and derives changed copies. Both JSON flavours feed
 * one template reader, which requires the five identifier texts, reads the label as optional and
 * keeps the default arrow style when style is missing or null. toJson omits the label when it is
 * none but always writes the style as a nested object.
 */
#include "core/models/mindmap_edge.h"

#include "core/models/json_fields.h"

namespace peltrix::models {

using namespace json_fields;

namespace {

constexpr const char* kEdge = "MindMapEdge";

template <typename J>
MindMapEdge readEdge(const J& json) {
  requireObject(json, kEdge);
  MindMapEdge edge;
  edge.id = readRequiredText(json, "id", kEdge);
  edge.mapId = readRequiredText(json, "mapId", kEdge);
  edge.sheetId = readRequiredText(json, "sheetId", kEdge);
  edge.sourceId = readRequiredText(json, "sourceId", kEdge);
  edge.targetId = readRequiredText(json, "targetId", kEdge);
  edge.label = readOptionalText(json, "label", kEdge);
  if (const J* style = present(json, "style")) {
    edge.style = ArrowLinkStyle::fromJson(*style);
  }
  return edge;
}

}  // namespace

nlohmann::ordered_json MindMapEdge::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = id;
  json["mapId"] = mapId;
  json["sheetId"] = sheetId;
  json["sourceId"] = sourceId;
  json["targetId"] = targetId;
  if (label) json["label"] = *label;
  json["style"] = style.toJson();
  return json;
}

MindMapEdge MindMapEdge::fromJson(const nlohmann::json& json) {
  return readEdge(json);
}
MindMapEdge MindMapEdge::fromJson(const nlohmann::ordered_json& json) {
  return readEdge(json);
}

// Works on a copy of this edge and passes each field to its matching Change in declaration order;
// this edge itself is not modified.
MindMapEdge MindMapEdge::copyWith(const MindMapEdgeChanges& changes) const {
  MindMapEdge copy = *this;
  changes.id.applyTo(copy.id);
  changes.mapId.applyTo(copy.mapId);
  changes.sheetId.applyTo(copy.sheetId);
  changes.sourceId.applyTo(copy.sourceId);
  changes.targetId.applyTo(copy.targetId);
  changes.label.applyTo(copy.label);
  changes.style.applyTo(copy.style);
  return copy;
}

}  // namespace peltrix::models
