// Repository costs that the map-load benchmark does not show: reading one
// map's nodes out of a library that holds many other maps (nodes are found
// by map_id without an index), and the write of one edit.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "core/storage/database.h"
#include "features/library/import_store.h"
#include "parsers/freeplane_parser.h"
#include "support/freeplane_file_generator.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace {

using peltrix::models::MindMap;
using peltrix::storage::AppDatabase;
using peltrix::storage::DbNode;
using peltrix::storage::NodesCompanion;

constexpr const char* kKeyHex = "5a17c0de5a17c0de5a17c0de5a17c0de5a17c0de5a17c0de5a17c0de5a17c0de";

struct Library {
  peltrix::testing::TempDir dir;
  MindMap target;
  std::unique_ptr<AppDatabase> database;
};

// A 2,000-node map plus other maps holding `otherNodes` nodes together.
Library& library(std::size_t otherNodes) {
  static std::map<std::size_t, std::unique_ptr<Library>> libraries;
  auto& entry = libraries[otherNodes];
  if (!entry) {
    entry = std::make_unique<Library>();
    entry->database = std::make_unique<AppDatabase>(
        AppDatabase::openEncrypted(entry->dir / "peltrix.db", kKeyHex));
    std::uint32_t seed = 100;
    for (std::size_t written = 0; written < otherNodes; written += 5000) {
      entry->database->saveMindMap(peltrix::testing::generateMap(5000, seed++));
    }
    entry->target = peltrix::testing::generateMap(2000, 7);
    entry->database->saveMindMap(entry->target);
  }
  return *entry;
}

void BM_NodesForMapAmongOtherMaps(benchmark::State& state) {
  Library& lib = library(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<DbNode> nodes = lib.database->nodesForMap(lib.target.id);
    benchmark::DoNotOptimize(nodes.data());
  }
  state.counters["other_nodes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_NodesForMapAmongOtherMaps)
    ->Arg(0)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

// One node command: a whole row rewritten in its own transaction.
void BM_UpsertNodeCommit(benchmark::State& state) {
  Library& lib = library(0);
  std::vector<DbNode> rows = lib.database->nodesForMap(lib.target.id);
  NodesCompanion row = NodesCompanion::fromRow(rows.at(rows.size() / 2));
  row.embedding = peltrix::storage::Value<std::optional<peltrix::storage::Blob>>::absent();
  int i = 0;
  for (auto _ : state) {
    row.nodeText = "edit " + std::to_string(++i);
    lib.database->upsertNode(row);
  }
}
BENCHMARK(BM_UpsertNodeCommit)->Unit(benchmark::kMicrosecond);

// A command over many nodes (realign, drag of a subtree): one batch.
void BM_UpsertNodesBatch(benchmark::State& state) {
  Library& lib = library(0);
  std::vector<DbNode> rows = lib.database->nodesForMap(lib.target.id);
  std::vector<NodesCompanion> batch;
  for (std::size_t i = 0; i < static_cast<std::size_t>(state.range(0)); ++i) {
    batch.push_back(NodesCompanion::fromRow(rows.at(i)));
  }
  for (auto _ : state) {
    lib.database->upsertNodes(batch);
  }
}
BENCHMARK(BM_UpsertNodesBatch)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Storing an imported Freeplane map as the library does it: the worker opens
// its own keyed connection to a library that already holds other maps and
// writes the map in one transaction. The timing starts with the open.
void BM_StoreImportedMap(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  peltrix::library::ParsedImport parsed;
  parsed.fileName = "bench.mm";
  parsed.maps.push_back(peltrix::parsers::FreeplaneParser().parse(
      peltrix::testing::generateFreeplaneFile(count), parsed.fileName));
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<peltrix::testing::TempDir>();
    const auto file = dir->path() / "peltrix.db";
    {
      AppDatabase existing(AppDatabase::openEncrypted(file, kKeyHex));
      existing.saveMindMap(peltrix::testing::generateMap(2000, 3));
    }
    state.ResumeTiming();
    const auto outcome = peltrix::library::storeImport(
        parsed, [&] { return AppDatabase::openEncrypted(file, kKeyHex); }, nullptr);
    if (!outcome.succeeded) state.SkipWithError(outcome.message.c_str());
    state.PauseTiming();
    dir.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(BM_StoreImportedMap)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
