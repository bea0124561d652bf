// Shared pieces of the storage tests: real SQLCipher files in a temporary
// directory, keys, and small row builders.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/crypto/master_key.h"
#include "core/storage/database.h"
#include "core/storage/sqlite.h"
#include "core/storage/tables.h"
#include "core/util/secure_bytes.h"
#include "support/temp_dir.h"

namespace peltrix::storage::test {

// Both keys are 64 hex digits, the only form rawKeyLiteral accepts; kKeyB uses digits and letters,
// so a key leaking into traced SQL can be found by searching for it.
inline const std::string kKeyA(64, 'a');
inline const std::string kKeyB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Decodes the hex into bytes and builds a MasterKey over a SecureBytes made from them, for tests
// that call ActiveMasterKey::set.
inline std::shared_ptr<crypto::MasterKey> masterKeyFromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes = util::fromHex(hex);
  return std::make_shared<crypto::MasterKey>(util::SecureBytes(bytes.data(), bytes.size()));
}

// A connection keyed with `key` but without the schema hook, for building
// old layouts and for looking at a file behind the repository's back.
inline Connection openRaw(const std::filesystem::path& file, const std::string& key = kKeyA) {
  // SQLCipher is configured before the file is opened, and the key is applied before any read,
  // because an encrypted file cannot be read until its key is set.
  configureSqlCipher();
  Connection connection = Connection::open(file);
  applyRawKey(connection, key);
  return connection;
}

inline std::unique_ptr<AppDatabase> openDatabase(const std::filesystem::path& file,
                                                 const std::string& key = kKeyA) {
  // Goes through openEncrypted, which creates or upgrades the schema, so a file that is refused
  // makes this call throw, as the schema tests expect.
  return std::make_unique<AppDatabase>(AppDatabase::openEncrypted(file, key));
}

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Reads the whole file as raw bytes, for comparing a file before and after a failed open.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::string> queryStrings(Connection& connection, const std::string& sql) {
  Statement statement = connection.prepare(sql);
  std::vector<std::string> out;
  while (statement.step()) out.push_back(statement.columnText(0));
  return out;
}

inline std::int64_t queryInt(Connection& connection, const std::string& sql) {
  Statement statement = connection.prepare(sql);
  // -1 stands for "no row", so it cannot be told apart from a stored -1.
  return statement.step() ? statement.columnInt64(0) : -1;
}

inline DbMap mapRow(const std::string& id, const std::string& title = "Map") {
  // Fixed timestamps keep comparisons stable; lastOpened and propertiesJson are left empty.
  return DbMap{.id = id,
               .title = title,
               .sourceFormat = "native",
               .createdAt = util::DateTime::fromEpochSeconds(1'700'000'000),
               .modifiedAt = util::DateTime::fromEpochSeconds(1'700'000'100),
               .lastOpened = std::nullopt,
               .propertiesJson = std::nullopt};
}

// The root node id is derived from the sheet id, so sheet "s" gets "s-root" and the title "Sheet
// s".
inline DbSheet sheetRow(const std::string& id, const std::string& mapId, std::int64_t order = 0) {
  return DbSheet{.id = id,
                 .mapId = mapId,
                 .title = "Sheet " + id,
                 .rootNodeId = id + "-root",
                 .displayOrder = order};
}

inline DbNode nodeRow(const std::string& id, const std::string& mapId, const std::string& sheetId,
                      std::optional<std::string> parentId = std::nullopt) {
  DbNode node;
  node.id = id;
  node.mapId = mapId;
  node.sheetId = sheetId;
  node.parentId = std::move(parentId);
  node.nodeText = "Text of " + id;
  node.createdAt = util::DateTime::fromEpochSeconds(1'700'000'000);
  node.modifiedAt = util::DateTime::fromEpochSeconds(1'700'000'000);
  return node;
}

// A map with one sheet and the given node ids (the first is the root).
inline void seedMap(AppDatabase& db, const std::string& mapId, const std::string& sheetId,
                    const std::vector<std::string>& nodeIds) {
  // The first id becomes the root and every later id a direct child of it, so {"n", "a", "b"}
  // gives a root n with children a and b; all the nodes are written in one upsertNodes call.
  db.upsertMap(MapsCompanion::fromRow(mapRow(mapId)));
  db.upsertSheet(SheetsCompanion::fromRow(sheetRow(sheetId, mapId)));
  std::vector<NodesCompanion> nodes;
  for (std::size_t i = 0; i < nodeIds.size(); ++i) {
    std::optional<std::string> parent;
    if (i > 0) parent = nodeIds.front();
    nodes.push_back(NodesCompanion::fromRow(nodeRow(nodeIds[i], mapId, sheetId, parent)));
  }
  db.upsertNodes(nodes);
}

}  // namespace peltrix::storage::test
