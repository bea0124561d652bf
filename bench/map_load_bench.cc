// Loading a whole map (database rows -> MindMap), which happens after every
// edit, and writing a whole map once (create, import, template).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <vector>

#include "core/storage/database.h"
#include "features/map_view/layout/tree_layout.h"
#include "features/map_view/map_loader.h"
#include "features/map_view/painting/scene.h"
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

// Where the memory of an open 50,000-node map goes, structure by structure:
// the heap bytes in use (malloc's own count, so freed memory does not count)
// that each step adds, and SQLite's own allocations (its page cache above
// all) after the load. Run it alone (--benchmark_filter=MemoryByStructure).
std::size_t heapInUse() {
  return mallinfo2().uordblks + mallinfo2().hblkhd;
}

double megabytes(std::size_t before, std::size_t after) {
  return (static_cast<double>(after) - static_cast<double>(before)) / (1024.0 * 1024.0);
}

void BM_MemoryByStructure50k(benchmark::State& state) {
  constexpr std::size_t kNodes = 50'000;
  for (auto _ : state) {
    peltrix::testing::TempDir dir;
    std::size_t mark = heapInUse();
    const auto generated =
        std::make_shared<const MindMap>(peltrix::testing::generateMap(kNodes, 42));
    state.counters["map_in_memory_MB"] = megabytes(mark, heapInUse());
    {
      auto writer = openDatabase(dir.path());
      writer->saveMindMap(*generated);
    }
    const auto sqliteBefore = static_cast<std::size_t>(sqlite3_memory_used());
    auto database = openDatabase(dir.path());
    mark = heapInUse();
    const auto loaded =
        std::make_shared<const MindMap>(peltrix::map_view::loadMindMap(*database, generated->id));
    const auto sqliteAfter = static_cast<std::size_t>(sqlite3_memory_used());
    state.counters["loaded_map_MB"] =
        megabytes(mark, heapInUse()) - megabytes(sqliteBefore, sqliteAfter);
    state.counters["sqlite_after_load_MB"] = megabytes(sqliteBefore, sqliteAfter);

    const auto& sheet = loaded->sheets.front();
    mark = heapInUse();
    const std::vector<peltrix::models::MindMapNode> sheetNodes = loaded->nodesForSheet(sheet.id);
    state.counters["sheet_node_copy_MB"] = megabytes(mark, heapInUse());
    mark = heapInUse();
    const auto layout = peltrix::layout::TreeLayout::compute(sheetNodes, sheet.rootNodeId);
    state.counters["layout_MB"] = megabytes(mark, heapInUse());
    mark = heapInUse();
    const peltrix::painting::Scene scene(loaded, sheet.id, layout.positions, sheet.rootNodeId);
    state.counters["scene_MB"] = megabytes(mark, heapInUse());
    state.counters["node_record_bytes"] = static_cast<double>(sizeof(peltrix::models::MindMapNode));
    state.counters["node_style_bytes"] = static_cast<double>(sizeof(peltrix::models::NodeStyle));
    benchmark::DoNotOptimize(scene.placed().data());
  }
}
BENCHMARK(BM_MemoryByStructure50k)->Unit(benchmark::kMillisecond)->Iterations(1);
