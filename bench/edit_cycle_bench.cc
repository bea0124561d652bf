// One edit as the map screen performs it on a 10,000-node map: push the
// command (its row write), reload the whole map from the encrypted database,
// and lay the shown sheet out again.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/storage/database.h"
#include "features/editor/command_stack.h"
#include "features/editor/content_commands.h"
#include "features/editor/structural_commands.h"
#include "features/map_view/layout/tree_layout.h"
#include "features/map_view/map_loader.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace {

using peltrix::editor::CommandStack;
using peltrix::editor::RenameNodeCommand;
using peltrix::models::MindMap;
using peltrix::storage::AppDatabase;

constexpr const char* kKeyHex = "3c4b5a69788796a5b4c3d2e1f00f1e2d8f1e2d3c4b5a69788796a5b4c3d2e1f0";

struct Fixture {
  explicit Fixture(std::size_t nodeCount) {
    database = std::make_shared<AppDatabase>(
        AppDatabase::openEncrypted(dir.path() / "peltrix.db", kKeyHex));
    database->saveMindMap(peltrix::testing::generateMap(nodeCount, 7));
    mapId = database->allMaps().front().id;
    map = peltrix::map_view::loadMindMap(*database, mapId);
  }
  peltrix::testing::TempDir dir;
  std::shared_ptr<AppDatabase> database;
  std::string mapId;
  MindMap map;
};

// Rename a node (alternating texts so every write changes the row), then
// reload; optionally lay out the first sheet as the canvas does.
void editCycle(benchmark::State& state, bool withLayout) {
  // Built per run rather than kept in a static: closing an encrypted
  // connection during exit-time destruction would run after the cipher
  // library has shut down.
  Fixture f(static_cast<std::size_t>(state.range(0)));
  CommandStack stack;
  const std::string rootId = f.map.sheets.front().rootNodeId;
  std::size_t round = 0;
  for (auto _ : state) {
    const auto& node = f.map.nodes[f.map.nodes.size() / 2];
    stack.push(std::make_shared<RenameNodeCommand>(f.database, node,
                                                   "Renamed " + std::to_string(round++)));
    f.map = peltrix::map_view::loadMindMap(*f.database, f.mapId);
    if (withLayout) {
      auto layout = peltrix::layout::TreeLayout::compute(
          f.map.nodesForSheet(f.map.sheets.front().id), rootId);
      benchmark::DoNotOptimize(layout);
    }
  }
}

void BM_RenameAndReload(benchmark::State& state) {
  editCycle(state, false);
}
void BM_RenameReloadAndLayout(benchmark::State& state) {
  editCycle(state, true);
}

// The write alone: one whole-row upsert through the command.
void BM_RenameExecuteOnly(benchmark::State& state) {
  // Built per run rather than kept in a static: closing an encrypted
  // connection during exit-time destruction would run after the cipher
  // library has shut down.
  Fixture f(static_cast<std::size_t>(state.range(0)));
  const auto node = f.map.nodes[f.map.nodes.size() / 3];
  std::size_t round = 0;
  for (auto _ : state) {
    RenameNodeCommand command(f.database, node, "Write " + std::to_string(round++));
    command.execute();
  }
}

// Undo of a deleted subtree: rows and chats back in one transaction.
void BM_DeleteAndUndoSubtree(benchmark::State& state) {
  // Built per run rather than kept in a static: closing an encrypted
  // connection during exit-time destruction would run after the cipher
  // library has shut down.
  Fixture f(static_cast<std::size_t>(state.range(0)));
  const auto sheetNodes = f.map.nodesForSheet(f.map.sheets.front().id);
  const auto& target = sheetNodes[1];
  peltrix::editor::DeleteNodeCommand command(f.database, target, sheetNodes);
  state.counters["subtree"] = static_cast<double>(command.descendants().size() + 1);
  for (auto _ : state) {
    command.execute();
    command.undo();
  }
}

// Fixed iteration counts: each run saves its own 10,000-node map first.
BENCHMARK(BM_RenameAndReload)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameReloadAndLayout)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameExecuteOnly)->Arg(10000)->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAndUndoSubtree)->Arg(10000)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
