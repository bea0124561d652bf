#include "core/storage/tables.h"

#include <stdexcept>
#include <string>

#include "core/storage/storage_exceptions.h"

namespace peltrix::storage {

// Each fromRow copies every field of the row one to one. C++20 designated initialisers must appear
// in the companion's declaration order, so a reordered field fails to compile rather than being
// copied to the wrong place.
MapsCompanion MapsCompanion::fromRow(const DbMap& r) {
  return {.id = r.id,
          .title = r.title,
          .sourceFormat = r.sourceFormat,
          .createdAt = r.createdAt,
          .modifiedAt = r.modifiedAt,
          .lastOpened = r.lastOpened,
          .propertiesJson = r.propertiesJson};
}

SheetsCompanion SheetsCompanion::fromRow(const DbSheet& r) {
  return {.id = r.id,
          .mapId = r.mapId,
          .title = r.title,
          .rootNodeId = r.rootNodeId,
          .displayOrder = r.displayOrder};
}

// The nodes row has the most columns, down to the embedding blob; a field left out here would be
// value-initialised in the companion instead of carrying the row's value.
NodesCompanion NodesCompanion::fromRow(const DbNode& r) {
  return {.id = r.id,
          .mapId = r.mapId,
          .sheetId = r.sheetId,
          .parentId = r.parentId,
          .nodeText = r.nodeText,
          .noteHtml = r.noteHtml,
          .detailHtml = r.detailHtml,
          .imageRef = r.imageRef,
          .link = r.link,
          .positionX = r.positionX,
          .positionY = r.positionY,
          .collapsed = r.collapsed,
          .positionSide = r.positionSide,
          .nodeType = r.nodeType,
          .createdAt = r.createdAt,
          .modifiedAt = r.modifiedAt,
          .styleJson = r.styleJson,
          .edgeStyleJson = r.edgeStyleJson,
          .iconsJson = r.iconsJson,
          .tagsJson = r.tagsJson,
          .attributesJson = r.attributesJson,
          .cloudJson = r.cloudJson,
          .taskJson = r.taskJson,
          .summaryOfJson = r.summaryOfJson,
          .localisedStyleRef = r.localisedStyleRef,
          .embedding = r.embedding};
}

EdgesCompanion EdgesCompanion::fromRow(const DbEdge& r) {
  return {.id = r.id,
          .mapId = r.mapId,
          .sheetId = r.sheetId,
          .sourceId = r.sourceId,
          .targetId = r.targetId,
          .label = r.label,
          .styleJson = r.styleJson};
}

NamedStylesCompanion NamedStylesCompanion::fromRow(const DbNamedStyle& r) {
  return {.id = r.id, .mapId = r.mapId, .name = r.name, .styleJson = r.styleJson};
}

BoundariesCompanion BoundariesCompanion::fromRow(const DbBoundary& r) {
  return {.id = r.id,
          .mapId = r.mapId,
          .sheetId = r.sheetId,
          .nodeIdsJson = r.nodeIdsJson,
          .title = r.title,
          .styleJson = r.styleJson};
}

AiContributionsCompanion AiContributionsCompanion::fromRow(const DbAiContribution& r) {
  return {.id = r.id,
          .nodeId = r.nodeId,
          .mapId = r.mapId,
          .contributionType = r.contributionType,
          .modelName = r.modelName,
          .addedAt = r.addedAt,
          .contentPreview = r.contentPreview};
}

NodeChatMessagesCompanion NodeChatMessagesCompanion::fromRow(const DbNodeChatMessage& r) {
  return {.id = r.id,
          .mapId = r.mapId,
          .nodeId = r.nodeId,
          .role = r.role,
          .content = r.content,
          .contentHtml = r.contentHtml,
          .modelName = r.modelName,
          .createdAt = r.createdAt};
}

MapChatMessagesCompanion MapChatMessagesCompanion::fromRow(const DbMapChatMessage& r) {
  return {.id = r.id,
          .mapId = r.mapId,
          .role = r.role,
          .content = r.content,
          .contentHtml = r.contentHtml,
          .modelName = r.modelName,
          .createdAt = r.createdAt};
}

// ---------------------------------------------------------------------------
// Schema

namespace {

// Every table is created with IF NOT EXISTS, so running its statement against a file that already
// has the table does nothing and does not fail.
constexpr std::string_view kCreateMaps = R"(CREATE TABLE IF NOT EXISTS maps (
  id TEXT NOT NULL,
  title TEXT NOT NULL,
  source_format TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  modified_at INTEGER NOT NULL,
  last_opened INTEGER NULL,
  properties_json TEXT NULL,
  PRIMARY KEY (id)
))";

// Sheets, and below them nodes, edges and boundaries, declare ON DELETE CASCADE on their map and
// sheet references.
constexpr std::string_view kCreateSheets =
    R"(CREATE TABLE IF NOT EXISTS sheets (
  id TEXT NOT NULL,
  map_id TEXT NOT NULL REFERENCES maps (id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  root_node_id TEXT NOT NULL,
  display_order INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (id)
))";

// collapsed is kept as 0 or 1 by the CHECK constraint. The defaults let an insert omit node_text,
// collapsed, position_side and node_type.
constexpr std::string_view kCreateNodes = R"(CREATE TABLE IF NOT EXISTS nodes (
  id TEXT NOT NULL,
  map_id TEXT NOT NULL REFERENCES maps (id) ON DELETE CASCADE,
  sheet_id TEXT NOT NULL REFERENCES sheets (id) ON DELETE CASCADE,
  parent_id TEXT NULL,
  node_text TEXT NOT NULL DEFAULT '',
  note_html TEXT NULL,
  detail_html TEXT NULL,
  image_ref TEXT NULL,
  link TEXT NULL,
  position_x REAL NULL,
  position_y REAL NULL,
  collapsed INTEGER NOT NULL DEFAULT 0 CHECK (collapsed IN (0, 1)),
  position_side TEXT NOT NULL DEFAULT 'bottomOrRight',
  node_type TEXT NOT NULL DEFAULT 'normal',
  created_at INTEGER NOT NULL,
  modified_at INTEGER NOT NULL,
  style_json TEXT NULL,
  edge_style_json TEXT NULL,
  icons_json TEXT NULL,
  tags_json TEXT NULL,
  attributes_json TEXT NULL,
  cloud_json TEXT NULL,
  task_json TEXT NULL,
  summary_of_json TEXT NULL,
  localised_style_ref TEXT NULL,
  embedding BLOB NULL,
  PRIMARY KEY (id)
))";

constexpr std::string_view kCreateEdges = R"(CREATE TABLE IF NOT EXISTS edges (
  id TEXT NOT NULL,
  map_id TEXT NOT NULL REFERENCES maps (id) ON DELETE CASCADE,
  sheet_id TEXT NOT NULL REFERENCES sheets (id) ON DELETE CASCADE,
  source_id TEXT NOT NULL,
  target_id TEXT NOT NULL,
  label TEXT NULL,
  style_json TEXT NULL,
  PRIMARY KEY (id)
))";

constexpr std::string_view kCreateNamedStyles =
    R"(CREATE TABLE IF NOT EXISTS named_styles (
  id TEXT NOT NULL,
  map_id TEXT NOT NULL REFERENCES maps (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  style_json TEXT NOT NULL,
  PRIMARY KEY (id)
))";

constexpr std::string_view kCreateBoundaries =
    R"(CREATE TABLE IF NOT EXISTS boundaries (
  id TEXT NOT NULL,
  map_id TEXT NOT NULL REFERENCES maps (id) ON DELETE CASCADE,
  sheet_id TEXT NOT NULL REFERENCES sheets (id) ON DELETE CASCADE,
  node_ids_json TEXT NOT NULL,
  title TEXT NULL,
  style_json TEXT NULL,
  PRIMARY KEY (id)
))";

// node_id here has no REFERENCES clause, unlike in node_chat_messages, so only map_id carries a
// cascade.
constexpr std::string_view kCreateAiContributions =
    R"(CREATE TABLE IF NOT EXISTS ai_contributions (
  id TEXT NOT NULL,
  node_id TEXT NOT NULL,
  map_id TEXT NOT NULL REFERENCES maps (id) ON DELETE CASCADE,
  contribution_type TEXT NOT NULL,
  model_name TEXT NOT NULL,
  added_at INTEGER NOT NULL,
  content_preview TEXT NULL,
  PRIMARY KEY (id)
))";

// A chat message references both its map and its node, each with ON DELETE CASCADE.
constexpr std::string_view kCreateNodeChatMessages =
    R"(CREATE TABLE IF NOT EXISTS node_chat_messages (
  id TEXT NOT NULL,
  map_id TEXT NOT NULL REFERENCES maps (id) ON DELETE CASCADE,
  node_id TEXT NOT NULL REFERENCES nodes (id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  content_html TEXT NULL,
  model_name TEXT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (id)
))";

constexpr std::string_view kCreateMapChatMessages =
    R"(CREATE TABLE IF NOT EXISTS map_chat_messages (
  id TEXT NOT NULL,
  map_id TEXT NOT NULL REFERENCES maps (id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  content_html TEXT NULL,
  model_name TEXT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (id)
))";

// The column order (map_id, node_id, created_at) suits lookups by map and node ordered by creation
// time; the map chat index has the same form without node_id.
constexpr std::string_view kNodeChatIndex =
    "CREATE INDEX IF NOT EXISTS idx_node_chat_messages_map_node_created_at "
    "ON node_chat_messages (map_id, node_id, created_at)";

constexpr std::string_view kMapChatIndex =
    "CREATE INDEX IF NOT EXISTS idx_map_chat_messages_map_created_at "
    "ON map_chat_messages (map_id, created_at)";

}  // namespace

// The names are compared one by one; any other name throws std::invalid_argument. The returned
// views point into constexpr strings, so they stay valid for the whole program.
std::string_view Schema::createTableSql(std::string_view table) {
  if (table == "maps") return kCreateMaps;
  if (table == "sheets") return kCreateSheets;
  if (table == "nodes") return kCreateNodes;
  if (table == "edges") return kCreateEdges;
  if (table == "named_styles") return kCreateNamedStyles;
  if (table == "boundaries") return kCreateBoundaries;
  if (table == "ai_contributions") return kCreateAiContributions;
  if (table == "node_chat_messages") return kCreateNodeChatMessages;
  if (table == "map_chat_messages") return kCreateMapChatMessages;
  throw std::invalid_argument("Unknown table " + std::string(table));
}

// A fresh statement is prepared rather than a cached one. If no row comes back, the version reads
// as 0, the same as a new file, and the 64-bit value is narrowed to int.
int Schema::userVersion(Connection& connection) {
  Statement statement = connection.prepare("PRAGMA user_version");
  if (!statement.step()) return 0;
  return static_cast<int>(statement.columnInt64(0));
}

// Both the object type and the name are bound as parameters. The lease resets the cached statement
// when it goes out of scope, so the next caller starts with clean bindings.
bool Schema::tableExists(Connection& connection, std::string_view table) {
  auto statement =
      connection.cached("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ? LIMIT 1");
  statement->bindText(1, "table");
  statement->bindText(2, table);
  return statement->step();
}

bool Schema::columnExists(Connection& connection, std::string_view table, std::string_view column) {
  // The table-valued form of PRAGMA table_info takes the table name as a
  // parameter instead of spliced into the statement.
  auto statement = connection.cached("SELECT 1 FROM pragma_table_info(?) WHERE name = ? LIMIT 1");
  statement->bindText(1, table);
  statement->bindText(2, column);
  return statement->step();
}

// Each name in kTableNames is looked up through createTableSql(), so a name without a statement
// throws there.
void Schema::createAll(Connection& connection) {
  for (std::string_view table : kTableNames) {
    connection.exec(createTableSql(table));
  }
}

// Each step runs only for files older than its version, and each also checks whether the table or
// column already exists, so a partly upgraded file is not altered twice. For example, from = 3
// skips the first two steps and runs the model_name, map chat and both content_html steps.
void Schema::upgrade(Connection& connection, int from) {
  if (from < 2 && !tableExists(connection, "ai_contributions")) {
    connection.exec(kCreateAiContributions);
  }
  if (from < 3 && !tableExists(connection, "node_chat_messages")) {
    connection.exec(kCreateNodeChatMessages);
  }
  // model_name is added only when the table exists without it; the index statement uses IF NOT
  // EXISTS.
  if (from < 4) {
    if (tableExists(connection, "node_chat_messages") &&
        !columnExists(connection, "node_chat_messages", "model_name")) {
      connection.exec("ALTER TABLE node_chat_messages ADD COLUMN model_name TEXT NULL");
    }
    connection.exec(kNodeChatIndex);
  }
  // The map chat index is created only together with its table here, never for a map_chat_messages
  // table that is already present.
  if (from < 5 && !tableExists(connection, "map_chat_messages")) {
    connection.exec(kCreateMapChatMessages);
    connection.exec(kMapChatIndex);
  }
  // The two content_html steps are separate versions, 6 and 7, each checking its own table and
  // column.
  if (from < 6 && tableExists(connection, "node_chat_messages") &&
      !columnExists(connection, "node_chat_messages", "content_html")) {
    connection.exec("ALTER TABLE node_chat_messages ADD COLUMN content_html TEXT NULL");
  }
  if (from < 7 && tableExists(connection, "map_chat_messages") &&
      !columnExists(connection, "map_chat_messages", "content_html")) {
    connection.exec("ALTER TABLE map_chat_messages ADD COLUMN content_html TEXT NULL");
  }
}

// When the version already equals kVersion, no transaction is taken and only the lookup indexes
// are executed.
void Schema::migrate(Connection& connection) {
  // The first read of the file: with a wrong key this is where SQLite reports
  // "file is not a database".
  const int version = userVersion(connection);
  if (version > kVersion) {
    throw UnsupportedSchemaVersionException(version, kVersion);
  }
  if (version != kVersion) createOrUpgrade(connection);
  for (std::string_view index : kLookupIndexes) connection.exec(index);
}

// The Transaction scope covers the whole create or upgrade. Any throw, including the version check
// below, leaves it without commit(), so its destructor rolls back and the file keeps its old
// schema and version.
void Schema::createOrUpgrade(Connection& connection) {
  Transaction transaction(connection);
  // Another process may have upgraded the file between the first read and
  // taking the write lock.
  const int version = userVersion(connection);
  if (version > kVersion) {
    throw UnsupportedSchemaVersionException(version, kVersion);
  }
  if (version == 0) {
    createAll(connection);
  } else if (version != kVersion) {
    upgrade(connection, version);
  }
  if (version != kVersion) {
    connection.exec("PRAGMA user_version = " + std::to_string(kVersion));
  }
  transaction.commit();
}

}  // namespace peltrix::storage
