// The database schema (nine tables at schema version 7, and the steps that
// bring older files up to it), with one plain record per table row and one
// partial record ("companion") per table for writes that touch only some
// columns.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/storage/sqlite.h"
#include "core/util/date_time.h"

namespace peltrix::storage {

// One column of a partial row: absent (the write leaves the column alone) or
// present with a value. For a nullable column T is std::optional<U>, so a
// present NULL is written `= std::nullopt` and stays distinct from absent.
template <typename T>
class Value {
 public:
  Value() = default;

  // Implicit on purpose: companions read like rows, e.g. {.title = "Ideas"}.
  template <typename U>
  requires std::constructible_from<T, U&&> &&(!std::same_as<std::remove_cvref_t<U>, Value>)
      Value(U&& value)  // NOLINT(google-explicit-constructor)
      : value_(std::in_place, std::forward<U>(value)) {}

  static Value absent() { return Value(); }

  bool present() const { return value_.has_value(); }
  // Only valid when present.
  const T& get() const { return *value_; }
  const T& operator*() const { return *value_; }

  bool operator==(const Value&) const = default;

 private:
  std::optional<T> value_{};
};

using DateTime = util::DateTime;
using OptText = std::optional<std::string>;

// ---------------------------------------------------------------------------
// maps

struct DbMap {
  std::string id{};
  std::string title{};
  std::string sourceFormat{};
  DateTime createdAt{};
  DateTime modifiedAt{};
  std::optional<DateTime> lastOpened{};
  OptText propertiesJson{};

  static constexpr std::string_view kTable = "maps";
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    f("id", r.id);
    f("title", r.title);
    f("source_format", r.sourceFormat);
    f("created_at", r.createdAt);
    f("modified_at", r.modifiedAt);
    f("last_opened", r.lastOpened);
    f("properties_json", r.propertiesJson);
  }
  bool operator==(const DbMap&) const = default;
};

struct MapsCompanion {
  Value<std::string> id{};
  Value<std::string> title{};
  Value<std::string> sourceFormat{};
  Value<DateTime> createdAt{};
  Value<DateTime> modifiedAt{};
  Value<std::optional<DateTime>> lastOpened{};
  Value<OptText> propertiesJson{};

  static MapsCompanion fromRow(const DbMap& row);
  // Same column names in the same order as the row, so the row's visit
  // serves both.
  using Row = DbMap;
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    DbMap::visit(r, f);
  }
};

// ---------------------------------------------------------------------------
// sheets

struct DbSheet {
  std::string id{};
  std::string mapId{};
  std::string title{};
  std::string rootNodeId{};
  std::int64_t displayOrder = 0;

  static constexpr std::string_view kTable = "sheets";
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    f("id", r.id);
    f("map_id", r.mapId);
    f("title", r.title);
    f("root_node_id", r.rootNodeId);
    f("display_order", r.displayOrder);
  }
  bool operator==(const DbSheet&) const = default;
};

struct SheetsCompanion {
  Value<std::string> id{};
  Value<std::string> mapId{};
  Value<std::string> title{};
  Value<std::string> rootNodeId{};
  Value<std::int64_t> displayOrder{};

  static SheetsCompanion fromRow(const DbSheet& row);
  // Same column names in the same order as the row, so the row's visit
  // serves both.
  using Row = DbSheet;
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    DbSheet::visit(r, f);
  }
};

// ---------------------------------------------------------------------------
// nodes

struct DbNode {
  std::string id{};
  std::string mapId{};
  std::string sheetId{};
  OptText parentId{};
  std::string nodeText{};
  OptText noteHtml{};
  OptText detailHtml{};
  OptText imageRef{};
  OptText link{};
  std::optional<double> positionX{};
  std::optional<double> positionY{};
  bool collapsed = false;
  std::string positionSide = "bottomOrRight";
  std::string nodeType = "normal";
  DateTime createdAt{};
  DateTime modifiedAt{};
  OptText styleJson{};
  OptText edgeStyleJson{};
  OptText iconsJson{};
  OptText tagsJson{};
  OptText attributesJson{};
  OptText cloudJson{};
  OptText taskJson{};
  OptText summaryOfJson{};
  OptText localisedStyleRef{};
  std::optional<Blob> embedding{};

  static constexpr std::string_view kTable = "nodes";
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    f("id", r.id);
    f("map_id", r.mapId);
    f("sheet_id", r.sheetId);
    f("parent_id", r.parentId);
    f("node_text", r.nodeText);
    f("note_html", r.noteHtml);
    f("detail_html", r.detailHtml);
    f("image_ref", r.imageRef);
    f("link", r.link);
    f("position_x", r.positionX);
    f("position_y", r.positionY);
    f("collapsed", r.collapsed);
    f("position_side", r.positionSide);
    f("node_type", r.nodeType);
    f("created_at", r.createdAt);
    f("modified_at", r.modifiedAt);
    f("style_json", r.styleJson);
    f("edge_style_json", r.edgeStyleJson);
    f("icons_json", r.iconsJson);
    f("tags_json", r.tagsJson);
    f("attributes_json", r.attributesJson);
    f("cloud_json", r.cloudJson);
    f("task_json", r.taskJson);
    f("summary_of_json", r.summaryOfJson);
    f("localised_style_ref", r.localisedStyleRef);
    f("embedding", r.embedding);
  }
  bool operator==(const DbNode&) const = default;
};

struct NodesCompanion {
  Value<std::string> id{};
  Value<std::string> mapId{};
  Value<std::string> sheetId{};
  Value<OptText> parentId{};
  Value<std::string> nodeText{};
  Value<OptText> noteHtml{};
  Value<OptText> detailHtml{};
  Value<OptText> imageRef{};
  Value<OptText> link{};
  Value<std::optional<double>> positionX{};
  Value<std::optional<double>> positionY{};
  Value<bool> collapsed{};
  Value<std::string> positionSide{};
  Value<std::string> nodeType{};
  Value<DateTime> createdAt{};
  Value<DateTime> modifiedAt{};
  Value<OptText> styleJson{};
  Value<OptText> edgeStyleJson{};
  Value<OptText> iconsJson{};
  Value<OptText> tagsJson{};
  Value<OptText> attributesJson{};
  Value<OptText> cloudJson{};
  Value<OptText> taskJson{};
  Value<OptText> summaryOfJson{};
  Value<OptText> localisedStyleRef{};
  Value<std::optional<Blob>> embedding{};

  // Every column present, the embedding included.
  static NodesCompanion fromRow(const DbNode& row);
  // Same column names in the same order as the row, so the row's visit
  // serves both.
  using Row = DbNode;
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    DbNode::visit(r, f);
  }
};

// ---------------------------------------------------------------------------
// edges (arrow links)

struct DbEdge {
  std::string id{};
  std::string mapId{};
  std::string sheetId{};
  std::string sourceId{};
  std::string targetId{};
  OptText label{};
  OptText styleJson{};

  static constexpr std::string_view kTable = "edges";
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    f("id", r.id);
    f("map_id", r.mapId);
    f("sheet_id", r.sheetId);
    f("source_id", r.sourceId);
    f("target_id", r.targetId);
    f("label", r.label);
    f("style_json", r.styleJson);
  }
  bool operator==(const DbEdge&) const = default;
};

struct EdgesCompanion {
  Value<std::string> id{};
  Value<std::string> mapId{};
  Value<std::string> sheetId{};
  Value<std::string> sourceId{};
  Value<std::string> targetId{};
  Value<OptText> label{};
  Value<OptText> styleJson{};

  static EdgesCompanion fromRow(const DbEdge& row);
  // Same column names in the same order as the row, so the row's visit
  // serves both.
  using Row = DbEdge;
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    DbEdge::visit(r, f);
  }
};

// ---------------------------------------------------------------------------
// named_styles

struct DbNamedStyle {
  std::string id{};
  std::string mapId{};
  std::string name{};
  std::string styleJson{};

  static constexpr std::string_view kTable = "named_styles";
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    f("id", r.id);
    f("map_id", r.mapId);
    f("name", r.name);
    f("style_json", r.styleJson);
  }
  bool operator==(const DbNamedStyle&) const = default;
};

struct NamedStylesCompanion {
  Value<std::string> id{};
  Value<std::string> mapId{};
  Value<std::string> name{};
  Value<std::string> styleJson{};

  static NamedStylesCompanion fromRow(const DbNamedStyle& row);
  // Same column names in the same order as the row, so the row's visit
  // serves both.
  using Row = DbNamedStyle;
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    DbNamedStyle::visit(r, f);
  }
};

// ---------------------------------------------------------------------------
// boundaries

struct DbBoundary {
  std::string id{};
  std::string mapId{};
  std::string sheetId{};
  std::string nodeIdsJson{};
  OptText title{};
  OptText styleJson{};

  static constexpr std::string_view kTable = "boundaries";
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    f("id", r.id);
    f("map_id", r.mapId);
    f("sheet_id", r.sheetId);
    f("node_ids_json", r.nodeIdsJson);
    f("title", r.title);
    f("style_json", r.styleJson);
  }
  bool operator==(const DbBoundary&) const = default;
};

struct BoundariesCompanion {
  Value<std::string> id{};
  Value<std::string> mapId{};
  Value<std::string> sheetId{};
  Value<std::string> nodeIdsJson{};
  Value<OptText> title{};
  Value<OptText> styleJson{};

  static BoundariesCompanion fromRow(const DbBoundary& row);
  // Same column names in the same order as the row, so the row's visit
  // serves both.
  using Row = DbBoundary;
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    DbBoundary::visit(r, f);
  }
};

// ---------------------------------------------------------------------------
// ai_contributions

struct DbAiContribution {
  std::string id{};
  std::string nodeId{};
  std::string mapId{};
  std::string contributionType{};
  std::string modelName{};
  DateTime addedAt{};
  OptText contentPreview{};

  static constexpr std::string_view kTable = "ai_contributions";
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    f("id", r.id);
    f("node_id", r.nodeId);
    f("map_id", r.mapId);
    f("contribution_type", r.contributionType);
    f("model_name", r.modelName);
    f("added_at", r.addedAt);
    f("content_preview", r.contentPreview);
  }
  bool operator==(const DbAiContribution&) const = default;
};

struct AiContributionsCompanion {
  Value<std::string> id{};
  Value<std::string> nodeId{};
  Value<std::string> mapId{};
  Value<std::string> contributionType{};
  Value<std::string> modelName{};
  Value<DateTime> addedAt{};
  Value<OptText> contentPreview{};

  static AiContributionsCompanion fromRow(const DbAiContribution& row);
  // Same column names in the same order as the row, so the row's visit
  // serves both.
  using Row = DbAiContribution;
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    DbAiContribution::visit(r, f);
  }
};

// ---------------------------------------------------------------------------
// node_chat_messages

struct DbNodeChatMessage {
  std::string id{};
  std::string mapId{};
  std::string nodeId{};
  std::string role{};
  std::string content{};
  OptText contentHtml{};
  OptText modelName{};
  DateTime createdAt{};

  static constexpr std::string_view kTable = "node_chat_messages";
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    f("id", r.id);
    f("map_id", r.mapId);
    f("node_id", r.nodeId);
    f("role", r.role);
    f("content", r.content);
    f("content_html", r.contentHtml);
    f("model_name", r.modelName);
    f("created_at", r.createdAt);
  }
  bool operator==(const DbNodeChatMessage&) const = default;
};

struct NodeChatMessagesCompanion {
  Value<std::string> id{};
  Value<std::string> mapId{};
  Value<std::string> nodeId{};
  Value<std::string> role{};
  Value<std::string> content{};
  Value<OptText> contentHtml{};
  Value<OptText> modelName{};
  Value<DateTime> createdAt{};

  static NodeChatMessagesCompanion fromRow(const DbNodeChatMessage& row);
  // Same column names in the same order as the row, so the row's visit
  // serves both.
  using Row = DbNodeChatMessage;
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    DbNodeChatMessage::visit(r, f);
  }
};

// ---------------------------------------------------------------------------
// map_chat_messages

struct DbMapChatMessage {
  std::string id{};
  std::string mapId{};
  std::string role{};
  std::string content{};
  OptText contentHtml{};
  OptText modelName{};
  DateTime createdAt{};

  static constexpr std::string_view kTable = "map_chat_messages";
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    f("id", r.id);
    f("map_id", r.mapId);
    f("role", r.role);
    f("content", r.content);
    f("content_html", r.contentHtml);
    f("model_name", r.modelName);
    f("created_at", r.createdAt);
  }
  bool operator==(const DbMapChatMessage&) const = default;
};

struct MapChatMessagesCompanion {
  Value<std::string> id{};
  Value<std::string> mapId{};
  Value<std::string> role{};
  Value<std::string> content{};
  Value<OptText> contentHtml{};
  Value<OptText> modelName{};
  Value<DateTime> createdAt{};

  static MapChatMessagesCompanion fromRow(const DbMapChatMessage& row);
  // Same column names in the same order as the row, so the row's visit
  // serves both.
  using Row = DbMapChatMessage;
  template <typename Self, typename F>
  static void visit(Self& r, F&& f) {
    DbMapChatMessage::visit(r, f);
  }
};

// ---------------------------------------------------------------------------
// Schema creation and upgrades

class Schema {
 public:
  static constexpr int kVersion = 7;
  // In creation order.
  static constexpr std::array<std::string_view, 9> kTableNames{"maps",
                                                               "sheets",
                                                               "nodes",
                                                               "edges",
                                                               "named_styles",
                                                               "boundaries",
                                                               "ai_contributions",
                                                               "node_chat_messages",
                                                               "map_chat_messages"};

  // Opening hook, run after the key has been applied: creates a new database
  // or upgrades an older one to kVersion, all in one transaction, so a failed
  // step leaves the file as it was. A version above kVersion throws
  // UnsupportedSchemaVersionException and changes nothing.
  // Then makes sure the lookup indexes exist (see kLookupIndexes).
  static void migrate(Connection& connection);

  // Indexes on the columns maps, sheets and nodes are looked up by. The
  // tables do not declare them, and without them reading one map scans the
  // rows of every map in the library. They change nothing that is stored,
  // so they are added to any version-7 file, without a version step.
  static constexpr std::array<std::string_view, 11> kLookupIndexes{
      "CREATE INDEX IF NOT EXISTS lookup_sheets_map_id ON sheets (map_id)",
      "CREATE INDEX IF NOT EXISTS lookup_nodes_map_id ON nodes (map_id)",
      "CREATE INDEX IF NOT EXISTS lookup_nodes_sheet_id ON nodes (sheet_id)",
      "CREATE INDEX IF NOT EXISTS lookup_edges_map_id ON edges (map_id)",
      "CREATE INDEX IF NOT EXISTS lookup_edges_sheet_id ON edges (sheet_id)",
      "CREATE INDEX IF NOT EXISTS lookup_named_styles_map_id ON named_styles (map_id)",
      "CREATE INDEX IF NOT EXISTS lookup_boundaries_map_id ON boundaries (map_id)",
      "CREATE INDEX IF NOT EXISTS lookup_boundaries_sheet_id ON boundaries (sheet_id)",
      "CREATE INDEX IF NOT EXISTS lookup_ai_contributions_map_id ON ai_contributions (map_id)",
      "CREATE INDEX IF NOT EXISTS lookup_ai_contributions_node_id ON ai_contributions (node_id)",
      "CREATE INDEX IF NOT EXISTS lookup_node_chat_messages_node_id ON node_chat_messages "
      "(node_id)"};

  static int userVersion(Connection& connection);

  // The current CREATE TABLE IF NOT EXISTS statement of one of kTableNames.
  static std::string_view createTableSql(std::string_view table);

 private:
  static void createOrUpgrade(Connection& connection);
  static void createAll(Connection& connection);
  static void upgrade(Connection& connection, int from);
  static bool tableExists(Connection& connection, std::string_view table);
  static bool columnExists(Connection& connection, std::string_view table, std::string_view column);
};

}  // namespace peltrix::storage
