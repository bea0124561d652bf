#include "features/library/import_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto/master_key.h"
#include "core/storage/database_provider.h"
#include "core/storage/storage_exceptions.h"
#include "core/util/secure_bytes.h"
#include "core/util/uuid.h"
#include "features/library/library_test_support.h"
#include "features/map_view/map_loader.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace peltrix::library {
namespace {

namespace fs = std::filesystem;

// The main thread's connection stays open on the file for the whole test, as
// the application's does, while the store runs on a thread of its own.
class ImportStoreTest : public ::testing::Test {
 protected:
  ImportStoreTest() : file_(temp_.path() / "peltrix.db") {
    const std::vector<uint8_t> key = util::fromHex(testsupport::kKeyHex);
    crypto::ActiveMasterKey::set(
        std::make_shared<crypto::MasterKey>(util::SecureBytes(key.data(), key.size())));
    database_ = testsupport::openTestDatabase(file_);
  }
  ~ImportStoreTest() override { crypto::ActiveMasterKey::clear(); }

  struct Run {
    ImportOutcome outcome;
    std::thread::id openedOn;
  };

  // Stores on a worker thread, opening the connection the way the library
  // screen does (the active master key, the same file).
  Run storeOnWorker(const ParsedImport& parsed, state::CancelFlag cancel = state::makeCancelFlag(),
                    std::function<void(const ImportProgress&)> progress = {}) {
    Run run;
    std::thread worker([&] {
      run.outcome = storeImport(
          parsed,
          [&] {
            run.openedOn = std::this_thread::get_id();
            return storage::openAppConnection(file_);
          },
          cancel, progress);
    });
    worker.join();
    return run;
  }

  static ParsedImport parsedOf(std::vector<models::MindMap> maps) {
    ParsedImport parsed;
    parsed.fileName = "several.xmind";
    parsed.maps = std::move(maps);
    return parsed;
  }

  // Nothing of the map is stored: no map row, no sheet, no node.
  void expectNothingOf(const models::MindMap& map) {
    EXPECT_FALSE(database_->mapById(map.id).has_value()) << map.title;
    EXPECT_TRUE(database_->sheetsForMap(map.id).empty()) << map.title;
    EXPECT_TRUE(database_->nodesForMap(map.id).empty()) << map.title;
  }

  testing::TempDir temp_;
  fs::path file_;
  std::shared_ptr<storage::AppDatabase> database_;
};

TEST_F(ImportStoreTest, WritesWholeMapsOnAConnectionOfItsOwn) {
  // Read once on the main connection first, so it is open (and reading) while
  // the worker writes.
  EXPECT_TRUE(database_->allMaps().empty());
  const models::MindMap big = testing::generateMap(2000, 7);
  const models::MindMap small = MapLibrary::buildEmptyMap("Second");
  std::vector<ImportProgress> reported;
  const Run run = storeOnWorker(parsedOf({big, small}), state::makeCancelFlag(),
                                [&](const ImportProgress& p) { reported.push_back(p); });

  EXPECT_NE(run.openedOn, std::this_thread::get_id());
  EXPECT_TRUE(run.outcome.succeeded);
  EXPECT_FALSE(run.outcome.cancelled);
  EXPECT_EQ(run.outcome.message, "Imported 2 maps from \"several.xmind\"");
  ASSERT_EQ(run.outcome.saved.size(), 2u);
  EXPECT_EQ(run.outcome.saved[0], (MapRef{big.id, big.title}));
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0].stored, 0u);
  EXPECT_EQ(reported[1].stored, 1u);
  EXPECT_EQ(reported[1].total, 2u);

  // The main connection sees every row the worker wrote.
  const models::MindMap loaded = map_view::loadMindMap(*database_, big.id);
  EXPECT_EQ(loaded.title, big.title);
  EXPECT_EQ(loaded.sheets, big.sheets);
  EXPECT_EQ(loaded.nodes.size(), 2000u);
  EXPECT_EQ(loaded.nodes, big.nodes);
  EXPECT_EQ(loaded.edges, big.edges);
  EXPECT_EQ(loaded.boundaries, big.boundaries);
  EXPECT_EQ(loaded.namedStyles, big.namedStyles);
  EXPECT_EQ(database_->nodesForMap(small.id).size(), 1u);
}

TEST_F(ImportStoreTest, AFailingMapLeavesNothingAndTheMapsBeforeItStay) {
  const models::MindMap good = MapLibrary::buildEmptyMap("Good one");
  // Hundreds of valid rows before the one that breaks a foreign key: the
  // whole map must go, not just the failing row.
  models::MindMap bad = testing::generateMap(600, 3);
  bad.nodes.back().sheetId = util::uuidV4();
  const models::MindMap after = MapLibrary::buildEmptyMap("Never reached");

  const Run run = storeOnWorker(parsedOf({good, bad, after}));
  EXPECT_FALSE(run.outcome.succeeded);
  EXPECT_FALSE(run.outcome.cancelled);
  EXPECT_EQ(run.outcome.message.rfind("Import failed: ", 0), 0u) << run.outcome.message;
  ASSERT_EQ(run.outcome.saved.size(), 1u);
  EXPECT_EQ(run.outcome.saved.front().title, "Good one");
  EXPECT_EQ(database_->nodesForMap(good.id).size(), 1u);
  expectNothingOf(bad);
  expectNothingOf(after);
}

TEST_F(ImportStoreTest, FailuresBeforeAnythingIsWrittenBecomeTheNotice) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    ParsedImport parsed;
    std::string expected;
  };
  ParsedImport unparsable = parsedOf({MapLibrary::buildEmptyMap("Not stored")});
  unparsable.failure = "Import failed: No root node in .mm file";
  const std::vector<Case> cases = {
      {"parse failure passed on", [] {}, unparsable, "Import failed: No root node in .mm file"},
      {"locked session", [] { crypto::ActiveMasterKey::clear(); },
       parsedOf({MapLibrary::buildEmptyMap("Not stored")}),
       std::string("Import failed: ") + storage::DatabaseLockedException::kMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const Run run = storeOnWorker(c.parsed);
    EXPECT_EQ(run.outcome.message, c.expected);
    EXPECT_FALSE(run.outcome.succeeded);
    EXPECT_TRUE(run.outcome.saved.empty());
    expectNothingOf(c.parsed.maps.front());
  }
}

TEST_F(ImportStoreTest, CancelRollsBackTheMapBeingWritten) {
  // A large map is interrupted part-way through its rows; a tiny one may
  // run to its end between two checks and is stopped at its commit.
  const std::vector<models::MindMap> beingWritten = {testing::generateMap(3000, 11),
                                                     MapLibrary::buildEmptyMap("Tiny")};
  for (const models::MindMap& second : beingWritten) {
    SCOPED_TRACE(second.title);
    const models::MindMap first = MapLibrary::buildEmptyMap("First");
    const models::MindMap third = MapLibrary::buildEmptyMap("Third");
    state::CancelFlag cancel = state::makeCancelFlag();
    // Cancelled once the second map's transaction is about to start.
    const Run run =
        storeOnWorker(parsedOf({first, second, third}), cancel, [&](const ImportProgress& p) {
          if (p.stored == 1) cancel->store(true);
        });
    EXPECT_TRUE(run.outcome.cancelled);
    EXPECT_FALSE(run.outcome.succeeded);
    EXPECT_EQ(run.outcome.message, "Import cancelled");
    ASSERT_EQ(run.outcome.saved.size(), 1u);
    EXPECT_EQ(database_->nodesForMap(first.id).size(), 1u);
    expectNothingOf(second);
    expectNothingOf(third);
  }
  // The worker's connection is gone and left no lock behind.
  database_->saveMindMap(MapLibrary::buildEmptyMap("Written afterwards"));
}

TEST_F(ImportStoreTest, CancelEndsAWaitForALockedDatabase) {
  // Another connection holds the write lock, as a second process might.
  storage::Connection holder = storage::AppDatabase::openEncrypted(file_, testsupport::kKeyHex);
  holder.exec("BEGIN IMMEDIATE");
  const models::MindMap map = MapLibrary::buildEmptyMap("Waiting");
  state::CancelFlag cancel = state::makeCancelFlag();
  std::atomic<bool> writing = false;
  ImportOutcome outcome;
  std::thread worker([&] {
    outcome = storeImport(
        parsedOf({map}), [&] { return storage::openAppConnection(file_); }, cancel,
        [&](const ImportProgress&) { writing = true; });
  });
  while (!writing) std::this_thread::yield();
  // Without the cancel reaching the wait, the worker would sit out the
  // 30-second busy timeout and then report a failure.
  cancel->store(true);
  worker.join();
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_TRUE(outcome.saved.empty());
  holder.exec("ROLLBACK");
  expectNothingOf(map);
}

}  // namespace
}  // namespace peltrix::library
