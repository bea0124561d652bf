// The repository's operations against a real encrypted file.
#include "core/storage/database.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/models/mindmap.h"
#include "core/storage/storage_exceptions.h"
#include "storage_test_support.h"
#include "support/map_generator.h"

namespace peltrix::storage {
namespace {

using test::mapRow;
using test::nodeRow;
using test::queryInt;
using test::seedMap;
using util::DateTime;

// Each test opens a fresh AppDatabase in its own temporary directory, fills it with the support
// helpers or with saveMindMap on generated maps, and reads it back through the repository's
// queries or raw row counts. The tests pin down four kinds of behaviour: which columns an upsert
// writes, how batches and whole-map saves roll back, the order in which maps, contributions and
// chats come back, and what cascades on delete. They also cover embedding bookkeeping, chunked
// deletes and the refusal of calls after close. The ids helper turns any row list into its id
// sequence, so order and membership can be checked with one comparison.
std::vector<std::string> ids(const auto& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.id);
  return out;
}

// The fixture gives each test its own directory and database in SetUp, so no rows carry over from
// one test to the next.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = test::openDatabase(dir_ / "peltrix.db"); }

  // Counts the rows of a table that belong to mapId, filtering on its map_id column and reading
  // the single integer result through queryInt on the raw connection.
  std::int64_t count(const std::string& table, const std::string& mapId) {
    return queryInt(db_->connection(),
                    "SELECT count(*) FROM " + table + " WHERE map_id = '" + mapId + "'");
  }

  // dir_ is declared before db_, and members are destroyed in reverse order of declaration, so the
  // database object goes away while its directory still exists.
  testing::TempDir dir_;
  std::unique_ptr<AppDatabase> db_;
};

// --- upserts -----------------------------------------------------------------

TEST_F(DatabaseTest, FullRowUpsertKeepsEmbeddingAndStorageOrder) {
  // Seeds map m with sheet s and nodes a, b, c, stored in that order.
  seedMap(*db_, "m", "s", {"a", "b", "c"});
  // The bytes only need to come back unchanged; the test compares them byte for byte.
  const Blob embedding = {1, 2, 3, 4, 0, 0, 128, 63};
  db_->updateNodeEmbedding("a", embedding);

  // What every node command writes: the whole row except the embedding.
  NodesCompanion rewrite = NodesCompanion::fromRow(nodeRow("a", "m", "s"));
  rewrite.nodeText = "Renamed";
  // Absent means the column is not written at all, unlike a present nullopt, which writes NULL and
  // would wipe the embedding stored above.
  rewrite.embedding = Value<std::optional<Blob>>::absent();
  db_->upsertNode(rewrite);

  std::vector<DbNode> nodes = db_->nodesForMap("m");
  // The rewrite must update row a in place: if it were removed and added again, storage order
  // would read b, c, a.
  EXPECT_EQ(ids(nodes), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(nodes[0].nodeText, "Renamed");
  // The embedding from updateNodeEmbedding survives because the companion left that column absent.
  EXPECT_EQ(nodes[0].embedding, embedding);
}

TEST_F(DatabaseTest, PartialUpsertTouchesOnlyPresentColumns) {
  seedMap(*db_, "m", "s", {"a"});
  // A full row with a note, a link and a position gives the later partial upsert values it must
  // either keep or clear.
  DbNode full = nodeRow("a", "m", "s");
  full.noteHtml = "<p>note</p>";
  full.link = "https://example.org";
  full.positionX = 12.5;
  db_->upsertNode(NodesCompanion::fromRow(full));

  // Absent columns stay; a present NULL clears.
  db_->upsertNode(NodesCompanion{
      .id = std::string("a"), .nodeText = std::string("Only text"), .noteHtml = std::nullopt});

  // at(0) is the only node, a, since the map was seeded with just that one.
  DbNode read = db_->nodesForMap("m").at(0);
  EXPECT_EQ(read.nodeText, "Only text");
  EXPECT_FALSE(read.noteHtml.has_value());
  EXPECT_EQ(read.link, "https://example.org");
  EXPECT_EQ(read.positionX, 12.5);
  // createdAt was not in the partial companion, so the value from the full write is still there.
  EXPECT_EQ(read.createdAt, full.createdAt);
}

// An id that is not stored yet takes the insert path. Map, sheet and timestamps are then absent,
// so the database rejects the row with a constraint error, carried by DatabaseException as the
// SQLite result code.
TEST_F(DatabaseTest, UpsertOfNewRowMissingRequiredColumnFails) {
  seedMap(*db_, "m", "s", {"a"});
  try {
    db_->upsertNode(NodesCompanion{.id = std::string("new"), .nodeText = std::string("orphan")});
    FAIL() << "a row without map, sheet and times was inserted";
  } catch (const DatabaseException& e) {
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
  }
}

TEST_F(DatabaseTest, BatchIsAllOrNothing) {
  seedMap(*db_, "m", "s", {"a"});
  // Row b is valid, but row c names a sheet that does not exist, so the batch fails on c's foreign
  // key.
  std::vector<NodesCompanion> batch = {
      NodesCompanion::fromRow(nodeRow("b", "m", "s", "a")),
      NodesCompanion::fromRow(nodeRow("c", "m", "no-such-sheet", "a")),
  };
  EXPECT_THROW(db_->upsertNodes(batch), DatabaseException);
  // Only the seeded node a remains: b was written before the failure and was rolled back with the
  // rest of the batch.
  EXPECT_EQ(ids(db_->nodesForMap("m")), (std::vector<std::string>{"a"}));
}

// --- saveMindMap ---------------------------------------------------------------

TEST_F(DatabaseTest, SaveMindMapWritesRowsByTheConversionRules) {
  // 300 nodes from seed 7; the second test of this file needs the same count of rows back.
  models::MindMap map = testing::generateMap(300, 7);
  db_->saveMindMap(map);

  auto mapRowRead = db_->mapById(map.id);
  ASSERT_TRUE(mapRowRead.has_value());
  EXPECT_EQ(mapRowRead->title, map.title);
  // saveMindMap records the source format as native and leaves lastOpened unset, since saving is
  // not opening.
  EXPECT_EQ(mapRowRead->sourceFormat, "native");
  EXPECT_EQ(mapRowRead->createdAt, map.createdAt);
  EXPECT_FALSE(mapRowRead->lastOpened.has_value());
  EXPECT_EQ(mapRowRead->propertiesJson, map.properties.toJsonText());

  auto sheets = db_->sheetsForMap(map.id);
  ASSERT_EQ(sheets.size(), map.sheets.size());
  // Sheets come back in the same order as map.sheets, so index i on both sides is the same sheet.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    EXPECT_EQ(sheets[i].id, map.sheets[i].id);
    EXPECT_EQ(sheets[i].rootNodeId, map.sheets[i].rootNodeId);
  }

  // Rows are matched to map.nodes by index, so nodesForMap must return nodes in the order
  // saveMindMap wrote them.
  std::vector<DbNode> rows = db_->nodesForMap(map.id);
  ASSERT_EQ(rows.size(), map.nodes.size());
  bool sawEdgeStyle = false, sawCloud = false, sawAttributes = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const DbNode& row = rows[i];
    const models::MindMapNode& node = map.nodes[i];
    SCOPED_TRACE(node.id);
    ASSERT_EQ(row.id, node.id);
    EXPECT_EQ(row.parentId, node.parentId);
    EXPECT_EQ(row.nodeText, node.text);
    EXPECT_EQ(row.noteHtml, node.noteHtml);
    EXPECT_EQ(row.detailHtml, node.detailHtml);
    EXPECT_EQ(row.link, node.link);
    EXPECT_EQ(row.positionX, node.positionX);
    EXPECT_EQ(row.positionY, node.positionY);
    EXPECT_EQ(row.collapsed, node.collapsed);
    EXPECT_EQ(row.positionSide, models::toName(node.positionSide));
    EXPECT_EQ(row.nodeType, models::toName(node.nodeType));
    EXPECT_EQ(row.modifiedAt, node.modifiedAt);
    ASSERT_TRUE(row.styleJson.has_value());
    // The style is compared after parsing, not as text, so key order or number formatting in the
    // stored JSON cannot fail the check.
    EXPECT_EQ(models::NodeStyle::fromJsonText(*row.styleJson), node.style);
    EXPECT_EQ(row.edgeStyleJson.has_value(), node.edgeStyle.has_value());
    if (node.edgeStyle) {
      sawEdgeStyle = true;
      EXPECT_EQ(models::EdgeStyle::fromJsonText(*row.edgeStyleJson), *node.edgeStyle);
    }
    EXPECT_EQ(row.cloudJson.has_value(), node.cloud.has_value());
    if (node.cloud) sawCloud = true;
    // The four list columns must hold JSON for every node, even when a list is empty, so readers
    // never have to handle NULL for them.
    ASSERT_TRUE(row.iconsJson && row.tagsJson && row.summaryOfJson && row.attributesJson);
    EXPECT_EQ(nlohmann::json::parse(*row.iconsJson), nlohmann::json(node.icons));
    EXPECT_EQ(nlohmann::json::parse(*row.tagsJson), nlohmann::json(node.tags));
    EXPECT_EQ(nlohmann::json::parse(*row.summaryOfJson), nlohmann::json(node.summaryOf));
    nlohmann::json attributes = nlohmann::json::parse(*row.attributesJson);
    ASSERT_EQ(attributes.size(), node.attributes.size());
    for (std::size_t a = 0; a < attributes.size(); ++a) {
      sawAttributes = true;
      EXPECT_EQ(models::NodeAttribute::fromJson(attributes[a]), node.attributes[a]);
    }
    EXPECT_EQ(row.localisedStyleRef, node.localisedStyleRef);
    // Saving a map writes no task and no embedding; those columns are only filled by their own
    // calls.
    EXPECT_FALSE(row.taskJson.has_value());
    EXPECT_FALSE(row.embedding.has_value());
  }
  // The generated map must exercise the optional columns for this to mean
  // anything.
  EXPECT_TRUE(sawEdgeStyle && sawCloud && sawAttributes);

  // Edges and boundaries are read sheet by sheet. The sums are checked against the map's totals
  // afterwards, so a row stored under a sheet outside map.sheets would make the counts differ.
  std::size_t edges = 0, boundaries = 0;
  for (const models::Sheet& sheet : map.sheets) {
    for (const DbEdge& edge : db_->edgesForSheet(sheet.id)) {
      ++edges;
      ASSERT_TRUE(edge.styleJson.has_value());
      auto it = std::find_if(map.edges.begin(), map.edges.end(),
                             [&](const auto& e) { return e.id == edge.id; });
      ASSERT_NE(it, map.edges.end());
      EXPECT_EQ(models::ArrowLinkStyle::fromJsonText(*edge.styleJson), it->style);
      EXPECT_EQ(edge.label, it->label);
    }
    for (const DbBoundary& boundary : db_->boundariesForSheet(sheet.id)) {
      ++boundaries;
      // Every saved boundary leaves its style column NULL; the only check is the node-id list
      // below.
      EXPECT_FALSE(boundary.styleJson.has_value());
      auto it = std::find_if(map.boundaries.begin(), map.boundaries.end(),
                             [&](const auto& b) { return b.id == boundary.id; });
      ASSERT_NE(it, map.boundaries.end());
      EXPECT_EQ(nlohmann::json::parse(boundary.nodeIdsJson), nlohmann::json(it->nodeIds));
    }
  }
  EXPECT_EQ(edges, map.edges.size());
  EXPECT_EQ(boundaries, map.boundaries.size());
  auto styles = db_->namedStylesForMap(map.id);
  ASSERT_EQ(styles.size(), map.namedStyles.size());
  // Named styles come back in the map's order, matched by index.
  for (std::size_t i = 0; i < styles.size(); ++i) {
    EXPECT_EQ(models::NodeStyle::fromJsonText(styles[i].styleJson), map.namedStyles[i].style);
  }
}

// More distinct styles than a write keeps encoded at once, coming back in
// turns: every row still gets its own node's style.
TEST_F(DatabaseTest, SaveMindMapWritesEachNodesOwnStyleAmongManyDistinctOnes) {
  models::MindMap map = testing::generateMap(400, 9);
  for (std::size_t i = 0; i < map.nodes.size(); ++i) {
    // Because gcd(7, 45) = 1, (i * 7) % 45 takes all 45 values. For example, i = 10 gives 70 % 45
    // = 25, so fontSize 33.0. Since 3 divides 45, i % 45 fixes both size and boldness, so the 400
    // nodes cycle through 45 distinct styles, each one reused.
    map.nodes[i].style.fontSize = 8.0 + static_cast<double>((i * 7) % 45);
    map.nodes[i].style.bold = i % 3 == 0;
  }
  db_->saveMindMap(map);
  std::vector<DbNode> rows = db_->nodesForMap(map.id);
  ASSERT_EQ(rows.size(), map.nodes.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(rows[i].styleJson.has_value());
    // Streaming i names the node index that got another node's style.
    EXPECT_EQ(models::NodeStyle::fromJsonText(*rows[i].styleJson), map.nodes[i].style) << i;
  }
}

TEST_F(DatabaseTest, SaveMindMapIsOneTransaction) {
  models::MindMap map = testing::generateMap(50, 3);
  // The last node points at a sheet that does not exist: its foreign key
  // fails after the map, the sheets and 49 nodes were written.
  map.nodes.back().sheetId = "missing-sheet";

  EXPECT_THROW(db_->saveMindMap(map), DatabaseException);
  // The failed save leaves nothing behind: the map row, its sheets and the 49 nodes written before
  // the failure are all rolled back.
  EXPECT_FALSE(db_->mapById(map.id).has_value());
  EXPECT_EQ(count("sheets", map.id), 0);
  EXPECT_EQ(count("nodes", map.id), 0);
}

// A new map is written by inserts that leave a taken id alone; a row that
// meets one must still end up as the map says, as an upsert leaves it.
TEST_F(DatabaseTest, SavingANewMapWritesRowsWhoseIdsAreAlreadyTaken) {
  // The stored map is saved first so its node and edge ids are already taken when the fresh maps
  // arrive.
  models::MindMap stored = testing::generateMap(200, 21);
  db_->saveMindMap(stored);
  ASSERT_FALSE(stored.edges.empty());

  // Each case changes exactly one id in an otherwise independent fresh map.
  struct Case {
    const char* name;
    // Gives one row of `fresh` an id that is already taken.
    void (*takeId)(models::MindMap& fresh, const models::MindMap& stored);
  };
  const Case cases[] = {
      {"node id of another map",
       [](models::MindMap& fresh, const models::MindMap& stored) {
         fresh.nodes[5].id = stored.nodes[7].id;
       }},
      {"edge id of another map",
       [](models::MindMap& fresh, const models::MindMap& stored) {
         fresh.edges.front().id = stored.edges.front().id;
       }},
      {"node id used twice in the map",
       [](models::MindMap& fresh, const models::MindMap&) {
         fresh.nodes[9].id = fresh.nodes[4].id;
       }},
  };
  // Each case generates its fresh map from its own seed (40, 41, 42).
  std::uint32_t seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    models::MindMap fresh = testing::generateMap(200, seed++);
    ASSERT_FALSE(fresh.edges.empty());
    c.takeId(fresh, stored);
    for (std::size_t i = 0; i < fresh.nodes.size(); ++i) {
      // Each text is tagged with the case name and node index, so a row's text shows which node
      // wrote it last.
      fresh.nodes[i].text = std::string(c.name) + " " + std::to_string(i);
    }
    db_->saveMindMap(fresh);

    // Every node row of the new map holds the text of the last node the map
    // gives its id.
    std::map<std::string, std::string> expected;
    // A later node overwrites an earlier entry. In the third case nodes[9] carries nodes[4]'s id,
    // so the expected text for that id is the one ending in " 9".
    for (const models::MindMapNode& node : fresh.nodes) expected[node.id] = node.text;
    std::map<std::string, std::string> actual;
    // Only rows owned by fresh.id are collected. A taken id whose row still belonged to the stored
    // map would be missing here and fail the comparison.
    for (const DbNode& row : db_->nodesForMap(fresh.id)) actual[row.id] = row.nodeText;
    EXPECT_EQ(actual, expected);
    for (const models::MindMapEdge& edge : fresh.edges) {
      const auto rows = db_->edgesForSheet(edge.sheetId);
      const auto it = std::find_if(rows.begin(), rows.end(),
                                   [&](const DbEdge& row) { return row.id == edge.id; });
      ASSERT_NE(it, rows.end()) << edge.id;
      // The edge row now belongs to the fresh map and points at that edge's target, whichever map
      // held the id before.
      EXPECT_EQ(it->mapId, fresh.id);
      EXPECT_EQ(it->targetId, edge.targetId);
    }
  }
}

TEST_F(DatabaseTest, SavingAgainKeepsEmbeddingsAndRowsTheMapNoLongerHas) {
  models::MindMap map = testing::generateMap(20, 5);
  db_->saveMindMap(map);
  // Node 3 gets an embedding between the two saves.
  const std::string kept = map.nodes[3].id;
  db_->updateNodeEmbedding(kept, Blob{9, 9, 9, 9});
  const std::string dropped = map.nodes.back().id;

  // The last node leaves the map and node 3's text changes before the second save.
  map.nodes.pop_back();
  map.nodes[3].text = "changed";
  db_->saveMindMap(map);

  std::vector<DbNode> rows = db_->nodesForMap(map.id);
  // Still 20 rows, not 19: saveMindMap does not delete rows for nodes the map no longer has.
  EXPECT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[3].nodeText, "changed");
  // The second save rewrote node 3's text without touching its embedding.
  EXPECT_EQ(rows[3].embedding, (Blob{9, 9, 9, 9}));
  // The dropped node's row keeps its place at the end of storage order.
  EXPECT_EQ(rows.back().id, dropped);
}

// --- maps ------------------------------------------------------------------------

TEST_F(DatabaseTest, AllMapsMostRecentlyOpenedFirstNeverOpenedLast) {
  for (const char* id : {"never1", "old", "never2", "recent"}) {
    // All four maps start with no lastOpened.
    db_->upsertMap(MapsCompanion::fromRow(mapRow(id)));
  }
  // Only lastOpened is present in these companions, so the other columns of old and recent keep
  // their seeded values.
  db_->upsertMap(MapsCompanion{.id = std::string("old"),
                               .lastOpened = std::optional(DateTime::fromEpochSeconds(1'000))});
  db_->upsertMap(MapsCompanion{.id = std::string("recent"),
                               .lastOpened = std::optional(DateTime::fromEpochSeconds(2'000))});

  // Opened maps sort by lastOpened descending (2000 before 1000), and all never-opened maps come
  // after them.
  EXPECT_EQ(ids(db_->allMaps()), (std::vector<std::string>{"recent", "old", "never1", "never2"}));

  // markMapOpened stamps the current time, which moves never2 ahead of recent.
  db_->markMapOpened("never2");
  auto maps = db_->allMaps();
  EXPECT_EQ(ids(maps), (std::vector<std::string>{"never2", "recent", "old", "never1"}));
  ASSERT_TRUE(maps[0].lastOpened.has_value());
  // Five seconds of slack absorbs the time between the call and this check.
  EXPECT_LE(DateTime::now().epochSeconds() - maps[0].lastOpened->epochSeconds(), 5);
}

TEST_F(DatabaseTest, RenameMapSetsTitleAndModifiedTime) {
  db_->upsertMap(MapsCompanion::fromRow(mapRow("m")));
  db_->renameMap("m", "New title");
  auto map = db_->mapById("m");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->title, "New title");
  // renameMap stamps modifiedAt with the current time.
  EXPECT_LE(DateTime::now().epochSeconds() - map->modifiedAt.epochSeconds(), 5);
  // createdAt keeps the seeded value from mapRow.
  EXPECT_EQ(map->createdAt, mapRow("m").createdAt);
}

TEST_F(DatabaseTest, DeleteMapCascadesToEveryTableAndSparesOtherMaps) {
  models::MindMap doomed = testing::generateMap(40, 11);
  models::MindMap other = testing::generateMap(40, 12);
  // Both maps get one AI contribution, one node chat message and one map chat message, tied to
  // their second node.
  for (const models::MindMap* map : {&doomed, &other}) {
    db_->saveMindMap(*map);
    const std::string& node = map->nodes[1].id;
    db_->insertAiContribution(
        AiContributionsCompanion::fromRow({.id = map->id + "-ai",
                                           .nodeId = node,
                                           .mapId = map->id,
                                           .contributionType = "child",
                                           .modelName = "m",
                                           .addedAt = DateTime::fromEpochSeconds(5)}));
    db_->insertNodeChatMessage(
        NodeChatMessagesCompanion::fromRow({.id = map->id + "-nc",
                                            .mapId = map->id,
                                            .nodeId = node,
                                            .role = "user",
                                            .content = "q",
                                            .createdAt = DateTime::fromEpochSeconds(5)}));
    db_->insertMapChatMessage(
        MapChatMessagesCompanion::fromRow({.id = map->id + "-mc",
                                           .mapId = map->id,
                                           .role = "user",
                                           .content = "q",
                                           .createdAt = DateTime::fromEpochSeconds(5)}));
  }
  // Without edges or boundaries in doomed, the cascade into those tables would not be exercised.
  ASSERT_GT(doomed.edges.size() + doomed.boundaries.size(), 0u);
  std::map<std::string, std::int64_t> otherBefore;
  // maps is left out of the per-table counts; its rows are checked through mapById after the
  // delete.
  for (std::string_view table : Schema::kTableNames) {
    if (table != "maps") {
      otherBefore[std::string(table)] = count(std::string(table), other.id);
    }
  }

  db_->deleteMap(doomed.id);

  EXPECT_FALSE(db_->mapById(doomed.id).has_value());
  EXPECT_TRUE(db_->mapById(other.id).has_value());
  // Every other table must hold no rows of doomed and exactly the counts other had before the
  // delete.
  for (const auto& [table, before] : otherBefore) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count(table, doomed.id), 0);
    EXPECT_EQ(count(table, other.id), before);
  }
}

// --- nodes -------------------------------------------------------------------------

TEST_F(DatabaseTest, DeleteNodeTakesItsChatButNotContributionsOrChildren) {
  seedMap(*db_, "m", "s", {"root", "child"});
  // grandchild's parent is child, so deleting child orphans it.
  db_->upsertNode(NodesCompanion::fromRow(nodeRow("grandchild", "m", "s", "child")));
  db_->insertNodeChatMessage(
      NodeChatMessagesCompanion::fromRow({.id = "chat",
                                          .mapId = "m",
                                          .nodeId = "child",
                                          .role = "user",
                                          .content = "?",
                                          .createdAt = DateTime::fromEpochSeconds(1)}));
  db_->insertAiContribution(
      AiContributionsCompanion::fromRow({.id = "ai",
                                         .nodeId = "child",
                                         .mapId = "m",
                                         .contributionType = "detail",
                                         .modelName = "model",
                                         .addedAt = DateTime::fromEpochSeconds(1)}));

  db_->deleteNode("child");

  // Deleting a node does not delete its descendants; grandchild stays.
  EXPECT_EQ(ids(db_->nodesForMap("m")), (std::vector<std::string>{"root", "grandchild"}));
  // The node's chat thread is removed with the node.
  EXPECT_TRUE(db_->nodeChatMessagesForNode("m", "child").empty());
  // AI contributions for the deleted node are kept.
  EXPECT_TRUE(db_->nodeHasAiContributions("child"));
}

TEST_F(DatabaseTest, ForEachNodeOfMapSeesOnlyThatMapInStorageOrder) {
  seedMap(*db_, "m1", "s1", {"z", "y", "x"});
  seedMap(*db_, "m2", "s2", {"w"});
  std::vector<std::string> seen;
  // The callback gets a mutable row, so it may move fields out instead of copying them.
  db_->forEachNodeOfMap("m1", [&](DbNode& node) { seen.push_back(std::move(node.id)); });
  // The ids run in reverse alphabetical order, so z, y, x is insertion order and not id order.
  EXPECT_EQ(seen, (std::vector<std::string>{"z", "y", "x"}));
}

// --- embeddings ------------------------------------------------------------------

TEST_F(DatabaseTest, EmbeddingsSplitNodesAndUpdateMovesModifiedTime) {
  seedMap(*db_, "m", "s", {"a", "b", "c"});
  db_->updateNodeEmbedding("b", Blob{1, 2, 3, 4});
  // An empty vector is still an embedding, not a missing one.
  db_->updateNodeEmbedding("c", Blob{});

  // c counts as having an embedding although its blob is empty.
  EXPECT_EQ(ids(db_->nodesWithEmbeddingsForSheet("s")), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(ids(db_->nodesWithMissingEmbeddingsForSheet("s")), (std::vector<std::string>{"a"}));
  DbNode b = db_->nodesWithEmbeddingsForSheet("s").at(0);
  EXPECT_EQ(b.embedding, (Blob{1, 2, 3, 4}));
  // updateNodeEmbedding moves modifiedAt to the current time, within five seconds.
  EXPECT_LE(DateTime::now().epochSeconds() - b.modifiedAt.epochSeconds(), 5);

  // clearAllEmbeddings puts all three nodes back on the missing list.
  db_->clearAllEmbeddings();
  EXPECT_TRUE(db_->nodesWithEmbeddingsForSheet("s").empty());
  EXPECT_EQ(db_->nodesWithMissingEmbeddingsForSheet("s").size(), 3u);
}

// --- AI contributions -------------------------------------------------------------

TEST_F(DatabaseTest, ContributionsNewestFirst) {
  seedMap(*db_, "m", "s", {"n"});
  for (auto [id, at] :
       std::vector<std::pair<std::string, int>>{{"first", 10}, {"third", 30}, {"second", 20}}) {
    db_->insertAiContribution(
        AiContributionsCompanion::fromRow({.id = id,
                                           .nodeId = "n",
                                           .mapId = "m",
                                           .contributionType = "child",
                                           .modelName = "model",
                                           .addedAt = DateTime::fromEpochSeconds(at)}));
  }
  // Contributions sort by addedAt descending: 30, 20, 10.
  EXPECT_EQ(ids(db_->contributionsForNode("n")),
            (std::vector<std::string>{"third", "second", "first"}));
  // A node with no contributions, here one that does not exist, gives false.
  EXPECT_FALSE(db_->nodeHasAiContributions("other"));
}

TEST_F(DatabaseTest, DeleteAiContributionsWithEmptyListIssuesNoStatement) {
  seedMap(*db_, "m", "s", {"n"});
  std::vector<std::string> all;
  for (int i = 0; i < 1203; ++i) {
    all.push_back("c" + std::to_string(i));
  }
  {
    // All 1203 inserts run inside one transaction that is committed before the scope ends, so the
    // rows are stored for the deletes below.
    Transaction transaction(db_->connection());
    for (const std::string& id : all) {
      db_->insertAiContribution(
          AiContributionsCompanion::fromRow({.id = id,
                                             .nodeId = "n",
                                             .mapId = "m",
                                             .contributionType = "child",
                                             .modelName = "model",
                                             .addedAt = DateTime::fromEpochSeconds(1)}));
    }
    transaction.commit();
  }

  std::vector<std::string> traced;
  // The hook records the text of every statement the connection runs.
  db_->connection().setTraceHook([&](std::string_view sql) { traced.emplace_back(sql); });
  db_->deleteAiContributions({});
  // The streamed front() is only evaluated when the check fails, and then traced is not empty.
  EXPECT_TRUE(traced.empty()) << traced.front();
  // An empty hook stops tracing before the large delete.
  db_->connection().setTraceHook({});

  // More ids than fit in one statement; keep the last one.
  std::vector<std::string> doomed(all.begin(), all.end() - 1);
  // 1202 ids are passed in one call.
  db_->deleteAiContributions(doomed);
  EXPECT_EQ(ids(db_->contributionsForNode("n")), (std::vector<std::string>{all.back()}));
}

// --- chats -------------------------------------------------------------------------

TEST_F(DatabaseTest, MapChatOrderedByTimeThenId) {
  seedMap(*db_, "m", "s", {"n"});
  seedMap(*db_, "other", "s2", {"n2"});
  struct Case {
    std::string id, mapId;
    int at;
  };
  for (const Case& c :
       std::vector<Case>{{"b", "m", 20}, {"a", "m", 20}, {"z", "m", 10}, {"x", "other", 5}}) {
    db_->insertMapChatMessage(
        MapChatMessagesCompanion::fromRow({.id = c.id,
                                           .mapId = c.mapId,
                                           .role = "user",
                                           .content = c.id,
                                           .createdAt = DateTime::fromEpochSeconds(c.at)}));
  }
  // z comes first by time; at equal time a sorts before b by id.
  EXPECT_EQ(ids(db_->mapChatMessagesForMap("m")), (std::vector<std::string>{"z", "a", "b"}));

  db_->updateMapChatMessageHtml("a", std::optional<std::string>("<p>a</p>"));
  auto messages = db_->mapChatMessagesForMap("m");
  // After the sort z, a, b, index 1 is message a.
  EXPECT_EQ(messages[1].contentHtml, "<p>a</p>");
  // Updating the HTML leaves the plain content as it was.
  EXPECT_EQ(messages[1].content, "a");

  db_->deleteMapChatMessageById("z");
  EXPECT_EQ(ids(db_->mapChatMessagesForMap("m")), (std::vector<std::string>{"a", "b"}));
  // Clearing the thread of m leaves the other map's message alone.
  db_->clearMapChatThread("m");
  EXPECT_TRUE(db_->mapChatMessagesForMap("m").empty());
  EXPECT_EQ(db_->mapChatMessagesForMap("other").size(), 1u);
}

TEST_F(DatabaseTest, NodeChatWithinOneSecondPutsUserBeforeAssistant) {
  seedMap(*db_, "m", "s", {"n", "o"});
  struct Case {
    std::string id, nodeId, role;
    int at;
  };
  // Ids chosen so that id order alone would give the wrong answer.
  for (const Case& c : std::vector<Case>{{"a-reply", "n", "assistant", 100},
                                         {"b-question", "n", "user", 100},
                                         {"c-early", "n", "assistant", 50},
                                         {"d-later", "n", "user", 200},
                                         {"e-same", "n", "user", 200},
                                         {"f-elsewhere", "o", "user", 1}}) {
    db_->insertNodeChatMessage(
        NodeChatMessagesCompanion::fromRow({.id = c.id,
                                            .mapId = "m",
                                            .nodeId = c.nodeId,
                                            .role = c.role,
                                            .content = c.id,
                                            .createdAt = DateTime::fromEpochSeconds(c.at)}));
  }
  // c-early comes first at time 50. At time 100 the user question comes before the assistant reply
  // even though a-reply has the smaller id. At time 200 both messages are from users, so the id
  // puts d-later before e-same.
  EXPECT_EQ(ids(db_->nodeChatMessagesForNode("m", "n")),
            (std::vector<std::string>{"c-early", "b-question", "a-reply", "d-later", "e-same"}));
  // Messages are filtered by map as well as by node id.
  EXPECT_TRUE(db_->nodeChatMessagesForNode("other-map", "n").empty());

  // Only node n's thread is cleared; node o keeps its message.
  db_->clearNodeChatThread("m", "n");
  EXPECT_TRUE(db_->nodeChatMessagesForNode("m", "n").empty());
  EXPECT_EQ(db_->nodeChatMessagesForNode("m", "o").size(), 1u);
}

// --- lifecycle ---------------------------------------------------------------------

TEST_F(DatabaseTest, ClosedDatabaseRefusesEveryCall) {
  seedMap(*db_, "m", "s", {"n"});
  // After close, both the read and the write below throw ConnectionClosedException.
  db_->close();
  EXPECT_THROW(db_->allMaps(), ConnectionClosedException);
  EXPECT_THROW(db_->upsertNode(NodesCompanion::fromRow(nodeRow("x", "m", "s"))),
               ConnectionClosedException);
}

}  // namespace
}  // namespace peltrix::storage
