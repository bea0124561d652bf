/*
 * Checks that a map written with saveMindMap comes back through loadMindMap unchanged, with a few
 * expected differences. Times are cut to whole seconds, stored display properties are not read,
 * null JSON columns and unknown names become defaults, and links and boundaries are joined in
 * sheet order. A damaged JSON column must fail with a MapLoadException naming the column and row.
 * An unknown id is reported as not found, and a closed connection throws from loadMindMap but
 * gives a placeholder from loadMapData. The MapDataProvider tests show one holder per map id,
 * reloaded after invalidation or at its next use after being marked stale, each time through
 * whatever database the factory returns then.
 */
#include "features/map_view/map_loader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/storage/storage_exceptions.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace peltrix::map_view {
namespace {

using models::MindMap;
using storage::AppDatabase;
using util::DateTime;

// Every connection in these tests opens the same encrypted file with this key, so a later
// openDatabase sees the rows an earlier one wrote.
constexpr const char* kKeyHex = "8f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

class MapLoaderTest : public ::testing::Test {
 protected:
  // Each call opens a new connection on the temp directory's file; tests either replace db_ with
  // it or keep it in a separate shared_ptr.
  std::unique_ptr<AppDatabase> openDatabase() {
    return std::make_unique<AppDatabase>(AppDatabase::openEncrypted(dir_ / "peltrix.db", kKeyHex));
  }

  // One map with one sheet and a root node, written through saveMindMap.
  MindMap smallMap() {
    MindMap map;
    map.id = "map-1";
    map.title = "Small";
    map.createdAt = DateTime::fromEpochSeconds(1'700'000'000);
    map.modifiedAt = map.createdAt;
    map.sheets = {{"sheet-1", map.id, "Sheet", "root", 0}};
    models::MindMapNode root;
    root.id = "root";
    root.mapId = map.id;
    root.sheetId = "sheet-1";
    root.text = "Root";
    root.createdAt = map.createdAt;
    root.modifiedAt = map.createdAt;
    map.nodes = {root};
    return map;
  }

  // A raw row placed under smallMap's root in sheet-1, written with upsertNode after smallMap is
  // saved, so it bypasses saveMindMap and becomes a second node of map-1.
  storage::NodesCompanion nodeRow(const std::string& id) {
    storage::NodesCompanion row;
    row.id = id;
    row.mapId = std::string("map-1");
    row.sheetId = std::string("sheet-1");
    row.parentId = std::optional<std::string>("root");
    row.nodeText = std::string("raw");
    row.createdAt = DateTime::fromEpochSeconds(1'700'000'100);
    row.modifiedAt = DateTime::fromEpochSeconds(1'700'000'200);
    return row;
  }

  testing::TempDir dir_;
  // Declared after dir_, so the directory exists before openDatabase runs in this initializer;
  // swapping the two members would break that.
  std::unique_ptr<AppDatabase> db_ = openDatabase();
};

TEST_F(MapLoaderTest, SavedMapLoadsBackEqual) {
  MindMap saved = testing::generateMap(600, 7);
  // These guards make sure the generated map really has edges and boundaries, so the comparisons
  // below test something.
  ASSERT_GE(saved.edges.size(), 5u);
  ASSERT_FALSE(saved.boundaries.empty());
  // Non-default values, so the later check that properties load as defaults is not passing
  // trivially.
  saved.properties.showNoteIcons = false;
  saved.properties.edgeColorConfiguration = {"#FF0000"};
  saved.lastOpened = DateTime::fromEpochSeconds(1'700'500'000);
  db_->saveMindMap(saved);

  // A fresh connection, so nothing can come from memory.
  db_ = openDatabase();
  MindMap loaded = loadMindMap(*db_, saved.id);

  EXPECT_EQ(loaded.sheets, saved.sheets);
  ASSERT_EQ(loaded.nodes.size(), saved.nodes.size());
  // Comparing node by node lets a failure name the first differing index instead of printing every
  // node.
  for (std::size_t i = 0; i < saved.nodes.size(); ++i) {
    ASSERT_EQ(loaded.nodes[i], saved.nodes[i]) << "node " << i;
  }
  EXPECT_EQ(loaded.edges, saved.edges);
  EXPECT_EQ(loaded.namedStyles, saved.namedStyles);
  EXPECT_EQ(loaded.boundaries, saved.boundaries);
  // The stored display properties are not read back.
  EXPECT_EQ(loaded.properties, models::MapProperties());
  // Whole-map equality, with only properties reset, also covers fields not checked above, such as
  // title, times and lastOpened.
  MindMap expected = saved;
  expected.properties = models::MapProperties();
  EXPECT_EQ(loaded, expected);
}

TEST_F(MapLoaderTest, TimesComeBackTruncatedToTheSecond) {
  MindMap map = smallMap();
  // 1'700'000'000'987'654 µs loads as 1'700'000'000 s, and 1'700'000'050.5 s loads as
  // 1'700'000'050, so the fraction is dropped rather than rounded.
  map.createdAt = DateTime::fromEpochMicros(1'700'000'000'987'654);
  map.nodes[0].modifiedAt = DateTime::fromEpochMicros(1'700'000'050'500'000);
  db_->saveMindMap(map);
  MindMap loaded = loadMindMap(*db_, map.id);
  EXPECT_EQ(loaded.createdAt, DateTime::fromEpochSeconds(1'700'000'000));
  EXPECT_EQ(loaded.nodes[0].modifiedAt, DateTime::fromEpochSeconds(1'700'000'050));
}

TEST_F(MapLoaderTest, NullColumnsAndUnknownNamesReadAsDefaults) {
  db_->saveMindMap(smallMap());
  storage::NodesCompanion row = nodeRow("raw-node");
  // Neither string is a name the loader maps, so they must read as NodeType::normal and
  // PositionSide::bottomOrRight instead of failing the load.
  row.nodeType = std::string("Summary");
  row.positionSide = std::string("left");
  // Null JSON columns read as empty defaults; damaged text in the same columns fails the load
  // instead, as the damaged-column test shows.
  row.styleJson = std::optional<std::string>();
  row.iconsJson = std::optional<std::string>();
  row.tagsJson = std::optional<std::string>();
  row.attributesJson = std::optional<std::string>();
  row.summaryOfJson = std::optional<std::string>();
  db_->upsertNode(row);
  storage::EdgesCompanion link;
  link.id = std::string("link");
  link.mapId = std::string("map-1");
  link.sheetId = std::string("sheet-1");
  link.sourceId = std::string("root");
  link.targetId = std::string("raw-node");
  link.label = std::optional<std::string>();
  link.styleJson = std::optional<std::string>();
  db_->upsertEdges(std::vector<storage::EdgesCompanion>{link});
  // Written with raw SQL; the unknown format name must come back as SourceFormat::native.
  db_->connection().exec("UPDATE maps SET source_format = 'FreePlane' WHERE id = 'map-1'");

  MindMap loaded = loadMindMap(*db_, "map-1");
  EXPECT_EQ(loaded.sourceFormat, models::SourceFormat::native);
  ASSERT_EQ(loaded.nodes.size(), 2u);
  // Index 1 relies on the saved root loading before the raw row.
  const models::MindMapNode& node = loaded.nodes[1];
  EXPECT_EQ(node.id, "raw-node");
  EXPECT_EQ(node.nodeType, models::NodeType::normal);
  EXPECT_EQ(node.positionSide, models::PositionSide::bottomOrRight);
  EXPECT_EQ(node.style, models::NodeStyle());
  EXPECT_FALSE(node.edgeStyle.has_value());
  EXPECT_FALSE(node.cloud.has_value());
  EXPECT_TRUE(node.icons.empty());
  EXPECT_TRUE(node.tags.empty());
  EXPECT_TRUE(node.attributes.empty());
  EXPECT_TRUE(node.summaryOf.empty());
  ASSERT_EQ(loaded.edges.size(), 1u);
  // A null edge style gives the default ArrowLinkStyle, which has no start arrow and the default
  // end arrow.
  EXPECT_EQ(loaded.edges[0].style, models::ArrowLinkStyle());
  EXPECT_EQ(loaded.edges[0].style.startArrow, models::ArrowType::none);
  EXPECT_EQ(loaded.edges[0].style.endArrow, models::ArrowType::defaultArrow);
}

TEST_F(MapLoaderTest, LinksAndBoundariesJoinInSheetOrder) {
  MindMap map = smallMap();
  // The second sheet's rows are written first; the sheet order decides.
  map.sheets = {{"sheet-b", map.id, "B", "root", 1}, {"sheet-a", map.id, "A", "root", 0}};
  map.nodes[0].sheetId = "sheet-a";
  map.edges = {{"link-b", map.id, "sheet-b", "root", "root", {}, {}},
               {"link-a", map.id, "sheet-a", "root", "root", {}, {}}};
  map.boundaries = {{"bound-b", map.id, "sheet-b", {"root"}, {}},
                    {"bound-a", map.id, "sheet-a", {"root"}, "A"}};
  db_->saveMindMap(map);

  MindMap loaded = loadMindMap(*db_, map.id);
  ASSERT_EQ(loaded.sheets.size(), 2u);
  EXPECT_EQ(loaded.sheets[0].id, "sheet-a");
  ASSERT_EQ(loaded.edges.size(), 2u);
  EXPECT_EQ(loaded.edges[0].id, "link-a");
  EXPECT_EQ(loaded.edges[1].id, "link-b");
  ASSERT_EQ(loaded.boundaries.size(), 2u);
  EXPECT_EQ(loaded.boundaries[0].id, "bound-a");
  EXPECT_EQ(loaded.boundaries[1].id, "bound-b");
}

// One damage case: the text written into table.column, and the row id the error message must
// contain.
struct DamagedColumn {
  std::string table;
  std::string column;
  std::string text;
  std::string rowId;
};

TEST_F(MapLoaderTest, DamagedJsonColumnFailsTheLoadNamingRowAndColumn) {
  MindMap map = smallMap();
  map.edges = {{"link", map.id, "sheet-1", "root", "root", {}, {}}};
  map.namedStyles = {{"style-1", map.id, "Important", {}}};
  map.boundaries = {{"frame", map.id, "sheet-1", {"root"}, {}}};
  // The cases cover text that does not parse, wrong value types, a wrong top-level shape, an empty
  // string and a literal null. Each must fail the load rather than read as a default.
  const std::vector<DamagedColumn> cases = {
      {"nodes", "style_json", "{\"shape\":", "root"},
      {"nodes", "style_json", "{\"fontSize\":\"12\"}", "root"},
      {"nodes", "style_json", "[]", "root"},
      {"nodes", "edge_style_json", "\"bezier\"", "root"},
      {"nodes", "cloud_json", "{\"color\":7}", "root"},
      {"nodes", "icons_json", "[1]", "root"},
      {"nodes", "tags_json", "{}", "root"},
      {"nodes", "tags_json", "", "root"},
      {"nodes", "attributes_json", "[{\"key\":\"k\"}]", "root"},
      {"nodes", "attributes_json", "[\"k\"]", "root"},
      {"nodes", "summary_of_json", "null", "root"},
      {"edges", "style_json", "{\"transparency\":0.5}", "link"},
      {"named_styles", "style_json", "not json", "style-1"},
      {"boundaries", "node_ids_json", "[null]", "frame"},
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.table + "." + damaged.column + " = " + damaged.text);
    // Saving again before each case restores every column, so each load sees only one damaged
    // column.
    db_->saveMindMap(map);
    {
      // The UPDATE has no WHERE clause, so every row of the table gets the text. The inner block
      // finishes with the statement before the load runs.
      auto statement =
          db_->connection().prepare("UPDATE " + damaged.table + " SET " + damaged.column + " = ?");
      statement.bindText(1, damaged.text);
      statement.step();
    }
    try {
      loadMindMap(*db_, map.id);
      // Reached only if nothing was thrown; any exception other than MapLoadException escapes and
      // fails the test.
      ADD_FAILURE() << "the load succeeded";
    } catch (const MapLoadException& error) {
      std::string message = error.what();
      EXPECT_NE(message.find(damaged.column), std::string::npos) << message;
      EXPECT_NE(message.find(damaged.rowId), std::string::npos) << message;
    }
  }
  // Once repaired, the map loads again.
  db_->saveMindMap(map);
  EXPECT_NO_THROW(loadMindMap(*db_, map.id));
}

TEST_F(MapLoaderTest, UnknownMapIsNotFound) {
  try {
    loadMindMap(*db_, "no-such-map");
    FAIL() << "expected an error";
  } catch (const MapLoadException& error) {
    // The provider test expects this exact text as a holder's error.
    EXPECT_STREQ(error.what(), "Map no-such-map not found");
  }
  // loadMapData does not turn an unknown id into a placeholder; only a closed connection gets one.
  EXPECT_THROW(loadMapData(*db_, "no-such-map"), MapLoadException);
}

TEST_F(MapLoaderTest, ClosedConnectionGivesThePlaceholder) {
  db_->saveMindMap(smallMap());
  db_->close();
  // The storage exception passes through loadMindMap unchanged.
  EXPECT_THROW(loadMindMap(*db_, "map-1"), storage::ConnectionClosedException);

  MindMap placeholder = loadMapData(*db_, "map-1");
  MindMap expected;
  expected.id = "map-1";
  // The placeholder has the id, epoch-zero times and default values for everything else.
  expected.createdAt = DateTime::fromEpochSeconds(0);
  expected.modifiedAt = DateTime::fromEpochSeconds(0);
  EXPECT_EQ(placeholder, expected);
  EXPECT_EQ(placeholder, placeholderMap("map-1"));
  EXPECT_TRUE(placeholder.title.empty());
  EXPECT_TRUE(placeholder.sheets.empty());
}

TEST_F(MapLoaderTest, ProviderReloadsOnInvalidateAndThroughTheCurrentDatabase) {
  db_->saveMindMap(smallMap());
  std::shared_ptr<AppDatabase> current = openDatabase();
  // The factory is called on every load and captures current by reference, so reassigning current
  // switches the database used by later reloads.
  MapDataProvider provider([&] { return current; });

  MapDataProvider::Holder& holder = provider("map-1");
  ASSERT_TRUE(holder.value().hasData());
  EXPECT_EQ(holder.value().value()->nodes.size(), 1u);

  current->upsertNode(nodeRow("child"));
  // A write alone does not touch the cached value; only invalidate reloads it.
  EXPECT_EQ(holder.value().value()->nodes.size(), 1u);
  provider.invalidate("map-1");
  EXPECT_EQ(holder.value().value()->nodes.size(), 2u);

  MapDataProvider::Holder& missing = provider("gone");
  // A load error is kept in the holder as text instead of being thrown to the caller.
  ASSERT_TRUE(missing.value().hasError());
  EXPECT_EQ(missing.value().errorText(), "Map gone not found");

  // The database was switched off underneath: placeholder, not an error.
  current->close();
  provider.invalidateAll();
  // Reloading through the closed connection gives the placeholder, which has no sheets.
  ASSERT_TRUE(holder.value().hasData());
  EXPECT_TRUE(holder.value().value()->sheets.empty());

  // The next database instance is used by the next reload.
  current = openDatabase();
  provider.invalidateAll();
  EXPECT_EQ(holder.value().value()->nodes.size(), 2u);
  // After the reload through the new database, the unknown id is still an error.
  EXPECT_TRUE(missing.value().hasError());
}

// Marking stale reads nothing (the key or the files may be about to
// change); each entry is read again at its next use, through the database
// current then, and only once.
TEST_F(MapLoaderTest, StaleEntriesAreReadAgainAtTheirNextUseOnly) {
  db_->saveMindMap(smallMap());
  MindMap second = smallMap();
  second.id = "map-2";
  for (auto& sheet : second.sheets) sheet.mapId = "map-2";
  second.sheets[0].id = "sheet-2";
  second.nodes[0].id = "root-2";
  second.nodes[0].mapId = "map-2";
  second.nodes[0].sheetId = "sheet-2";
  second.sheets[0].rootNodeId = "root-2";
  db_->saveMindMap(second);

  std::shared_ptr<AppDatabase> current = openDatabase();
  // Counts factory calls; each load calls the factory once.
  int reads = 0;
  MapDataProvider provider([&] {
    ++reads;
    return current;
  });
  MapDataProvider::Holder& first = provider("map-1");
  MapDataProvider::Holder& other = provider("map-2");
  ASSERT_EQ(reads, 2);
  int told = 0;
  // Counts notifications to listeners of map-1's holder.
  state::Subscription watching = first.listen([&](const auto&) { ++told; });

  // The old connection goes away and the rows change behind the cache.
  current->upsertNode(nodeRow("child"));
  current->close();
  // Marking stale calls no factory and notifies no one, and the old value stays readable even
  // though its connection is closed.
  provider.markAllStale();
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(provider.isStale("map-1"));
  EXPECT_TRUE(provider.isStale("map-2"));
  // Only ids that already have a holder can be stale.
  EXPECT_FALSE(provider.isStale("never-loaded"));
  EXPECT_EQ(first.value().value()->nodes.size(), 1u);

  current = openDatabase();
  // One reload through the new database and one notification; the new value includes the child
  // row.
  provider.refreshIfStale("map-1");
  EXPECT_EQ(reads, 3);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(first.value().value()->nodes.size(), 2u);
  EXPECT_FALSE(provider.isStale("map-1"));
  // Nothing happens here because the entry is no longer stale.
  provider.refreshIfStale("map-1");
  EXPECT_EQ(provider("map-1").value().value()->nodes.size(), 2u);
  EXPECT_EQ(reads, 3);

  // Opening the other map again reads it afresh, once.
  EXPECT_TRUE(provider.isStale("map-2"));
  // Using the stale id reloads it into the same holder object, so references taken earlier stay
  // valid.
  EXPECT_EQ(&provider("map-2"), &other);
  EXPECT_EQ(reads, 4);
  EXPECT_FALSE(provider.isStale("map-2"));
  provider("map-2");
  EXPECT_EQ(reads, 4);
}

}  // namespace
}  // namespace peltrix::map_view
