// A map parsed from a file is shown while it is stored, and not read back:
// what is shown must be exactly what a load of the stored map gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/crypto/master_key.h"
#include "core/storage/database_provider.h"
#include "core/util/secure_bytes.h"
#include "features/library/import_store.h"
#include "features/library/library_test_support.h"
#include "features/map_view/map_loader.h"
#include "parsers/parser_registry.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace peltrix::library {
namespace {

namespace fs = std::filesystem;

class StoredFormTest : public ::testing::Test {
 protected:
  StoredFormTest() : file_(temp_.path() / "peltrix.db") {
    const std::vector<uint8_t> key = util::fromHex(testsupport::kKeyHex);
    crypto::ActiveMasterKey::set(
        std::make_shared<crypto::MasterKey>(util::SecureBytes(key.data(), key.size())));
    database_ = testsupport::openTestDatabase(file_);
  }
  ~StoredFormTest() override { crypto::ActiveMasterKey::clear(); }

  // Stores the maps as an import does (a connection of its own) and checks
  // each against its load through the main connection.
  void expectShownEqualsStored(const ParsedImport& parsed) {
    const ImportOutcome outcome = storeImport(
        parsed, [this] { return storage::openAppConnection(file_); }, state::makeCancelFlag());
    ASSERT_TRUE(outcome.succeeded) << outcome.message;
    ASSERT_EQ(outcome.saved.size(), parsed.maps.size());
    for (const models::MindMap& map : parsed.maps) {
      const models::MindMap loaded = map_view::loadMindMap(*database_, map.id);
      const models::MindMap shown = map_view::asStored(map);
      EXPECT_EQ(shown.nodes, loaded.nodes) << parsed.fileName << ": " << map.title;
      EXPECT_EQ(shown.edges, loaded.edges) << parsed.fileName << ": " << map.title;
      EXPECT_EQ(shown.boundaries, loaded.boundaries) << parsed.fileName << ": " << map.title;
      EXPECT_EQ(shown, loaded) << parsed.fileName << ": " << map.title;
    }
  }

  testing::TempDir temp_;
  fs::path file_;
  std::shared_ptr<storage::AppDatabase> database_;
};

TEST_F(StoredFormTest, FilesOfEveryImporterLoadBackAsTheyAreShown) {
  const fs::path fixtures = fs::path(PELTRIX_SOURCE_DIR) / "tests" / "fixtures";
  for (const fs::path& file :
       {fixtures / "freeplane" / "project_plan.mm", fixtures / "xmind" / "allotment-xmind8.xmind",
        fixtures / "xmind" / "kitchen-xmind8.xmind"}) {
    const auto picked = readImportFile(file);
    ASSERT_TRUE(picked.has_value()) << file;
    const ParsedImport parsed = parseImport(*picked, parsers::ParserRegistry());
    ASSERT_FALSE(parsed.failure.has_value()) << file << ": " << *parsed.failure;
    ASSERT_FALSE(parsed.maps.empty()) << file;
    expectShownEqualsStored(parsed);
  }
}

// What a file can hold that the database keeps differently: times below the
// second, display properties (not read back), sheets listed out of their
// display order, arrow links and boundaries listed across sheets.
TEST_F(StoredFormTest, WhatTheDatabaseKeepsDifferentlyIsShownAsStored) {
  models::MindMap map = testing::generateMap(10'000, 11);
  ASSERT_GE(map.sheets.size(), 2u);
  map.createdAt = util::DateTime::fromEpochMicros(1'700'000'000'987'654);
  map.modifiedAt = util::DateTime::fromEpochMicros(1'700'000'100'000'001);
  map.lastOpened = util::DateTime::fromEpochMicros(1'700'000'200'500'000);
  for (std::size_t i = 0; i < map.nodes.size(); i += 7) {
    map.nodes[i].modifiedAt = util::DateTime::fromEpochMicros(1'700'000'300'123'456 + i);
  }
  map.properties.autoCompactLayout = true;
  map.properties.edgeColorConfiguration = {"#FF0000", "#00FF00"};
  std::reverse(map.sheets.begin(), map.sheets.end());
  std::reverse(map.edges.begin(), map.edges.end());
  std::reverse(map.boundaries.begin(), map.boundaries.end());

  const models::MindMap shown = map_view::asStored(map);
  EXPECT_NE(shown, map);
  ParsedImport parsed;
  parsed.fileName = "generated.mm";
  parsed.maps = {map};
  expectShownEqualsStored(parsed);
}

}  // namespace
}  // namespace peltrix::library
