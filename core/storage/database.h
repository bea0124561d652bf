// AppDatabase: the one facade through which the program reads and writes its
// maps, their contents, AI contributions, chats and embeddings. Calls are
// synchronous and run on the main thread through one connection, which is
// opened (keyed and migrated) by the first query.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/sqlite.h"
#include "core/storage/tables.h"

namespace peltrix::models {
struct MindMap;
struct MindMapNode;
struct MindMapEdge;
}  // namespace peltrix::models

namespace peltrix::storage {

class AppDatabase {
 public:
  // Produces a connection that is keyed and has the current schema. Called
  // once, at the first query.
  using Opener = std::function<Connection()>;

  explicit AppDatabase(Opener opener);
  // Over a connection that is already open and migrated (tests, tools).
  explicit AppDatabase(Connection connection);
  ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  // Opens `file` with the raw key (64 hexadecimal digits), checks the cipher
  // and brings the schema up to date, waiting up to `busyTimeout` for a
  // database that another connection holds locked.
  static Connection openEncrypted(const std::filesystem::path& file, std::string_view keyHex,
                                  std::chrono::milliseconds busyTimeout = kBusyTimeout);

  // Closes the connection. Any later call fails with
  // ConnectionClosedException; the object does not reopen.
  void close();
  bool isClosed() const { return closed_; }
  // True once the first query has opened the file.
  bool isOpen() const { return connection_.isOpen(); }

  // The connection, opened on first use.
  Connection& connection();

  // Maps ------------------------------------------------------------------
  // Most recently opened first; never-opened maps last, in storage order.
  std::vector<DbMap> allMaps();
  std::optional<DbMap> mapById(std::string_view id);
  void renameMap(std::string_view id, std::string_view title);
  // The map's sheets, nodes, links, styles, boundaries, AI contributions and
  // chats go with it through the foreign-key cascades.
  void deleteMap(std::string_view id);
  // Writes a whole map in one transaction; nothing is written if any row
  // fails. Rows in the database that the map no longer has are kept.
  void saveMindMap(const models::MindMap& map);
  void upsertMap(const MapsCompanion& row);
  // Records that the map was opened now (the library orders by it).
  void markMapOpened(std::string_view id);

  // Sheets and contents ---------------------------------------------------
  std::vector<DbSheet> sheetsForMap(std::string_view mapId);
  void upsertSheet(const SheetsCompanion& row);
  // In storage order.
  std::vector<DbNode> nodesForMap(std::string_view mapId);
  // Same rows, same order, handed one by one to `visitor` without building
  // a list; the row may be moved from.
  void forEachNodeOfMap(std::string_view mapId, const std::function<void(DbNode&)>& visitor);
  // How many node rows the map has (lets a whole-map reader size its list once).
  std::size_t nodeCountForMap(std::string_view mapId);
  std::vector<DbEdge> edgesForSheet(std::string_view sheetId);
  std::vector<DbBoundary> boundariesForSheet(std::string_view sheetId);
  std::vector<DbNamedStyle> namedStylesForMap(std::string_view mapId);

  // Node writes -------------------------------------------------------------
  // Inserts the row, or updates the present columns of the row with that id
  // in place (its row id, and so its place in storage order, stays).
  void upsertNode(const NodesCompanion& row);
  // Each batch is one transaction: all rows or none.
  void upsertNodes(std::span<const NodesCompanion> rows);
  void upsertEdges(std::span<const EdgesCompanion> rows);
  void upsertNamedStyles(std::span<const NamedStylesCompanion> rows);
  void upsertBoundaries(std::span<const BoundariesCompanion> rows);
  // Only that row; its node chat goes with it, its AI contributions stay.
  void deleteNode(std::string_view id);
  // Nodes are listed in the order their rows were stored, which is also the
  // order of siblings. The key of that order for a node (none: no such row),
  // and putting a re-stored node back at a key it had, so that undoing a
  // delete returns the node to its place among its siblings. A key another
  // row has taken meanwhile is left alone (the node then stays last).
  std::optional<std::int64_t> nodeOrderKey(std::string_view id);
  void restoreNodeOrderKey(std::string_view id, std::int64_t key);

  // Embeddings --------------------------------------------------------------
  std::vector<DbNode> nodesWithEmbeddingsForSheet(std::string_view sheetId);
  std::vector<DbNode> nodesWithMissingEmbeddingsForSheet(std::string_view sheetId);
  // Also moves the node's modified time to now.
  void updateNodeEmbedding(std::string_view nodeId, const Blob& bytes);
  void clearAllEmbeddings();

  // AI contributions --------------------------------------------------------
  void insertAiContribution(const AiContributionsCompanion& row);
  bool nodeHasAiContributions(std::string_view nodeId);
  // Newest first.
  std::vector<DbAiContribution> contributionsForNode(std::string_view nodeId);
  // An empty list issues no statement at all.
  void deleteAiContributions(const std::vector<std::string>& ids);

  // Chats -------------------------------------------------------------------
  // Oldest first, then by id.
  std::vector<DbMapChatMessage> mapChatMessagesForMap(std::string_view mapId);
  // Oldest first; within one second "user" before "assistant"; then by id.
  std::vector<DbNodeChatMessage> nodeChatMessagesForNode(std::string_view mapId,
                                                         std::string_view nodeId);
  void insertMapChatMessage(const MapChatMessagesCompanion& row);
  void insertNodeChatMessage(const NodeChatMessagesCompanion& row);
  void updateMapChatMessageHtml(std::string_view id, const OptText& html);
  void updateNodeChatMessageHtml(std::string_view id, const OptText& html);
  void deleteMapChatMessageById(std::string_view id);
  void deleteNodeChatMessageById(std::string_view id);
  void clearMapChatThread(std::string_view mapId);
  void clearNodeChatThread(std::string_view mapId, std::string_view nodeId);

  // The full node row of an entity: every column but the embedding, so an
  // upsert never touches it. Public for the editing commands, which write
  // whole rows rebuilt from node snapshots.
  static NodesCompanion nodeToCompanion(const models::MindMapNode& node);

 private:
  static EdgesCompanion edgeToCompanion(const models::MindMapEdge& edge);

  template <typename Companion>
  void upsert(const Companion& row);
  template <typename Companion>
  void upsertAll(std::span<const Companion> rows);
  // Columns (bit i = column i in record order) that are NOT NULL without a
  // default, i.e. that an INSERT must be given.
  template <typename Row>
  std::uint64_t requiredColumns();
  template <typename Row>
  std::vector<Row> select(std::string_view whereAndOrder,
                          std::initializer_list<std::string_view> params);

  Opener opener_;
  Connection connection_;
  bool closed_ = false;
  std::map<std::string, std::uint64_t, std::less<>> requiredColumns_;
};

}  // namespace peltrix::storage
