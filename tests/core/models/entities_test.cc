/*
 * Tests the JSON forms and helpers of the model entities. The enum name tables are checked through
 * EnumInfo, toName, fromName and tryFromName. The JSON tests cover toJson/fromJson round trips for
 * nodes, attributes, edges, sheets, boundaries, named styles and map properties. Reading applies a
 * fallback for an unknown enum name, but throws JsonFormatException for a value of the wrong JSON
 * type. Optional fields are left out when absent, and copyWith replaces only the fields it is
 * given. MindMap filtering by sheet and ChatMessage construction are checked as well.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/models/chat_message.h"
#include "core/models/enums.h"
#include "core/models/mindmap.h"
#include "core/models/mindmap_edge.h"
#include "core/models/mindmap_node.h"
#include "core/models/mindmap_support.h"
#include "core/models/model_exceptions.h"

namespace peltrix::models {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using util::DateTime;

// Collecting into a set makes the comparison ignore key order.
std::set<std::string> keysOf(const ordered_json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items()) keys.insert(item.key());
  return keys;
}

// The loop casts each index to E, so it relies on each enum's values being 0 to names.size()-1 in
// the same order as EnumInfo<E>::names.
template <NamedEnum E>
void expectNamesRoundTrip() {
  const auto& names = EnumInfo<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    E value = static_cast<E>(i);
    EXPECT_EQ(toName(value), names[i]);
    EXPECT_EQ(fromName<E>(names[i]), value) << names[i];
  }
  // An unknown name and the empty name both read as the enum's declared fallback, not as an error.
  EXPECT_EQ(fromName<E>("no such value"), EnumInfo<E>::fallback);
  EXPECT_EQ(fromName<E>(""), EnumInfo<E>::fallback);
}

TEST(EnumNamesTest, EveryNameRoundTripsAndUnknownNamesFallBack) {
  expectNamesRoundTrip<SourceFormat>();
  expectNamesRoundTrip<NodeType>();
  expectNamesRoundTrip<PositionSide>();
  expectNamesRoundTrip<MessageRole>();
  expectNamesRoundTrip<NodeShape>();
  expectNamesRoundTrip<DashPattern>();
  expectNamesRoundTrip<TextAlign>();
  expectNamesRoundTrip<EdgeStyleType>();
  expectNamesRoundTrip<ArrowLinkShape>();
  expectNamesRoundTrip<ArrowType>();
  expectNamesRoundTrip<CloudShape>();
}

TEST(EnumNamesTest, FallbacksAndCaseSensitivity) {
  // Names are case sensitive: "Summary" is unknown and gets the fallback normal, while "summary"
  // matches.
  EXPECT_EQ(fromName<NodeType>("Summary"), NodeType::normal);
  EXPECT_EQ(fromName<NodeType>("summary"), NodeType::summary);
  EXPECT_EQ(fromName<SourceFormat>("XMind"), SourceFormat::native);
  // "left" is not a PositionSide name, so the fallback bottomOrRight is used.
  EXPECT_EQ(fromName<PositionSide>("left"), PositionSide::bottomOrRight);
  EXPECT_EQ(fromName<MessageRole>("tool"), MessageRole::user);
  EXPECT_EQ(fromName<EdgeStyleType>("curve"), EdgeStyleType::bezier);
  // The second argument replaces EnumInfo's fallback for this one call.
  EXPECT_EQ(fromName<ArrowType>("x", ArrowType::defaultArrow), ArrowType::defaultArrow);
  // tryFromName reports an unknown name as nullopt instead of substituting a fallback; "Oval"
  // fails because of its case.
  EXPECT_EQ(tryFromName<NodeShape>("Oval"), std::nullopt);
}

// Every field is set away from its default, including non-ASCII text and a negative fractional
// position, so a field that is dropped or altered on the way breaks the equality.
MindMapNode fullNode() {
  MindMapNode node;
  node.id = "4a1c2b9e-7f00-4c59-8d7e-1a2b3c4d5e6f";
  node.mapId = "map-1";
  node.sheetId = "sheet-1";
  node.parentId = "parent-1";
  node.text = "Größe – ünïcode ✓";
  node.noteHtml = "<p>note &amp; more</p>";
  node.detailHtml = "<p><b>detail</b></p>";
  node.imageRef = "images/a.png";
  node.link = "https://example.org/x?y=1";
  node.positionX = -120.25;
  node.positionY = 40;
  node.collapsed = true;
  node.positionSide = PositionSide::topOrLeft;
  node.nodeType = NodeType::summary;
  // The two timestamps differ by 123 seconds, so swapping them on reading would be caught.
  node.createdAt = DateTime::fromEpochSeconds(1700000000);
  node.modifiedAt = DateTime::fromEpochSeconds(1700000123);
  node.style = NodeStyle{}.copyWith({.shape = NodeShape::bubble,
                                     .color = std::string("#FF0000"),
                                     .fontSize = 14.0,
                                     .bold = true});
  node.edgeStyle = EdgeStyle{EdgeStyleType::linear, "#000000", 2.0, DashPattern::dotted};
  node.icons = {"idea", "button_ok"};
  node.tags = {"alpha", "beta"};
  node.attributes = {{"owner", "Ann"}, {"due", "2024-05-01"}};
  node.cloud = CloudStyle{"#EEEEEE", CloudShape::roundRect};
  node.localisedStyleRef = "Important";
  node.summaryOf = {"n1", "n2"};
  return node;
}

TEST(MindMapNodeTest, FullNodeRoundTripsThroughObjectAndText) {
  MindMapNode node = fullNode();
  EXPECT_EQ(MindMapNode::fromJson(node.toJson()), node);
  // The second round trip goes through dump and parse, which also covers reading plain json, not
  // only ordered_json.
  EXPECT_EQ(MindMapNode::fromJson(json::parse(node.toJson().dump())), node);
}

TEST(MindMapNodeTest, BareNodeLeavesOutAbsentOptionalFields) {
  MindMapNode node = MindMapNode::create("map-1", "sheet-1");
  ordered_json written = node.toJson();
  // These 14 keys are written even for a bare node. parentId, the HTML texts, imageRef, link, the
  // positions, edgeStyle, cloud and localisedStyleRef are optional and left out here.
  EXPECT_EQ(keysOf(written),
            (std::set<std::string>{"id", "mapId", "sheetId", "text", "collapsed", "positionSide",
                                   "nodeType", "createdAt", "modifiedAt", "style", "icons", "tags",
                                   "attributes", "summaryOf"}));
  EXPECT_EQ(written["positionSide"], "bottomOrRight");
  EXPECT_EQ(written["nodeType"], "normal");
  EXPECT_EQ(written["icons"], ordered_json::array());
  // Attributes are written as an array, empty here; the NodeAttribute test below shows each entry
  // is an object with key and value.
  EXPECT_EQ(written["attributes"], ordered_json::array());
  EXPECT_EQ(MindMapNode::fromJson(written), node);
}

TEST(MindMapNodeTest, CreateGivesFreshIdsAndDefaults) {
  MindMapNode first = MindMapNode::create("m", "s", std::string("p"), "Topic");
  MindMapNode second = MindMapNode::create("m", "s");
  EXPECT_NE(first.id, second.id);
  // 36 characters is the length of the hyphenated UUID text form, like the id set in fullNode.
  EXPECT_EQ(first.id.size(), 36u);
  EXPECT_EQ(first.parentId, "p");
  EXPECT_EQ(first.text, "Topic");
  // Both timestamps come from a single reading of the clock, so they are equal.
  EXPECT_EQ(first.createdAt, first.modifiedAt);
  EXPECT_EQ(first.style, NodeStyle());
  EXPECT_EQ(first.positionSide, PositionSide::bottomOrRight);
  EXPECT_EQ(first.nodeType, NodeType::normal);
  EXPECT_FALSE(second.parentId.has_value());
}

TEST(MindMapNodeTest, ReadingAppliesFallbacksAndRejectsWrongTypes) {
  ordered_json written = fullNode().toJson();
  // Unknown enum names inside a whole node still fall back rather than throw.
  written["nodeType"] = "Summary";
  written["positionSide"] = "left";
  MindMapNode read = MindMapNode::fromJson(written);
  EXPECT_EQ(read.nodeType, NodeType::normal);
  EXPECT_EQ(read.positionSide, PositionSide::bottomOrRight);

  // Each entry puts a value of the wrong JSON type into one field: a name where an object belongs,
  // a bad fontSize, a number in tags, an attribute without a value, text for a number, 0 for a
  // bool, an unreadable date, a number for the id.
  const std::vector<std::pair<std::string, ordered_json>> badFields = {
      {"style", "fork"},
      {"style", ordered_json{{"fontSize", "x"}}},
      {"tags", ordered_json::array({1})},
      {"icons", "idea"},
      {"attributes", ordered_json::array({ordered_json{{"key", "k"}}})},
      {"positionX", "1"},
      {"collapsed", 0},
      {"createdAt", "yesterday"},
      {"id", 7},
  };
  for (const auto& [key, value] : badFields) {
    // Each bad value is applied to a fresh valid node, so the exception can only come from that
    // one field.
    ordered_json broken = fullNode().toJson();
    broken[key] = value;
    EXPECT_THROW(MindMapNode::fromJson(broken), JsonFormatException) << key;
  }
}

TEST(MindMapNodeTest, CopyWithReplacesNamedFieldsOnly) {
  MindMapNode node = fullNode();
  // Fields not named keep their values. Passing std::nullopt for noteHtml clears it, which is
  // different from leaving the field out.
  MindMapNode copy = node.copyWith({.text = "Renamed", .noteHtml = std::nullopt, .positionX = 5.0});
  EXPECT_EQ(copy.text, "Renamed");
  EXPECT_FALSE(copy.noteHtml.has_value());
  EXPECT_EQ(copy.positionX, 5.0);
  // Putting the old values back restores full equality, which shows that copyWith changed no other
  // field.
  EXPECT_EQ(
      copy.copyWith({.text = node.text, .noteHtml = node.noteHtml, .positionX = node.positionX}),
      node);
}

TEST(NodeAttributeTest, BothKeysAreRequiredTexts) {
  NodeAttribute attribute{"k", "v"};
  EXPECT_EQ(NodeAttribute::fromJson(attribute.toJson()), attribute);
  // The rejected forms are: missing value, missing key, a non-text value, a null key, and an array
  // instead of an object.
  const std::vector<std::string> bad = {R"({"key":"k"})", R"({"value":"v"})",
                                        R"({"key":"k","value":1})", R"({"key":null,"value":"v"})",
                                        R"(["k","v"])"};
  for (const auto& text : bad) {
    EXPECT_THROW(NodeAttribute::fromJson(json::parse(text)), JsonFormatException) << text;
  }
}

TEST(MindMapEdgeTest, RoundTripAndLabelLeftOutWhenAbsent) {
  // The fields are id, map, sheet, the two end node ids, the label, and an arrow style that
  // differs from the default only in width.
  MindMapEdge edge{
      "e1", "m1", "s1", "a", "b", "relates to", ArrowLinkStyle{}.copyWith({.width = 2.0})};
  EXPECT_EQ(MindMapEdge::fromJson(edge.toJson()), edge);
  MindMapEdge unlabelled = edge.copyWith({.label = std::nullopt});
  // An absent label is left out entirely, not written as null.
  EXPECT_FALSE(unlabelled.toJson().contains("label"));
  EXPECT_EQ(MindMapEdge::fromJson(json::parse(unlabelled.toJson().dump())), unlabelled);
}

TEST(SupportEntitiesTest, RoundTrips) {
  Sheet sheet{"s1", "m1", "First sheet", "root", 2};
  EXPECT_EQ(Sheet::fromJson(sheet.toJson()), sheet);
  // displayOrder must be an integer, so 1.5 makes the read throw.
  EXPECT_THROW(Sheet::fromJson(json::parse(R"({"id":"s","mapId":"m",
      "title":"t","rootNodeId":"r","displayOrder":1.5})")),
               JsonFormatException);

  Boundary boundary{"b1", "m1", "s1", {"n1", "n2"}, "Group"};
  EXPECT_EQ(Boundary::fromJson(boundary.toJson()), boundary);
  Boundary untitled = boundary;
  // title is optional; once it is reset, the key disappears from the output and reading restores
  // the empty title.
  untitled.title.reset();
  EXPECT_FALSE(untitled.toJson().contains("title"));
  EXPECT_EQ(Boundary::fromJson(untitled.toJson()), untitled);

  NamedStyle named{"ns1", "m1", "Important", NodeStyle{}.copyWith({.bold = true})};
  EXPECT_EQ(NamedStyle::fromJson(named.toJson()), named);
}

TEST(MapPropertiesTest, AlwaysWritesAllSixKeysAndReadsDefaults) {
  MapProperties defaults;
  // Unlike the other entities, MapProperties writes all six keys in this fixed order even at their
  // defaults: an empty colour list, autoCompactLayout false, the three show flags true,
  // fitToViewport false.
  EXPECT_EQ(defaults.toJson().dump(), R"({"edgeColorConfiguration":[],"autoCompactLayout":false,)"
                                      R"("showNoteIcons":true,"showIconsBesideNodes":true,)"
                                      R"("showTagsUnderNodes":true,"fitToViewport":false})");
  // An empty object reads back as all defaults.
  EXPECT_EQ(MapProperties::fromJson(json::object()), defaults);
  // Every boolean here is the opposite of its default, so a flag that is not read would be caught.
  MapProperties custom{{"#FF0000", "#00FF00"}, true, false, false, false, true};
  EXPECT_EQ(MapProperties::fromJson(custom.toJson()), custom);
}

TEST(MindMapTest, NodesAndEdgesForSheetKeepMapOrder) {
  MindMap map;
  // Sheet s1 receives the nodes at indices 0, 2 and 3.
  for (const char* sheet : {"s1", "s2", "s1", "s1", "s2"}) {
    map.nodes.push_back(MindMapNode::create("m", sheet));
  }
  map.edges = {MindMapEdge{"e1", "m", "s2", "a", "b", std::nullopt, {}},
               MindMapEdge{"e2", "m", "s1", "a", "b", std::nullopt, {}},
               MindMapEdge{"e3", "m", "s2", "a", "b", std::nullopt, {}}};
  auto s1 = map.nodesForSheet("s1");
  ASSERT_EQ(s1.size(), 3u);
  // The filtered copies keep the map's own order.
  EXPECT_EQ(s1[0], map.nodes[0]);
  EXPECT_EQ(s1[1], map.nodes[2]);
  EXPECT_EQ(s1[2], map.nodes[3]);
  auto edges = map.edgesForSheet("s2");
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(edges[0].id, "e1");
  EXPECT_EQ(edges[1].id, "e3");
  // An unknown sheet id gives empty results, not an error.
  EXPECT_TRUE(map.nodesForSheet("missing").empty());
  EXPECT_TRUE(map.edgesForSheet("missing").empty());
}

TEST(ChatMessageTest, ConstructorsCopyAndApiForm) {
  ChatMessage user = ChatMessage::userMessage("Hello?");
  EXPECT_EQ(user.role, MessageRole::user);
  EXPECT_EQ(user.content, "Hello?");
  EXPECT_FALSE(user.isStreaming);
  EXPECT_FALSE(user.modelName.has_value());

  // An assistant reply starts with empty content, marked as streaming, with the model name
  // recorded and an id of its own.
  ChatMessage reply = ChatMessage::assistantMessage("llama3.2:3b");
  EXPECT_EQ(reply.role, MessageRole::assistant);
  EXPECT_TRUE(reply.content.empty());
  EXPECT_TRUE(reply.isStreaming);
  EXPECT_EQ(reply.modelName, "llama3.2:3b");
  EXPECT_NE(reply.id, user.id);

  // Finishing a stream through copyWith keeps the id, createdAt and modelName.
  ChatMessage done = reply.copyWith({.content = "Hi!", .isStreaming = false});
  EXPECT_EQ(done.content, "Hi!");
  EXPECT_FALSE(done.isStreaming);
  EXPECT_EQ(done.id, reply.id);
  EXPECT_EQ(done.createdAt, reply.createdAt);
  EXPECT_EQ(done.modelName, reply.modelName);
  // The API form carries only role and content, in that order.
  EXPECT_EQ(done.toApiJson().dump(), R"({"role":"assistant","content":"Hi!"})");
}

}  // namespace
}  // namespace peltrix::models
