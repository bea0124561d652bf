// Loading a whole map (database rows -> MindMap), which happens after every
// edit, and writing a whole map once (create, import, template).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "core/storage/database.h"
#include "features/map_view/map_loader.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace {

using peltrix::models::MindMap;
using peltrix::storage::AppDatabase;

constexpr const char* kKeyHex = "8f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

std::unique_ptr<AppDatabase> openDatabase(const std::filesystem::path& dir) {
  return std::make_unique<AppDatabase>(AppDatabase::openEncrypted(dir / "peltrix.db", kKeyHex));
}

// One saved map per size, shared by the benchmarks of this run.
struct SavedMap {
  peltrix::testing::TempDir dir;
  MindMap map;
  std::unique_ptr<AppDatabase> database;
};

SavedMap& savedMap(std::size_t nodeCount, bool withEmbeddings) {
  static std::map<std::pair<std::size_t, bool>, std::unique_ptr<SavedMap>> saved;
  auto& entry = saved[{nodeCount, withEmbeddings}];
  if (!entry) {
    entry = std::make_unique<SavedMap>();
    entry->map = peltrix::testing::generateMap(nodeCount, 42);
    entry->database = openDatabase(entry->dir.path());
    entry->database->saveMindMap(entry->map);
    if (withEmbeddings) {
      // 384 float32 values, as the hashing engine stores them.
      peltrix::storage::Blob embedding(384 * 4, 0x3f);
      for (const auto& node : entry->map.nodes) {
        entry->database->updateNodeEmbedding(node.id, embedding);
      }
    }
  }
  return *entry;
}

void loadMindMap(benchmark::State& state, bool withEmbeddings) {
  auto count = static_cast<std::size_t>(state.range(0));
  SavedMap& saved = savedMap(count, withEmbeddings);
  for (auto _ : state) {
    MindMap map = peltrix::map_view::loadMindMap(*saved.database, saved.map.id);
    benchmark::DoNotOptimize(map.nodes.data());
  }
  state.counters["nodes"] = static_cast<double>(count);
  state.counters["per_node"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_LoadMindMap(benchmark::State& state) {
  loadMindMap(state, false);
}
BENCHMARK(BM_LoadMindMap)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Nodes that carry a stored embedding: the loader does not need it, so this
// shows what reading it along costs.
void BM_LoadMindMapWithEmbeddings(benchmark::State& state) {
  loadMindMap(state, true);
}
BENCHMARK(BM_LoadMindMapWithEmbeddings)->Arg(10000)->Unit(benchmark::kMillisecond);

// The row reads alone, to tell storage time from conversion time.
void BM_ReadNodeRows(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  SavedMap& saved = savedMap(count, false);
  for (auto _ : state) {
    std::size_t rows = 0;
    saved.database->forEachNodeOfMap(saved.map.id, [&](peltrix::storage::DbNode&) { ++rows; });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_ReadNodeRows)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Writing a whole new map into a fresh encrypted database.
void BM_SaveMindMap(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  MindMap map = peltrix::testing::generateMap(count, 42);
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<peltrix::testing::TempDir>();
    auto database = openDatabase(dir->path());
    state.ResumeTiming();
    database->saveMindMap(map);
    state.PauseTiming();
    database.reset();
    dir.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(BM_SaveMindMap)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
