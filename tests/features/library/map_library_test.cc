/*
 * Exercises MapLibrary over a real encrypted database kept in a temporary directory: creating
 * empty and template maps, importing files, renaming, deleting, marking maps opened and exporting,
 * along with the free functions writeExportFile and readImportFile. The fixture gives the library
 * a provider that returns its shared database. Imports go through parseImport and storeImport on a
 * separate thread with a connection of their own. Titles are read back through listedTitles, which
 * refreshes the library before reading its list.
 */
#include "features/library/map_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "core/util/date_time.h"
#include "core/util/uuid.h"
#include "features/export/exporter_registry.h"
#include "features/library/import_store.h"
#include "features/library/library_test_support.h"
#include "features/templates/starter_templates.h"
#include "parsers/parser_registry.h"
#include "support/temp_dir.h"

namespace peltrix::library {
namespace {

namespace fs = std::filesystem;
using testsupport::freeplaneFile;
using testsupport::xmindWithSheets;

class MapLibraryTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the temporary directory exists before the database
  // file is opened in it, and database_ is set before library_ receives a provider that returns
  // it.
  MapLibraryTest()
      : database_(testsupport::openTestDatabase(temp_.path() / "peltrix.db")),
        library_([this] { return database_; }) {}

  // Parses and stores on a worker thread with a connection of its own, as
  // the library screen does, while this test's connection stays open.
  ImportOutcome importOnWorker(const parsers::PickedImportFile& file) {
    // Only the worker writes this, and it is read after join, so the two threads never touch it at
    // the same time.
    ImportOutcome outcome;
    // The by-reference capture relies on join() below finishing the thread before file, outcome
    // and the fixture go away.
    std::thread worker([&] {
      const fs::path databaseFile = temp_.path() / "peltrix.db";
      outcome = storeImport(
          parseImport(file, parsers_),
          [databaseFile] {
            // Each call opens the same file with the same key as the fixture, so storeImport gets
            // a connection separate from database_.
            return storage::AppDatabase::openEncrypted(databaseFile, testsupport::kKeyHex);
          },
          state::makeCancelFlag());
    });
    worker.join();
    return outcome;
  }

  // Calls refresh() first so the list reflects writes made since the last load; the double value()
  // assumes the list holds data, which tests that need it check with hasData().
  std::vector<std::string> listedTitles() {
    library_.refresh();
    std::vector<std::string> titles;
    for (const storage::DbMap& map : library_.mapsList().value().value()) {
      titles.push_back(map.title);
    }
    return titles;
  }

  // Declared first, so it is constructed before, and destroyed after, the database that lives
  // inside it.
  testing::TempDir temp_;
  std::shared_ptr<storage::AppDatabase> database_;
  MapLibrary library_;
  parsers::ParserRegistry parsers_;
};

TEST_F(MapLibraryTest, EmptyMapHasOneSheetAndOneRootNamedAfterIt) {
  const models::MindMap map = MapLibrary::buildEmptyMap("Garden plan");
  EXPECT_EQ(map.title, "Garden plan");
  EXPECT_EQ(map.sourceFormat, models::SourceFormat::native);
  EXPECT_EQ(map.createdAt, map.modifiedAt);
  ASSERT_EQ(map.sheets.size(), 1u);
  ASSERT_EQ(map.nodes.size(), 1u);
  const models::Sheet& sheet = map.sheets.front();
  const models::MindMapNode& root = map.nodes.front();
  EXPECT_EQ(sheet.title, "Garden plan");
  EXPECT_EQ(sheet.displayOrder, 0);
  EXPECT_EQ(sheet.mapId, map.id);
  EXPECT_EQ(sheet.rootNodeId, root.id);
  EXPECT_EQ(root.text, "Garden plan");
  EXPECT_EQ(root.sheetId, sheet.id);
  EXPECT_EQ(root.mapId, map.id);
  EXPECT_FALSE(root.parentId.has_value());
  EXPECT_FALSE(root.noteHtml.has_value());
  EXPECT_FALSE(root.collapsed);
  EXPECT_EQ(root.positionSide, models::PositionSide::bottomOrRight);
  EXPECT_EQ(root.nodeType, models::NodeType::normal);
  EXPECT_EQ(root.createdAt, map.createdAt);
  // The set has three members only if map, sheet and root ids all differ.
  EXPECT_EQ(std::set<std::string>({map.id, sheet.id, root.id}).size(), 3u);
  EXPECT_TRUE(map.edges.empty() && map.namedStyles.empty() && map.boundaries.empty());
}

TEST_F(MapLibraryTest, CreatedMapsAreStoredAndListed) {
  const MapRef created = library_.createEmptyMap("Groceries");
  // No refresh is called here: createEmptyMap alone must leave the new row in mapsList.
  ASSERT_TRUE(library_.mapsList().value().hasData());
  ASSERT_EQ(library_.mapsList().value().value().size(), 1u);
  EXPECT_EQ(library_.mapsList().value().value().front().id, created.id);
  EXPECT_EQ(created.title, "Groceries");
  EXPECT_EQ(database_->nodesForMap(created.id).size(), 1u);
  // The stored row keeps the source format as the text "native".
  EXPECT_EQ(database_->mapById(created.id)->sourceFormat, "native");
}

TEST_F(MapLibraryTest, TemplateMapsAreStoredWholeWithFreshIdentifiers) {
  // The search result is dereferenced directly, so the starter templates must include one with the
  // id "decision".
  const auto& decision =
      *std::find_if(templates::kStarterTemplates.begin(), templates::kStarterTemplates.end(),
                    [](const auto& t) { return t.id == "decision"; });
  const MapRef first = library_.createFromTemplate(decision);
  const MapRef second = library_.createFromTemplate(decision);
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(first.title, "Decision");
  // The decision template stores 13 nodes; across two copies, 26 distinct ids show that no node id
  // is reused within or between copies.
  EXPECT_EQ(database_->nodesForMap(first.id).size(), 13u);
  std::set<std::string> ids;
  for (const auto& id : {first.id, second.id}) {
    for (const storage::DbNode& node : database_->nodesForMap(id)) ids.insert(node.id);
  }
  EXPECT_EQ(ids.size(), 26u);
  EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Decision", "Decision"}));
}

// An empty expectedMessage only requires an "Import failed: " notice with some detail after it;
// empty expectedTitles means no map may be saved and the import must count as failed.
struct ImportCase {
  std::string fileName;
  std::string bytes;
  std::string expectedMessage;
  std::vector<std::string> expectedTitles;
};

TEST_F(MapLibraryTest, ImportsByExtensionWithTheNoticeOfTheOutcome) {
  const std::vector<ImportCase> cases = {
      {"plan.mm", freeplaneFile("Launch plan"), "Imported \"Launch plan\"", {"Launch plan"}},
      // The extension is compared in lower case.
      {"SHOUTING.MM", freeplaneFile("Loud"), "Imported \"Loud\"", {"Loud"}},
      {"quarters.xmind",
       xmindWithSheets({"Q1", "Q2", "Q3"}),
       "Imported 3 maps from \"quarters.xmind\"",
       {"Q1 root", "Q2 root", "Q3 root"}},
      // One sheet: the notice names the map, not the file.
      {"solo.xmind",
       xmindWithSheets({"Only sheet"}),
       "Imported \"Only sheet root\"",
       {"Only sheet root"}},
      {"notes.txt", "hello", "Unsupported format: notes.txt", {}},
      {"noext", "hello", "Unsupported format: noext", {}},
      {"broken.mm", "<map><nope/></map>", "Import failed: No root node in .mm file", {}},
      {"broken.xmind", "not a zip", "", {}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.fileName);
    // Counting before each import lets the cases share one library: each must add exactly as many
    // maps as it saved, and failures add none.
    const size_t before = listedTitles().size();
    const ImportOutcome outcome = importOnWorker({c.fileName, c.bytes});
    if (c.expectedMessage.empty()) {
      // rfind from position 0 can match only at the start, so this is a starts-with test.
      EXPECT_EQ(outcome.message.rfind("Import failed: ", 0), 0u) << outcome.message;
      EXPECT_GT(outcome.message.size(), std::string("Import failed: ").size());
    } else {
      EXPECT_EQ(outcome.message, c.expectedMessage);
    }
    EXPECT_EQ(outcome.succeeded, !c.expectedTitles.empty());
    std::vector<std::string> savedTitles;
    for (const MapRef& ref : outcome.saved) savedTitles.push_back(ref.title);
    EXPECT_EQ(savedTitles, c.expectedTitles);
    EXPECT_EQ(listedTitles().size(), before + c.expectedTitles.size());
    for (const MapRef& ref : outcome.saved) {
      const auto row = database_->mapById(ref.id);
      ASSERT_TRUE(row.has_value());
      // A name containing ".xmind" expects "xmind" and every other saved case came from a .mm
      // file; "SHOUTING.MM" does not contain ".xmind", so it expects "freeplane".
      EXPECT_EQ(row->sourceFormat,
                c.fileName.find(".xmind") != std::string::npos ? "xmind" : "freeplane");
      // Both helper files give a root with two children, so each saved map holds three nodes.
      EXPECT_EQ(database_->nodesForMap(ref.id).size(), 3u);
    }
  }
}

TEST_F(MapLibraryTest, RenameWritesOnlyARealChange) {
  const MapRef map = library_.createEmptyMap("Draft");
  // Renaming to the current title returns no notice, which the test name reads as nothing written;
  // a new title returns the notice.
  EXPECT_EQ(library_.renameMap(map, "Draft"), std::nullopt);
  EXPECT_EQ(library_.renameMap(map, "Final"), std::optional<std::string>("Renamed to “Final”"));
  EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Final"}));
}

TEST_F(MapLibraryTest, DeleteRemovesTheMapAndItsNodes) {
  const MapRef keep = library_.createEmptyMap("Keep");
  const MapRef drop = library_.createEmptyMap("Drop");
  // deleteMap returns its notice as text; the checks below show the deleted map's nodes and sheets
  // are gone while the kept map's root remains.
  EXPECT_EQ(library_.deleteMap(drop), "“Drop” deleted");
  EXPECT_EQ(listedTitles(), (std::vector<std::string>{"Keep"}));
  EXPECT_TRUE(database_->nodesForMap(drop.id).empty());
  EXPECT_TRUE(database_->sheetsForMap(drop.id).empty());
  EXPECT_EQ(database_->nodesForMap(keep.id).size(), 1u);
}

TEST_F(MapLibraryTest, OpeningAMapMovesItToTheTop) {
  const MapRef older = library_.createEmptyMap("Older");
  library_.createEmptyMap("Newer");
  // markOpened alone must reorder mapsList and stamp lastOpened; no refresh is called before
  // reading.
  library_.markOpened(older.id);
  ASSERT_TRUE(library_.mapsList().value().hasData());
  EXPECT_EQ(library_.mapsList().value().value().front().title, "Older");
  EXPECT_TRUE(database_->mapById(older.id)->lastOpened.has_value());
}

TEST_F(MapLibraryTest, ExportLoadsTheStoredMapAndSuggestsASafeName) {
  const MapRef map = library_.createEmptyMap("Trips: 2026/27");
  exporting::ExporterRegistry exporters;
  const ExportedFile markdown = library_.exportMap(map.id, *exporters.byId("markdown"));
  // Trace: in "Trips: 2026/27" the ':' and '/' become '-', giving "Trips- 2026-27", then ".md" is
  // added.
  EXPECT_EQ(markdown.suggestedName(), "Trips- 2026-27.md");
  EXPECT_EQ(markdown.bytes.rfind("# Trips: 2026/27\n\n- Trips: 2026/27\n", 0), 0u)
      << markdown.bytes;
  const ExportedFile html = library_.exportMap(map.id, *exporters.byId("html"));
  EXPECT_EQ(html.extension, "html");
  EXPECT_NE(html.bytes.find("<title>Trips: 2026/27</title>"), std::string::npos);
  // An id with no stored map makes exportMap throw instead of returning a file.
  EXPECT_THROW(library_.exportMap("no-such-map", *exporters.byId("html")), std::exception);
}

TEST(ExportFileTest, ReplacesAFileOfTheSameSizeButOtherContent) {
  testing::TempDir temp;
  const fs::path path = temp.path() / "map.md";
  testing::writeTextFile(path, "# Old\n");
  writeExportFile(path, "# New\n");
  EXPECT_EQ(testing::readTextFile(path), "# New\n");

  // The very same bytes are not written again.
  const auto stamp = fs::last_write_time(path);
  // The pause leaves time for a rewrite to give a later timestamp, so an unchanged stamp shows the
  // second write was skipped.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  writeExportFile(path, "# New\n");
  EXPECT_EQ(fs::last_write_time(path), stamp);

  writeExportFile(temp.path() / "fresh.html", "<html></html>\n");
  EXPECT_EQ(testing::readTextFile(temp.path() / "fresh.html"), "<html></html>\n");
  // A missing parent directory is not created; the write throws.
  EXPECT_THROW(writeExportFile(temp.path() / "missing-dir" / "x.md", "x"), std::exception);
}

TEST(ImportFileTest, ReadsTheWholeFileAndTreatsEmptyAsNothing) {
  testing::TempDir temp;
  const std::string bytes = xmindWithSheets({"A", "B"});
  const fs::path file = temp.path() / "two.xmind";
  testing::writeTextFile(file, bytes);
  const auto picked = readImportFile(file);
  ASSERT_TRUE(picked.has_value());
  // name holds only the file name, without its directory.
  EXPECT_EQ(picked->name, "two.xmind");
  EXPECT_EQ(picked->bytes, bytes);

  testing::writeTextFile(temp.path() / "empty.mm", "");
  // An empty file yields no picked file rather than an empty one, while a missing file throws.
  EXPECT_FALSE(readImportFile(temp.path() / "empty.mm").has_value());
  EXPECT_THROW(readImportFile(temp.path() / "absent.mm"), std::runtime_error);
}

}  // namespace
}  // namespace peltrix::library
