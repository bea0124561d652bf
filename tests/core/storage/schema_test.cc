// Creation and upgrade of the schema on real encrypted files; the old layouts
// are built here the way earlier builds left them.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/storage/storage_exceptions.h"
#include "core/storage/tables.h"
#include "storage_test_support.h"

namespace peltrix::storage {
namespace {

using test::kKeyA;
using test::openDatabase;
using test::openRaw;
using test::queryInt;
using test::queryStrings;

// Every table in the file, sorted by name, so an expected list has to be passed through sorted()
// before it is compared.
std::vector<std::string> tables(Connection& c) {
  return queryStrings(c,
                      "SELECT name FROM sqlite_master WHERE type = 'table' "
                      "ORDER BY name");
}

// The indexes of the tables' own layout, without the lookup indexes.
std::vector<std::string> indexes(Connection& c) {
  // sqlite_autoindex entries are the indexes SQLite makes for PRIMARY KEY and UNIQUE constraints;
  // leaving them out keeps only the idx_ indexes the schema creates itself.
  return queryStrings(c,
                      "SELECT name FROM sqlite_master WHERE type = 'index' "
                      "AND name NOT LIKE 'sqlite_autoindex%' AND name NOT LIKE 'lookup_%' "
                      "ORDER BY name");
}

// Only the lookup_ indexes, counted against Schema::kLookupIndexes.
std::vector<std::string> lookupIndexes(Connection& c) {
  return queryStrings(c,
                      "SELECT name FROM sqlite_master WHERE type = 'index' "
                      "AND name LIKE 'lookup_%' ORDER BY name");
}

// How SQLite means to run `sql`: the detail lines of its query plan.
std::string queryPlan(Connection& c, const std::string& sql) {
  // Each EXPLAIN QUERY PLAN row carries its detail text in column 3, which names any index used,
  // for example "INDEX lookup_...".
  Statement statement = c.prepare("EXPLAIN QUERY PLAN " + sql);
  std::string plan;
  while (statement.step()) plan += statement.columnText(3) + "\n";
  return plan;
}

std::vector<std::string> columns(Connection& c, const std::string& table) {
  return queryStrings(c, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// Collects the names a record type reports through its visit, in visiting order, from a default
// row; the visitor ignores the values. The result is compared position by position with the
// table's columns.
template <typename Row>
std::vector<std::string> recordColumns() {
  std::vector<std::string> names;
  Row row;
  Row::visit(row, [&](std::string_view name, auto&) { names.emplace_back(name); });
  return names;
}

// Takes its argument by value, so the caller's vector is left in its own order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The six tables every version had, with one map in them.
void createVersion1Tables(Connection& c) {
  // These tables are created with today's CREATE statements. The m1 row lets the upgrade tests
  // check that existing data is still readable afterwards.
  for (std::string_view table :
       {"maps", "sheets", "nodes", "edges", "named_styles", "boundaries"}) {
    c.exec(Schema::createTableSql(table));
  }
  c.exec(
      "INSERT INTO maps (id, title, source_format, created_at, modified_at) "
      "VALUES ('m1', 'Old map', 'freeplane', 1600000000, 1600000000)");
}

// node_chat_messages as release 3 created it, before model_name and
// content_html existed.
constexpr const char* kOldNodeChat =
    "CREATE TABLE node_chat_messages (id TEXT NOT NULL PRIMARY KEY, "
    "map_id TEXT NOT NULL REFERENCES maps (id) ON DELETE CASCADE, "
    "node_id TEXT NOT NULL REFERENCES nodes (id) ON DELETE CASCADE, "
    "role TEXT NOT NULL, content TEXT NOT NULL, created_at INTEGER NOT NULL)";

// Each test gets its own temporary directory, and with it a fresh peltrix.db.
class SchemaTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "peltrix.db"; }

  // Builds an old file with `build`, stamps it with `version` and closes it.
  template <typename F>
  void makeOldFile(int version, F&& build) {
    // openRaw skips the schema hook, so nothing is created or upgraded while the old layout is
    // being built; the user_version stamp alone tells the next openDatabase which version the file
    // claims to be.
    Connection c = openRaw(file());
    build(c);
    c.exec("PRAGMA user_version = " + std::to_string(version));
  }

  testing::TempDir dir_;
};

// A fresh file gets exactly the tables of Schema::kTableNames and none of the idx_ indexes, and is
// stamped with version 7.
TEST_F(SchemaTest, NewDatabaseHasNineTablesInRecordOrderNoIndexesVersion7) {
  auto db = openDatabase(file());
  Connection& c = db->connection();

  std::vector<std::string> expected(Schema::kTableNames.begin(), Schema::kTableNames.end());
  EXPECT_EQ(tables(c), sorted(expected));
  EXPECT_TRUE(indexes(c).empty());
  EXPECT_EQ(queryInt(c, "PRAGMA user_version"), 7);

  // The records read columns by position: the table must list them in the
  // same order.
  EXPECT_EQ(columns(c, "maps"), recordColumns<DbMap>());
  EXPECT_EQ(columns(c, "sheets"), recordColumns<DbSheet>());
  EXPECT_EQ(columns(c, "nodes"), recordColumns<DbNode>());
  EXPECT_EQ(columns(c, "edges"), recordColumns<DbEdge>());
  EXPECT_EQ(columns(c, "named_styles"), recordColumns<DbNamedStyle>());
  EXPECT_EQ(columns(c, "boundaries"), recordColumns<DbBoundary>());
  EXPECT_EQ(columns(c, "ai_contributions"), recordColumns<DbAiContribution>());
  EXPECT_EQ(columns(c, "node_chat_messages"), recordColumns<DbNodeChatMessage>());
  EXPECT_EQ(columns(c, "map_chat_messages"), recordColumns<DbMapChatMessage>());
}

// The first open creates a current file; dropping its lookup indexes makes it look like a
// version-7 file from before they existed.
TEST_F(SchemaTest, OneMapIsReadThroughTheLookupIndexesOnNewAndExistingFiles) {
  // A version-7 file from before the lookup indexes: they are added on open,
  // and the version stays.
  {
    auto db = openDatabase(file());
    for (const std::string& name : lookupIndexes(db->connection())) {
      db->connection().exec("DROP INDEX " + name);
    }
    ASSERT_TRUE(lookupIndexes(db->connection()).empty());
  }
  // On the second open the indexes come back while user_version stays at 7, so they are added
  // whatever the stamp says.
  auto db = openDatabase(file());
  Connection& c = db->connection();
  EXPECT_EQ(lookupIndexes(c).size(), Schema::kLookupIndexes.size());
  EXPECT_EQ(queryInt(c, "PRAGMA user_version"), 7);
  for (const char* sql :
       {"SELECT * FROM nodes WHERE map_id = 'm'", "SELECT * FROM sheets WHERE map_id = 'm'",
        "SELECT * FROM edges WHERE sheet_id = 's'", "SELECT * FROM boundaries WHERE sheet_id = 's'",
        "SELECT 1 FROM ai_contributions WHERE node_id = 'n'"}) {
    // The plan is printed again on failure so that the index actually chosen, or the full scan,
    // can be seen.
    EXPECT_NE(queryPlan(c, sql).find("INDEX lookup_"), std::string::npos)
        << sql << "\n"
        << queryPlan(c, sql);
  }
}

// seedMap supplies a node row to update; setting collapsed to 2 on it has to be rejected by the
// table itself and surface as a DatabaseException.
TEST_F(SchemaTest, CollapsedAcceptsOnlyZeroOrOne) {
  auto db = openDatabase(file());
  test::seedMap(*db, "m", "s", {"n"});
  EXPECT_THROW(db->connection().exec("UPDATE nodes SET collapsed = 2"), DatabaseException);
}

// Starting from version 1 runs every upgrade step: the later tables, both chat indexes and the
// stamp 7 all appear, and the old map row can still be read through the repository.
TEST_F(SchemaTest, Version1GainsTheLaterTablesAndBothIndexes) {
  makeOldFile(1, createVersion1Tables);

  auto db = openDatabase(file());
  Connection& c = db->connection();

  std::vector<std::string> expected(Schema::kTableNames.begin(), Schema::kTableNames.end());
  EXPECT_EQ(tables(c), sorted(expected));
  EXPECT_EQ(columns(c, "node_chat_messages"), recordColumns<DbNodeChatMessage>());
  EXPECT_EQ(columns(c, "map_chat_messages"), recordColumns<DbMapChatMessage>());
  // The expected index name is split over two literals; together they read
  // idx_node_chat_messages_map_node_created_at.
  EXPECT_EQ(indexes(c), (std::vector<std::string>{"idx_map_chat_messages_map_created_at",
                                                  "idx_node_chat_messages_map_node_"
                                                  "created_at"}));
  EXPECT_EQ(queryInt(c, "PRAGMA user_version"), 7);
  ASSERT_TRUE(db->mapById("m1").has_value());
  EXPECT_EQ(db->mapById("m1")->title, "Old map");
}

// The comparison is made on sorted lists, because the columns added to an old table can come after
// created_at rather than in record order.
TEST_F(SchemaTest, Version3NodeChatWithoutNewColumnsGainsThem) {
  makeOldFile(3, [](Connection& c) {
    createVersion1Tables(c);
    c.exec(Schema::createTableSql("ai_contributions"));
    c.exec(kOldNodeChat);
  });

  auto db = openDatabase(file());
  Connection& c = db->connection();
  EXPECT_EQ(sorted(columns(c, "node_chat_messages")), sorted(recordColumns<DbNodeChatMessage>()));
  // A version-3 file still runs the steps that create both chat indexes.
  EXPECT_EQ(indexes(c).size(), 2u);
}

// model_name is already present here: the upgrade has to detect that and add only content_html,
// leaving exactly one of each column.
TEST_F(SchemaTest, Version3NodeChatThatHasModelNameGetsNoSecondOneButTheIndex) {
  makeOldFile(3, [](Connection& c) {
    createVersion1Tables(c);
    c.exec(Schema::createTableSql("ai_contributions"));
    c.exec(
        "CREATE TABLE node_chat_messages (id TEXT NOT NULL PRIMARY KEY, "
        "map_id TEXT NOT NULL, node_id TEXT NOT NULL, role TEXT NOT NULL, "
        "content TEXT NOT NULL, model_name TEXT NULL, "
        "created_at INTEGER NOT NULL)");
  });

  auto db = openDatabase(file());
  Connection& c = db->connection();
  std::vector<std::string> nodeChat = columns(c, "node_chat_messages");
  EXPECT_EQ(std::count(nodeChat.begin(), nodeChat.end(), "model_name"), 1);
  EXPECT_EQ(std::count(nodeChat.begin(), nodeChat.end(), "content_html"), 1);
  std::vector<std::string> idx = indexes(c);
  EXPECT_NE(std::find(idx.begin(), idx.end(), "idx_node_chat_messages_map_node_created_at"),
            idx.end());
}

// Starting at version 4 skips the steps that create the chat indexes, so none appear.
// map_chat_messages gains content_html at the end and keeps its other columns in their old order.
TEST_F(SchemaTest, Version4MapChatGainsOnlyContentHtmlAndNoIndex) {
  makeOldFile(4, [](Connection& c) {
    createVersion1Tables(c);
    c.exec(Schema::createTableSql("ai_contributions"));
    c.exec(
        "CREATE TABLE node_chat_messages (id TEXT NOT NULL PRIMARY KEY, "
        "map_id TEXT NOT NULL, node_id TEXT NOT NULL, role TEXT NOT NULL, "
        "content TEXT NOT NULL, model_name TEXT NULL, "
        "created_at INTEGER NOT NULL)");
    c.exec(
        "CREATE TABLE map_chat_messages (id TEXT NOT NULL PRIMARY KEY, "
        "map_id TEXT NOT NULL, role TEXT NOT NULL, content TEXT NOT NULL, "
        "model_name TEXT NULL, created_at INTEGER NOT NULL)");
    c.exec(
        "INSERT INTO map_chat_messages VALUES ('c1', 'm1', 'user', 'hi', "
        "NULL, 1600000000)");
  });

  auto db = openDatabase(file());
  Connection& c = db->connection();
  EXPECT_EQ(columns(c, "map_chat_messages"),
            (std::vector<std::string>{"id", "map_id", "role", "content", "model_name", "created_at",
                                      "content_html"}));
  EXPECT_TRUE(indexes(c).empty());
  // The row written before the upgrade reads back with its content, and its new contentHtml column
  // is empty.
  auto messages = db->mapChatMessagesForMap("m1");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].content, "hi");
  EXPECT_FALSE(messages[0].contentHtml.has_value());
}

// A view cannot be indexed, so the step that indexes map_chat_messages throws after the earlier
// steps have created their tables.
TEST_F(SchemaTest, FailedUpgradeStepLeavesTheFileAsItWas) {
  // A view in the way of the map chat table makes step 4's index fail after
  // steps 1 to 3 have run.
  makeOldFile(1, [](Connection& c) {
    createVersion1Tables(c);
    c.exec("CREATE VIEW map_chat_messages AS SELECT id, title FROM maps");
  });

  EXPECT_THROW(openDatabase(file()), DatabaseException);

  // After the failure the stamp is still 1 and the tables made by the earlier steps are gone, so
  // all the steps are undone together.
  Connection c = openRaw(file());
  EXPECT_EQ(queryInt(c, "PRAGMA user_version"), 1);
  std::vector<std::string> t = tables(c);
  EXPECT_EQ(std::find(t.begin(), t.end(), "ai_contributions"), t.end());
  EXPECT_EQ(std::find(t.begin(), t.end(), "node_chat_messages"), t.end());
}

// A file stamped with a later version than 7 is rejected with UnsupportedSchemaVersionException,
// which reports the version it found.
TEST_F(SchemaTest, NewerVersionIsRefusedAndLeftUntouched) {
  makeOldFile(9, [](Connection& c) {
    for (std::string_view table : Schema::kTableNames) {
      c.exec(Schema::createTableSql(table));
    }
    c.exec("CREATE TABLE future_things (id TEXT PRIMARY KEY)");
  });
  // The raw bytes are compared afterwards, so any write at all to the file, not just a schema
  // change, would fail the test.
  std::string before = test::readBytes(file());

  // try and FAIL are used instead of EXPECT_THROW so that foundVersion() can be checked on the
  // caught exception.
  try {
    openDatabase(file());
    FAIL() << "a newer schema was opened";
  } catch (const UnsupportedSchemaVersionException& e) {
    EXPECT_EQ(e.foundVersion(), 9);
  }
  EXPECT_EQ(test::readBytes(file()), before);
}

// Microseconds are dropped, not rounded: 1'700'000'000'999'999 µs is stored as 1'700'000'000 s,
// and 1'700'000'005'500'000 µs reads back as 1'700'000'005 s rather than ...006.
TEST_F(SchemaTest, DatesAreStoredAsWholeSecondsAndReadBackTruncated) {
  auto db = openDatabase(file());
  DbMap row = test::mapRow("m");
  row.createdAt = util::DateTime::fromEpochMicros(1'700'000'000'999'999);
  row.lastOpened = util::DateTime::fromEpochMicros(1'700'000'005'500'000);
  db->upsertMap(MapsCompanion::fromRow(row));

  EXPECT_EQ(queryInt(db->connection(), "SELECT created_at FROM maps"), 1'700'000'000);
  // typeof shows the value is stored as an INTEGER, not as REAL or text.
  EXPECT_EQ(queryInt(db->connection(),
                     "SELECT typeof(created_at) = 'integer' "
                     "FROM maps"),
            1);
  auto read = db->mapById("m");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->createdAt, util::DateTime::fromEpochSeconds(1'700'000'000));
  EXPECT_EQ(read->lastOpened, util::DateTime::fromEpochSeconds(1'700'000'005));
}

}  // namespace
}  // namespace peltrix::storage
