/*
 * Builds new mind-map nodes, converts them to and from JSON and derives changed copies. One
 * template reader serves both JSON flavours: the identifiers and both timestamps are required,
 * most rich fields are optional, enumerations fall back on their defaults, and nested styles,
 * attributes and the cloud are handed to their own fromJson. toJson writes the always-present
 * fields unconditionally and omits optional ones that are none, which matches how the reader
 * treats missing keys.
 */
#include "core/models/mindmap_node.h"

#include "core/models/json_fields.h"
#include "core/util/uuid.h"

namespace peltrix::models {

using namespace json_fields;

namespace {

constexpr const char* kNode = "MindMapNode";

// Requires a text and then an ISO-8601 parse, so both a missing key and a present but unparseable
// date abort the read; the bad text is appended to the message.
template <typename J>
util::DateTime readDateTime(const J& json, const char* key) {
  std::string text = readRequiredText(json, key, kNode);
  auto parsed = util::DateTime::parseIso8601(text);
  if (!parsed) {
    throw JsonFormatException(describe(kNode, key) + " is not an ISO-8601 date-time: " + text);
  }
  return *parsed;
}

template <typename J>
MindMapNode readNode(const J& json) {
  requireObject(json, kNode);
  MindMapNode node;
  node.id = readRequiredText(json, "id", kNode);
  node.mapId = readRequiredText(json, "mapId", kNode);
  node.sheetId = readRequiredText(json, "sheetId", kNode);
  node.parentId = readOptionalText(json, "parentId", kNode);
  // The title is not required: missing or null becomes the empty string, but a value of another
  // JSON type still throws.
  node.text = readOptionalText(json, "text", kNode).value_or(std::string());
  node.noteHtml = readOptionalText(json, "noteHtml", kNode);
  node.detailHtml = readOptionalText(json, "detailHtml", kNode);
  node.imageRef = readOptionalText(json, "imageRef", kNode);
  node.link = readOptionalText(json, "link", kNode);
  node.positionX = readOptionalReal(json, "positionX", kNode);
  node.positionY = readOptionalReal(json, "positionY", kNode);
  // Missing or null gives false; only a non-boolean value throws.
  node.collapsed = readBool(json, "collapsed", kNode);
  // Enumeration fields never throw: a missing, non-text or unrecognised name gives the
  // enumeration's registered fallback.
  node.positionSide = readEnum<PositionSide>(json, "positionSide");
  node.nodeType = readEnum<NodeType>(json, "nodeType");
  node.createdAt = readDateTime(json, "createdAt");
  node.modifiedAt = readDateTime(json, "modifiedAt");
  // A missing or null style keeps the default NodeStyle, while an absent edge style or cloud stays
  // none.
  if (const J* style = present(json, "style")) {
    node.style = NodeStyle::fromJson(*style);
  }
  if (const J* edgeStyle = present(json, "edgeStyle")) {
    node.edgeStyle = EdgeStyle::fromJson(*edgeStyle);
  }
  node.icons = readTextList(json, "icons", kNode);
  node.tags = readTextList(json, "tags", kNode);
  if (const J* attributes = present(json, "attributes")) {
    // Attributes must be an array; each item goes through NodeAttribute::fromJson, so one item
    // that is not an object or lacks its key or value aborts the whole node.
    if (!attributes->is_array()) {
      wrongType(kNode, "attributes", "a list of attributes", *attributes);
    }
    node.attributes.reserve(attributes->size());
    for (const auto& item : *attributes) {
      node.attributes.push_back(NodeAttribute::fromJson(item));
    }
  }
  if (const J* cloud = present(json, "cloud")) {
    node.cloud = CloudStyle::fromJson(*cloud);
  }
  node.localisedStyleRef = readOptionalText(json, "localisedStyleRef", kNode);
  node.summaryOf = readTextList(json, "summaryOf", kNode);
  return node;
}

}  // namespace

MindMapNode MindMapNode::create(std::string mapId, std::string sheetId,
                                std::optional<std::string> parentId, std::string text) {
  MindMapNode node;
  // A fresh random identifier on each call.
  node.id = util::uuidV4();
  node.mapId = std::move(mapId);
  node.sheetId = std::move(sheetId);
  node.parentId = std::move(parentId);
  node.text = std::move(text);
  node.createdAt = util::DateTime::now();
  // Copies createdAt instead of reading the clock again, so a new node's two timestamps are
  // exactly equal.
  node.modifiedAt = node.createdAt;
  return node;
}

nlohmann::ordered_json MindMapNode::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = id;
  json["mapId"] = mapId;
  json["sheetId"] = sheetId;
  if (parentId) json["parentId"] = *parentId;
  // text, collapsed, both enumerations, both dates, style and every list are written even when
  // empty or default, so a reader finds them explicitly.
  json["text"] = text;
  if (noteHtml) json["noteHtml"] = *noteHtml;
  if (detailHtml) json["detailHtml"] = *detailHtml;
  if (imageRef) json["imageRef"] = *imageRef;
  if (link) json["link"] = *link;
  if (positionX) json["positionX"] = *positionX;
  if (positionY) json["positionY"] = *positionY;
  json["collapsed"] = collapsed;
  json["positionSide"] = toName(positionSide);
  json["nodeType"] = toName(nodeType);
  json["createdAt"] = createdAt.toIso8601();
  json["modifiedAt"] = modifiedAt.toIso8601();
  json["style"] = style.toJson();
  if (edgeStyle) json["edgeStyle"] = edgeStyle->toJson();
  json["icons"] = icons;
  json["tags"] = tags;
  // Built as an explicit array so a node without attributes writes [] rather than null.
  nlohmann::ordered_json attributeList = nlohmann::ordered_json::array();
  for (const auto& attribute : attributes) {
    attributeList.push_back(attribute.toJson());
  }
  json["attributes"] = std::move(attributeList);
  if (cloud) json["cloud"] = cloud->toJson();
  if (localisedStyleRef) json["localisedStyleRef"] = *localisedStyleRef;
  json["summaryOf"] = summaryOf;
  return json;
}

MindMapNode MindMapNode::fromJson(const nlohmann::json& json) {
  return readNode(json);
}
MindMapNode MindMapNode::fromJson(const nlohmann::ordered_json& json) {
  return readNode(json);
}

// Starts from a copy of this node and passes each field to its matching Change in declaration
// order; this node is not modified.
MindMapNode MindMapNode::copyWith(const MindMapNodeChanges& changes) const {
  MindMapNode copy = *this;
  changes.id.applyTo(copy.id);
  changes.mapId.applyTo(copy.mapId);
  changes.sheetId.applyTo(copy.sheetId);
  changes.parentId.applyTo(copy.parentId);
  changes.text.applyTo(copy.text);
  changes.noteHtml.applyTo(copy.noteHtml);
  changes.detailHtml.applyTo(copy.detailHtml);
  changes.imageRef.applyTo(copy.imageRef);
  changes.link.applyTo(copy.link);
  changes.positionX.applyTo(copy.positionX);
  changes.positionY.applyTo(copy.positionY);
  changes.collapsed.applyTo(copy.collapsed);
  changes.positionSide.applyTo(copy.positionSide);
  changes.nodeType.applyTo(copy.nodeType);
  changes.createdAt.applyTo(copy.createdAt);
  changes.modifiedAt.applyTo(copy.modifiedAt);
  changes.style.applyTo(copy.style);
  changes.edgeStyle.applyTo(copy.edgeStyle);
  changes.icons.applyTo(copy.icons);
  changes.tags.applyTo(copy.tags);
  changes.attributes.applyTo(copy.attributes);
  changes.cloud.applyTo(copy.cloud);
  changes.localisedStyleRef.applyTo(copy.localisedStyleRef);
  changes.summaryOf.applyTo(copy.summaryOf);
  return copy;
}

}  // namespace peltrix::models
