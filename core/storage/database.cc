#include "core/storage/database.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/models/enums.h"
#include "core/models/mindmap.h"
#include "core/storage/storage_exceptions.h"

namespace peltrix::storage {

namespace {

// Columns are written and read through these overloads, one per C++ type a
// row field can have. Dates are whole seconds since the epoch.
void bindColumn(Statement& s, int i, const std::string& v) {
  s.bindText(i, v);
}
void bindColumn(Statement& s, int i, const OptText& v) {
  if (v) {
    s.bindText(i, *v);
  } else {
    s.bindNull(i);
  }
}
void bindColumn(Statement& s, int i, std::int64_t v) {
  s.bindInt64(i, v);
}
void bindColumn(Statement& s, int i, bool v) {
  s.bindInt64(i, v ? 1 : 0);
}
void bindColumn(Statement& s, int i, const std::optional<double>& v) {
  if (v) {
    s.bindDouble(i, *v);
  } else {
    s.bindNull(i);
  }
}
void bindColumn(Statement& s, int i, const DateTime& v) {
  s.bindInt64(i, v.epochSeconds());
}
void bindColumn(Statement& s, int i, const std::optional<DateTime>& v) {
  if (v) {
    s.bindInt64(i, v->epochSeconds());
  } else {
    s.bindNull(i);
  }
}
void bindColumn(Statement& s, int i, const std::optional<Blob>& v) {
  if (v) {
    s.bindBlob(i, *v);
  } else {
    s.bindNull(i);
  }
}

void readColumn(const Statement& s, int i, std::string& out) {
  out.assign(s.columnTextView(i));
}
void readColumn(const Statement& s, int i, OptText& out) {
  if (s.isNull(i)) {
    out.reset();
  } else {
    out.emplace(s.columnTextView(i));
  }
}
void readColumn(const Statement& s, int i, std::int64_t& out) {
  out = s.columnInt64(i);
}
void readColumn(const Statement& s, int i, bool& out) {
  out = s.columnInt64(i) != 0;
}
void readColumn(const Statement& s, int i, std::optional<double>& out) {
  if (s.isNull(i)) {
    out.reset();
  } else {
    out = s.columnDouble(i);
  }
}
void readColumn(const Statement& s, int i, DateTime& out) {
  out = DateTime::fromEpochSeconds(s.columnInt64(i));
}
void readColumn(const Statement& s, int i, std::optional<DateTime>& out) {
  if (s.isNull(i)) {
    out.reset();
  } else {
    out = DateTime::fromEpochSeconds(s.columnInt64(i));
  }
}
void readColumn(const Statement& s, int i, std::optional<Blob>& out) {
  if (s.isNull(i)) {
    out.reset();
  } else {
    out = s.columnBlob(i);
  }
}

// "SELECT <all columns in order> FROM <table> ", built once per row type.
template <typename Row>
const std::string& selectPrefix() {
  static const std::string prefix = [] {
    std::string sql = "SELECT ";
    Row row;
    bool first = true;
    Row::visit(row, [&](std::string_view name, auto&) {
      if (!first) sql += ", ";
      sql += name;
      first = false;
    });
    sql += " FROM ";
    sql += Row::kTable;
    sql += ' ';
    return sql;
  }();
  return prefix;
}

template <typename Row>
void readRow(const Statement& statement, Row& row) {
  int column = 0;
  Row::visit(row, [&](std::string_view, auto& field) { readColumn(statement, column++, field); });
}

// Bit i set when column i of the companion is present.
template <typename Companion>
std::uint64_t presenceMask(const Companion& row) {
  std::uint64_t mask = 0;
  int column = 0;
  Companion::visit(row, [&](std::string_view, const auto& value) {
    if (value.present()) mask |= std::uint64_t{1} << column;
    ++column;
  });
  return mask;
}

// How a write treats a row whose id is already taken.
enum class OnConflict : std::uint8_t {
  // INSERT of the present columns; on a conflict on id, UPDATE of the same
  // columns in place. Never INSERT OR REPLACE: that deletes the old row,
  // which moves it to the end of storage order, drops columns the caller
  // left out and fires the ON DELETE cascades.
  update,
  // INSERT that leaves a taken id alone (the caller then sees no change).
  // Without an UPDATE of the foreign-key columns SQLite can run it without
  // a statement journal, which otherwise copies every page a row touches
  // once per row.
  skip,
};

template <typename Companion>
std::string buildUpsertSql(const Companion& row, OnConflict onConflict = OnConflict::update) {
  std::string columns;
  std::string placeholders;
  std::string updates;
  Companion::visit(row, [&](std::string_view name, const auto& value) {
    if (!value.present()) return;
    if (!columns.empty()) {
      columns += ", ";
      placeholders += ", ";
    }
    columns += name;
    placeholders += '?';
    if (name == "id") return;
    if (!updates.empty()) updates += ", ";
    updates += name;
    updates += " = excluded.";
    updates += name;
  });
  std::string sql = "INSERT INTO ";
  sql += Companion::Row::kTable;
  sql += " (" + columns + ") VALUES (" + placeholders + ") ON CONFLICT (id) ";
  sql +=
      updates.empty() || onConflict == OnConflict::skip ? "DO NOTHING" : "DO UPDATE SET " + updates;
  return sql;
}

// UPDATE of the present columns other than id, with id as the last parameter.
template <typename Companion>
std::string buildUpdateSql(const Companion& row) {
  std::string sets;
  Companion::visit(row, [&](std::string_view name, const auto& value) {
    if (!value.present() || name == "id") return;
    if (!sets.empty()) sets += ", ";
    sets += name;
    sets += " = ?";
  });
  if (sets.empty()) return {};
  std::string sql = "UPDATE ";
  sql += Companion::Row::kTable;
  sql += " SET " + sets + " WHERE id = ?";
  return sql;
}

template <typename Companion>
void bindPresent(Statement& statement, const Companion& row) {
  int index = 1;
  Companion::visit(row, [&](std::string_view, const auto& value) {
    if (value.present()) bindColumn(statement, index++, value.get());
  });
}

// Binds the present columns except id, then id.
template <typename Companion>
void bindForUpdate(Statement& statement, const Companion& row) {
  int index = 1;
  Companion::visit(row, [&](std::string_view name, const auto& value) {
    if (value.present() && name != "id") {
      bindColumn(statement, index++, value.get());
    }
  });
  statement.bindText(index, row.id.get());
}

std::string jsonArrayText(const std::vector<std::string>& items) {
  // Invalid UTF-8 from an imported file must not abort a whole save.
  return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

DateTime nowToTheSecond() {
  return DateTime::now().truncatedToSeconds();
}

// The forms of write SQL for one table and set of present columns.
enum class SqlForm : std::uint8_t { upsert, update, insertNew };

// Writes reuse one SQL text per (table, set of present columns, form).
using SqlKey = std::tuple<std::string_view, std::uint64_t, SqlForm>;
std::map<SqlKey, std::string>& upsertSqlCache() {
  static thread_local std::map<SqlKey, std::string> cache;
  return cache;
}

// The JSON columns of the nodes of one write. Imported maps share a handful
// of styles among thousands of nodes, and most lists are empty, so each
// distinct style is encoded once per write and an empty list not at all.
class ColumnEncoder {
 public:
  const std::string& style(const models::NodeStyle& style) {
    for (const auto& [known, text] : styles_) {
      if (known == style) return text;
    }
    if (styles_.size() == kMaxStyles) styles_.erase(styles_.begin());
    return styles_.emplace_back(style, style.toJsonText()).second;
  }

  static std::string list(const std::vector<std::string>& items) {
    return items.empty() ? std::string(kEmptyList) : jsonArrayText(items);
  }

  static std::string attributes(const std::vector<models::NodeAttribute>& attributes) {
    if (attributes.empty()) return std::string(kEmptyList);
    nlohmann::json json = nlohmann::json::array();
    for (const models::NodeAttribute& attribute : attributes) {
      json.push_back({{"key", attribute.key}, {"value", attribute.value}});
    }
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

 private:
  static constexpr std::size_t kMaxStyles = 32;
  // What the JSON encoder writes for an empty array.
  static constexpr std::string_view kEmptyList = "[]";
  std::vector<std::pair<models::NodeStyle, std::string>> styles_;
};

// The full node row: every column but the embedding, so an upsert never
// touches it.
NodesCompanion nodeRow(const models::MindMapNode& node, ColumnEncoder& encoder) {
  return NodesCompanion{
      .id = node.id,
      .mapId = node.mapId,
      .sheetId = node.sheetId,
      .parentId = node.parentId,
      .nodeText = node.text,
      .noteHtml = node.noteHtml,
      .detailHtml = node.detailHtml,
      .imageRef = node.imageRef,
      .link = node.link,
      .positionX = node.positionX,
      .positionY = node.positionY,
      .collapsed = node.collapsed,
      .positionSide = std::string(toName(node.positionSide)),
      .nodeType = std::string(toName(node.nodeType)),
      .createdAt = node.createdAt,
      .modifiedAt = node.modifiedAt,
      .styleJson = OptText(encoder.style(node.style)),
      .edgeStyleJson = node.edgeStyle ? OptText(node.edgeStyle->toJsonText()) : OptText(),
      .iconsJson = OptText(ColumnEncoder::list(node.icons)),
      .tagsJson = OptText(ColumnEncoder::list(node.tags)),
      .attributesJson = OptText(ColumnEncoder::attributes(node.attributes)),
      .cloudJson = node.cloud ? OptText(node.cloud->toJsonText()) : OptText(),
      .taskJson = OptText(),
      .summaryOfJson = OptText(ColumnEncoder::list(node.summaryOf)),
      .localisedStyleRef = node.localisedStyleRef,
      .embedding = Value<std::optional<Blob>>::absent()};
}

}  // namespace

// ---------------------------------------------------------------------------

AppDatabase::AppDatabase(Opener opener) : opener_(std::move(opener)) {}

AppDatabase::AppDatabase(Connection connection) : connection_(std::move(connection)) {}

AppDatabase::~AppDatabase() = default;

Connection AppDatabase::openEncrypted(const std::filesystem::path& file, std::string_view keyHex,
                                      std::chrono::milliseconds busyTimeout) {
  configureSqlCipher();
  Connection connection = Connection::open(file);
  applyRawKey(connection, keyHex);
  checkCipherVersion(connection);
  setBusyTimeout(connection, busyTimeout);
  // Whole maps are re-read after every edit. With the default 2 MB page cache
  // a large map no longer fits, and every re-read decrypts all its pages
  // again; up to 16 MiB of decrypted pages are kept instead: a 10,000-node
  // map (about 6 MiB of pages) stays whole in it, while a 50,000-node one
  // (about 31 MiB) no longer doubles the memory its open map takes.
  connection.exec("PRAGMA cache_size = -16384");
  // The repository deletes maps and nodes by their row alone and relies on
  // the cascades; never trust the build default for that.
  connection.exec("PRAGMA foreign_keys = ON");
  Schema::migrate(connection);
  return connection;
}

void AppDatabase::close() {
  closed_ = true;
  connection_.close();
}

Connection& AppDatabase::connection() {
  if (closed_) throw ConnectionClosedException();
  if (!connection_.isOpen()) {
    if (!opener_) throw ConnectionClosedException();
    connection_ = opener_();
  }
  return connection_;
}

template <typename Row>
std::uint64_t AppDatabase::requiredColumns() {
  auto it = requiredColumns_.find(Row::kTable);
  if (it != requiredColumns_.end()) return it->second;
  // Read from the file's own schema, so it matches whatever the upgrade
  // steps produced. Bit positions follow the record's column order.
  std::vector<std::string> order;
  const Row prototype;
  Row::visit(prototype, [&](std::string_view name, const auto&) { order.emplace_back(name); });
  auto statement = connection().cached(
      "SELECT name FROM pragma_table_info(?) "
      "WHERE \"notnull\" = 1 AND dflt_value IS NULL");
  statement->bindText(1, Row::kTable);
  std::uint64_t mask = 0;
  while (statement->step()) {
    std::string_view name = statement->columnTextView(0);
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == name) mask |= std::uint64_t{1} << i;
    }
  }
  requiredColumns_.emplace(std::string(Row::kTable), mask);
  return mask;
}

template <typename Companion>
void AppDatabase::upsert(const Companion& row) {
  Connection& c = connection();
  const std::string_view table = Companion::Row::kTable;
  const std::uint64_t present = presenceMask(row);
  auto& cache = upsertSqlCache();

  // SQLite checks NOT NULL on the row to insert before it looks for a
  // conflict, so a single INSERT ... ON CONFLICT only works when the row
  // could be inserted as it is. Rows that lack a required column can only
  // update an existing row: UPDATE first, INSERT (and its NOT NULL error)
  // only when there was nothing to update.
  const std::uint64_t required = requiredColumns<typename Companion::Row>();
  if ((present & required) == required) {
    auto key = std::make_tuple(table, present, SqlForm::upsert);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, buildUpsertSql(row)).first;
    auto statement = c.cached(it->second);
    bindPresent(*statement, row);
    statement->run();
    return;
  }

  if (row.id.present()) {
    auto key = std::make_tuple(table, present, SqlForm::update);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, buildUpdateSql(row)).first;
    if (it->second.empty()) {
      // Only the id: nothing to change if the row is there.
      auto exists = c.cached("SELECT 1 FROM " + std::string(table) + " WHERE id = ?");
      exists->bindText(1, row.id.get());
      if (exists->step()) return;
    } else {
      auto update = c.cached(it->second);
      bindForUpdate(*update, row);
      update->run();
      if (c.changes() > 0) return;
    }
  }
  auto key = std::make_tuple(table, present, SqlForm::upsert);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, buildUpsertSql(row)).first;
  auto statement = c.cached(it->second);
  bindPresent(*statement, row);
  statement->run();
}

template <typename Companion>
void AppDatabase::upsertAll(std::span<const Companion> rows) {
  if (rows.empty()) return;
  Transaction transaction(connection());
  for (const Companion& row : rows) upsert(row);
  transaction.commit();
}

template <typename Row>
std::vector<Row> AppDatabase::select(std::string_view whereAndOrder,
                                     std::initializer_list<std::string_view> params) {
  auto statement = connection().cached(selectPrefix<Row>() + std::string(whereAndOrder));
  int index = 1;
  for (std::string_view param : params) statement->bindText(index++, param);
  std::vector<Row> rows;
  while (statement->step()) {
    Row& row = rows.emplace_back();
    readRow(*statement, row);
  }
  return rows;
}

// Maps ----------------------------------------------------------------------

std::vector<DbMap> AppDatabase::allMaps() {
  return select<DbMap>("ORDER BY last_opened DESC NULLS LAST, rowid", {});
}

std::optional<DbMap> AppDatabase::mapById(std::string_view id) {
  auto rows = select<DbMap>("WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

void AppDatabase::renameMap(std::string_view id, std::string_view title) {
  auto statement = connection().cached("UPDATE maps SET title = ?, modified_at = ? WHERE id = ?");
  statement->bindText(1, title);
  statement->bindInt64(2, nowToTheSecond().epochSeconds());
  statement->bindText(3, id);
  statement->run();
}

void AppDatabase::deleteMap(std::string_view id) {
  auto statement = connection().cached("DELETE FROM maps WHERE id = ?");
  statement->bindText(1, id);
  statement->run();
}

void AppDatabase::upsertMap(const MapsCompanion& row) {
  upsert(row);
}

void AppDatabase::markMapOpened(std::string_view id) {
  auto statement = connection().cached("UPDATE maps SET last_opened = ? WHERE id = ?");
  statement->bindInt64(1, nowToTheSecond().epochSeconds());
  statement->bindText(2, id);
  statement->run();
}

void AppDatabase::saveMindMap(const models::MindMap& map) {
  Transaction transaction(connection());
  // A map that is not stored yet (an import, a new map) brings rows whose
  // ids are free: they are inserted by the cheaper form that leaves a taken
  // id alone, and only a row that met one is written again as an upsert.
  bool newMap = false;
  {
    auto exists = connection().cached("SELECT 1 FROM maps WHERE id = ?");
    exists->bindText(1, map.id);
    newMap = !exists->step();
  }
  upsert(MapsCompanion{.id = map.id,
                       .title = map.title,
                       .sourceFormat = std::string(toName(map.sourceFormat)),
                       .createdAt = map.createdAt,
                       .modifiedAt = map.modifiedAt,
                       .lastOpened = map.lastOpened,
                       .propertiesJson = map.properties.toJsonText()});
  for (const models::Sheet& sheet : map.sheets) {
    upsert(SheetsCompanion{.id = sheet.id,
                           .mapId = sheet.mapId,
                           .title = sheet.title,
                           .rootNodeId = sheet.rootNodeId,
                           .displayOrder = std::int64_t{sheet.displayOrder}});
  }
  // Writes the companion made of each item as upsert() does, preparing and
  // looking up the statement once for the rows that have the same columns.
  auto upsertEach = [this, newMap](const auto& items, auto&& toCompanion) {
    using Companion = std::decay_t<decltype(toCompanion(*items.begin()))>;
    const std::string_view table = Companion::Row::kTable;
    const SqlForm form = newMap ? SqlForm::insertNew : SqlForm::upsert;
    auto& cache = upsertSqlCache();
    std::optional<StatementLease> statement;
    std::uint64_t statementColumns = 0;
    for (const auto& item : items) {
      const Companion row = toCompanion(item);
      const std::uint64_t present = presenceMask(row);
      if (!statement || present != statementColumns) {
        statement.reset();
        const std::uint64_t required = requiredColumns<typename Companion::Row>();
        if ((present & required) != required) {
          upsert(row);
          continue;
        }
        auto key = std::make_tuple(table, present, form);
        auto it = cache.find(key);
        if (it == cache.end()) {
          it = cache
                   .emplace(key,
                            buildUpsertSql(row, form == SqlForm::insertNew ? OnConflict::skip
                                                                           : OnConflict::update))
                   .first;
        }
        statement.emplace(connection().cached(it->second));
        statementColumns = present;
      }
      bindPresent(**statement, row);
      (*statement)->run();
      (*statement)->reset();
      if (form == SqlForm::insertNew && connection().changes() == 0) upsert(row);
    }
  };
  ColumnEncoder encoder;
  upsertEach(map.nodes,
             [&encoder](const models::MindMapNode& node) { return nodeRow(node, encoder); });
  upsertEach(map.edges, [](const models::MindMapEdge& edge) { return edgeToCompanion(edge); });
  for (const models::NamedStyle& style : map.namedStyles) {
    upsert(NamedStylesCompanion{.id = style.id,
                                .mapId = style.mapId,
                                .name = style.name,
                                .styleJson = style.style.toJsonText()});
  }
  for (const models::Boundary& boundary : map.boundaries) {
    upsert(BoundariesCompanion{.id = boundary.id,
                               .mapId = boundary.mapId,
                               .sheetId = boundary.sheetId,
                               .nodeIdsJson = jsonArrayText(boundary.nodeIds),
                               .title = boundary.title,
                               .styleJson = OptText()});
  }
  transaction.commit();
}

NodesCompanion AppDatabase::nodeToCompanion(const models::MindMapNode& node) {
  ColumnEncoder encoder;
  return nodeRow(node, encoder);
}

EdgesCompanion AppDatabase::edgeToCompanion(const models::MindMapEdge& edge) {
  return EdgesCompanion{.id = edge.id,
                        .mapId = edge.mapId,
                        .sheetId = edge.sheetId,
                        .sourceId = edge.sourceId,
                        .targetId = edge.targetId,
                        .label = edge.label,
                        .styleJson = OptText(edge.style.toJsonText())};
}

// Sheets and contents -------------------------------------------------------

std::vector<DbSheet> AppDatabase::sheetsForMap(std::string_view mapId) {
  return select<DbSheet>("WHERE map_id = ? ORDER BY display_order ASC, rowid", {mapId});
}

void AppDatabase::upsertSheet(const SheetsCompanion& row) {
  upsert(row);
}

std::vector<DbNode> AppDatabase::nodesForMap(std::string_view mapId) {
  std::vector<DbNode> nodes;
  forEachNodeOfMap(mapId, [&](DbNode& node) { nodes.push_back(std::move(node)); });
  return nodes;
}

void AppDatabase::forEachNodeOfMap(std::string_view mapId,
                                   const std::function<void(DbNode&)>& visitor) {
  auto statement = connection().cached(selectPrefix<DbNode>() + "WHERE map_id = ? ORDER BY rowid");
  statement->bindText(1, mapId);
  DbNode node;
  while (statement->step()) {
    readRow(*statement, node);
    visitor(node);
  }
}

std::size_t AppDatabase::nodeCountForMap(std::string_view mapId) {
  auto statement = connection().cached("SELECT COUNT(*) FROM nodes WHERE map_id = ?");
  statement->bindText(1, mapId);
  statement->step();
  return static_cast<std::size_t>(statement->columnInt64(0));
}

std::vector<DbEdge> AppDatabase::edgesForSheet(std::string_view sheetId) {
  return select<DbEdge>("WHERE sheet_id = ? ORDER BY rowid", {sheetId});
}

std::vector<DbBoundary> AppDatabase::boundariesForSheet(std::string_view sheetId) {
  return select<DbBoundary>("WHERE sheet_id = ? ORDER BY rowid", {sheetId});
}

std::vector<DbNamedStyle> AppDatabase::namedStylesForMap(std::string_view mapId) {
  return select<DbNamedStyle>("WHERE map_id = ? ORDER BY rowid", {mapId});
}

// Node writes ---------------------------------------------------------------

void AppDatabase::upsertNode(const NodesCompanion& row) {
  upsert(row);
}

void AppDatabase::upsertNodes(std::span<const NodesCompanion> rows) {
  upsertAll(rows);
}

void AppDatabase::upsertEdges(std::span<const EdgesCompanion> rows) {
  upsertAll(rows);
}

void AppDatabase::upsertNamedStyles(std::span<const NamedStylesCompanion> rows) {
  upsertAll(rows);
}

void AppDatabase::upsertBoundaries(std::span<const BoundariesCompanion> rows) {
  upsertAll(rows);
}

void AppDatabase::deleteNode(std::string_view id) {
  auto statement = connection().cached("DELETE FROM nodes WHERE id = ?");
  statement->bindText(1, id);
  statement->run();
}

std::optional<std::int64_t> AppDatabase::nodeOrderKey(std::string_view id) {
  auto statement = connection().cached("SELECT rowid FROM nodes WHERE id = ?");
  statement->bindText(1, id);
  if (!statement->step()) return std::nullopt;
  return statement->columnInt64(0);
}

void AppDatabase::restoreNodeOrderKey(std::string_view id, std::int64_t key) {
  auto statement = connection().cached(
      "UPDATE nodes SET rowid = ?1 WHERE id = ?2 "
      "AND NOT EXISTS (SELECT 1 FROM nodes WHERE rowid = ?1)");
  statement->bindInt64(1, key);
  statement->bindText(2, id);
  statement->run();
}

// Embeddings ----------------------------------------------------------------

std::vector<DbNode> AppDatabase::nodesWithEmbeddingsForSheet(std::string_view sheetId) {
  return select<DbNode>("WHERE sheet_id = ? AND embedding IS NOT NULL ORDER BY rowid", {sheetId});
}

std::vector<DbNode> AppDatabase::nodesWithMissingEmbeddingsForSheet(std::string_view sheetId) {
  return select<DbNode>("WHERE sheet_id = ? AND embedding IS NULL ORDER BY rowid", {sheetId});
}

void AppDatabase::updateNodeEmbedding(std::string_view nodeId, const Blob& bytes) {
  auto statement =
      connection().cached("UPDATE nodes SET embedding = ?, modified_at = ? WHERE id = ?");
  statement->bindBlob(1, bytes);
  statement->bindInt64(2, nowToTheSecond().epochSeconds());
  statement->bindText(3, nodeId);
  statement->run();
}

void AppDatabase::clearAllEmbeddings() {
  // Rows that hold none are left alone rather than rewritten.
  connection().exec("UPDATE nodes SET embedding = NULL WHERE embedding IS NOT NULL");
}

// AI contributions ----------------------------------------------------------

void AppDatabase::insertAiContribution(const AiContributionsCompanion& row) {
  upsert(row);
}

bool AppDatabase::nodeHasAiContributions(std::string_view nodeId) {
  auto statement = connection().cached("SELECT 1 FROM ai_contributions WHERE node_id = ? LIMIT 1");
  statement->bindText(1, nodeId);
  return statement->step();
}

std::vector<DbAiContribution> AppDatabase::contributionsForNode(std::string_view nodeId) {
  return select<DbAiContribution>("WHERE node_id = ? ORDER BY added_at DESC, rowid", {nodeId});
}

void AppDatabase::deleteAiContributions(const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  // Kept well below SQLite's limit on parameters per statement.
  constexpr std::size_t kChunk = 500;
  Transaction transaction(connection());
  for (std::size_t start = 0; start < ids.size(); start += kChunk) {
    std::size_t count = std::min(kChunk, ids.size() - start);
    std::string sql = "DELETE FROM ai_contributions WHERE id IN (?";
    for (std::size_t i = 1; i < count; ++i) sql += ", ?";
    sql += ')';
    auto statement = connection().cached(sql);
    for (std::size_t i = 0; i < count; ++i) {
      statement->bindText(static_cast<int>(i + 1), ids[start + i]);
    }
    statement->run();
  }
  transaction.commit();
}

// Chats ---------------------------------------------------------------------

std::vector<DbMapChatMessage> AppDatabase::mapChatMessagesForMap(std::string_view mapId) {
  return select<DbMapChatMessage>("WHERE map_id = ? ORDER BY created_at ASC, id ASC", {mapId});
}

std::vector<DbNodeChatMessage> AppDatabase::nodeChatMessagesForNode(std::string_view mapId,
                                                                    std::string_view nodeId) {
  return select<DbNodeChatMessage>(
      "WHERE map_id = ? AND node_id = ? "
      "ORDER BY created_at ASC, role DESC, id ASC",
      {mapId, nodeId});
}

void AppDatabase::insertMapChatMessage(const MapChatMessagesCompanion& row) {
  upsert(row);
}

void AppDatabase::insertNodeChatMessage(const NodeChatMessagesCompanion& row) {
  upsert(row);
}

void AppDatabase::updateMapChatMessageHtml(std::string_view id, const OptText& html) {
  auto statement =
      connection().cached("UPDATE map_chat_messages SET content_html = ? WHERE id = ?");
  bindColumn(*statement, 1, html);
  statement->bindText(2, id);
  statement->run();
}

void AppDatabase::updateNodeChatMessageHtml(std::string_view id, const OptText& html) {
  auto statement =
      connection().cached("UPDATE node_chat_messages SET content_html = ? WHERE id = ?");
  bindColumn(*statement, 1, html);
  statement->bindText(2, id);
  statement->run();
}

void AppDatabase::deleteMapChatMessageById(std::string_view id) {
  auto statement = connection().cached("DELETE FROM map_chat_messages WHERE id = ?");
  statement->bindText(1, id);
  statement->run();
}

void AppDatabase::deleteNodeChatMessageById(std::string_view id) {
  auto statement = connection().cached("DELETE FROM node_chat_messages WHERE id = ?");
  statement->bindText(1, id);
  statement->run();
}

void AppDatabase::clearMapChatThread(std::string_view mapId) {
  auto statement = connection().cached("DELETE FROM map_chat_messages WHERE map_id = ?");
  statement->bindText(1, mapId);
  statement->run();
}

void AppDatabase::clearNodeChatThread(std::string_view mapId, std::string_view nodeId) {
  auto statement =
      connection().cached("DELETE FROM node_chat_messages WHERE map_id = ? AND node_id = ?");
  statement->bindText(1, mapId);
  statement->bindText(2, nodeId);
  statement->run();
}

}  // namespace peltrix::storage
