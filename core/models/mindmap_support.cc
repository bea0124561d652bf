/*
 * Reads and writes the JSON forms of sheets, node attributes, boundaries, named styles and map
 * properties. Each type's two fromJson overloads share one template reader, so plain and ordered
 * JSON follow the same rules; each reader first requires an object, then reads its fields through
 * the shared field readers. The writers build ordered JSON, so keys come out in the order they are
 * listed, and required fields are written unconditionally.
 */
#include "core/models/mindmap_support.h"

#include <limits>

#include "core/models/json_fields.h"

namespace peltrix::models {

using namespace json_fields;

namespace {

constexpr const char* kSheet = "Sheet";
constexpr const char* kNodeAttribute = "NodeAttribute";
constexpr const char* kBoundary = "Boundary";
constexpr const char* kNamedStyle = "NamedStyle";
constexpr const char* kMapProperties = "MapProperties";

template <typename J>
Sheet readSheet(const J& json) {
  requireObject(json, kSheet);
  Sheet sheet;
  sheet.id = readRequiredText(json, "id", kSheet);
  sheet.mapId = readRequiredText(json, "mapId", kSheet);
  sheet.title = readRequiredText(json, "title", kSheet);
  sheet.rootNodeId = readRequiredText(json, "rootNodeId", kSheet);
  // displayOrder is optional and defaults to 0; readInteger returns long long, so the range is
  // checked before narrowing: 3000000000 is above the int maximum 2147483647 and throws instead of
  // wrapping. Huge unsigned values that readInteger saturates fail here too.
  long long order = readInteger(json, "displayOrder", kSheet, 0);
  if (order < std::numeric_limits<int>::min() || order > std::numeric_limits<int>::max()) {
    throw JsonFormatException(describe(kSheet, "displayOrder") + " is out of range");
  }
  sheet.displayOrder = static_cast<int>(order);
  return sheet;
}

template <typename J>
NodeAttribute readAttribute(const J& json) {
  requireObject(json, kNodeAttribute);
  // A braced initialiser list evaluates its elements left to right, so a missing key is reported
  // before a missing value.
  return NodeAttribute{readRequiredText(json, "key", kNodeAttribute),
                       readRequiredText(json, "value", kNodeAttribute)};
}

template <typename J>
Boundary readBoundary(const J& json) {
  requireObject(json, kBoundary);
  Boundary boundary;
  boundary.id = readRequiredText(json, "id", kBoundary);
  boundary.mapId = readRequiredText(json, "mapId", kBoundary);
  boundary.sheetId = readRequiredText(json, "sheetId", kBoundary);
  // Missing or null nodeIds gives an empty list, and the title stays none when absent.
  boundary.nodeIds = readTextList(json, "nodeIds", kBoundary);
  boundary.title = readOptionalText(json, "title", kBoundary);
  return boundary;
}

template <typename J>
NamedStyle readNamedStyle(const J& json) {
  requireObject(json, kNamedStyle);
  NamedStyle named;
  named.id = readRequiredText(json, "id", kNamedStyle);
  named.mapId = readRequiredText(json, "mapId", kNamedStyle);
  named.name = readRequiredText(json, "name", kNamedStyle);
  // A missing or null style keeps the default NodeStyle instead of failing.
  if (const J* style = present(json, "style")) {
    named.style = NodeStyle::fromJson(*style);
  }
  return named;
}

template <typename J>
MapProperties readProperties(const J& json) {
  requireObject(json, kMapProperties);
  // A default-constructed instance supplies each flag's fallback, so a missing key takes its
  // member initialiser's value: an absent showNoteIcons becomes true, an absent fitToViewport
  // false.
  MapProperties defaults;
  MapProperties properties;
  // A missing or null list is empty; items are checked only as texts, not as colours.
  properties.edgeColorConfiguration = readTextList(json, "edgeColorConfiguration", kMapProperties);
  properties.autoCompactLayout =
      readBool(json, "autoCompactLayout", kMapProperties, defaults.autoCompactLayout);
  properties.showNoteIcons =
      readBool(json, "showNoteIcons", kMapProperties, defaults.showNoteIcons);
  properties.showIconsBesideNodes =
      readBool(json, "showIconsBesideNodes", kMapProperties, defaults.showIconsBesideNodes);
  properties.showTagsUnderNodes =
      readBool(json, "showTagsUnderNodes", kMapProperties, defaults.showTagsUnderNodes);
  properties.fitToViewport =
      readBool(json, "fitToViewport", kMapProperties, defaults.fitToViewport);
  return properties;
}

}  // namespace

nlohmann::ordered_json Sheet::toJson() const {
  // Each pair of a key and a value becomes an object member; all five fields are always written,
  // displayOrder as an integer.
  return nlohmann::ordered_json{{"id", id},
                                {"mapId", mapId},
                                {"title", title},
                                {"rootNodeId", rootNodeId},
                                {"displayOrder", displayOrder}};
}
Sheet Sheet::fromJson(const nlohmann::json& json) {
  return readSheet(json);
}
Sheet Sheet::fromJson(const nlohmann::ordered_json& json) {
  return readSheet(json);
}

nlohmann::ordered_json NodeAttribute::toJson() const {
  return nlohmann::ordered_json{{"key", key}, {"value", value}};
}
NodeAttribute NodeAttribute::fromJson(const nlohmann::json& json) {
  return readAttribute(json);
}
NodeAttribute NodeAttribute::fromJson(const nlohmann::ordered_json& json) {
  return readAttribute(json);
}

nlohmann::ordered_json Boundary::toJson() const {
  // nodeIds is written even when empty, giving [].
  nlohmann::ordered_json json{
      {"id", id}, {"mapId", mapId}, {"sheetId", sheetId}, {"nodeIds", nodeIds}};
  // title is omitted when none, which the reader turns back into none.
  if (title) json["title"] = *title;
  return json;
}
Boundary Boundary::fromJson(const nlohmann::json& json) {
  return readBoundary(json);
}
Boundary Boundary::fromJson(const nlohmann::ordered_json& json) {
  return readBoundary(json);
}

nlohmann::ordered_json NamedStyle::toJson() const {
  // The style is always written as a nested object, even when it holds only defaults.
  return nlohmann::ordered_json{
      {"id", id}, {"mapId", mapId}, {"name", name}, {"style", style.toJson()}};
}
NamedStyle NamedStyle::fromJson(const nlohmann::json& json) {
  return readNamedStyle(json);
}
NamedStyle NamedStyle::fromJson(const nlohmann::ordered_json& json) {
  return readNamedStyle(json);
}

nlohmann::ordered_json MapProperties::toJson() const {
  return nlohmann::ordered_json{{"edgeColorConfiguration", edgeColorConfiguration},
                                {"autoCompactLayout", autoCompactLayout},
                                {"showNoteIcons", showNoteIcons},
                                {"showIconsBesideNodes", showIconsBesideNodes},
                                {"showTagsUnderNodes", showTagsUnderNodes},
                                {"fitToViewport", fitToViewport}};
}
std::string MapProperties::toJsonText() const {
  // Compact single-line text with keys in the order toJson inserted them.
  return toJson().dump();
}
MapProperties MapProperties::fromJson(const nlohmann::json& json) {
  return readProperties(json);
}
MapProperties MapProperties::fromJson(const nlohmann::ordered_json& json) {
  return readProperties(json);
}

}  // namespace peltrix::models
