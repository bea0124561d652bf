// Applying one AI reply of 1,000 edits to a 10,000-node map in an encrypted
// database: building the commands and contribution records, and building
// plus executing them as one batch (the undo that resets each round is not
// timed, but measured on its own).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/database.h"
#include "features/ai_chat/map_edit_applier.h"
#include "features/ai_chat/node_ai_context_formatter.h"
#include "features/editor/command_stack.h"
#include "features/map_view/map_loader.h"
#include "support/map_generator.h"
#include "support/temp_dir.h"

namespace {

using peltrix::ai::MapEdit;
using peltrix::ai::MapEditAction;
using peltrix::models::MindMap;
using peltrix::storage::AppDatabase;

constexpr const char* kKeyHex = "6a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0f1e2d3c4b5a6978879a";
constexpr std::size_t kEdits = 1000;

struct Fixture {
  Fixture() {
    database = std::make_shared<AppDatabase>(
        AppDatabase::openEncrypted(dir.path() / "peltrix.db", kKeyHex));
    database->saveMindMap(peltrix::testing::generateMap(10000, 11));
    mapId = database->allMaps().front().id;
    map = peltrix::map_view::loadMindMap(*database, mapId);
    // The sheet with the most nodes.
    std::size_t best = 0;
    for (const auto& sheet : map.sheets) {
      const std::size_t count = map.nodesForSheet(sheet.id).size();
      if (count > best) {
        best = count;
        sheetId = sheet.id;
      }
    }
    sheetNodes = best;
    edits = reply(map.nodesForSheet(sheetId));
  }

  // A reply as a model writes one: new subtopics (some nested through temp
  // ids) with details and notes, renames and links of existing nodes by
  // short id, and a few ids that match nothing.
  static std::vector<MapEdit> reply(const std::vector<peltrix::models::MindMapNode>& nodes) {
    std::vector<MapEdit> edits;
    auto existing = [&](std::size_t i) {
      return peltrix::ai::shortNodeId(nodes[(i * 7919) % nodes.size()].id);
    };
    for (std::size_t i = 0; edits.size() < kEdits; ++i) {
      const std::string temp = "t" + std::to_string(i);
      MapEdit edit;
      switch (i % 10) {
        case 0:
        case 1:
        case 2:
          edit = {MapEditAction::addChild, {}, existing(i), "Subtopic " + temp, {}, temp};
          break;
        case 3:
        case 4:
          edit = {MapEditAction::addChild, {}, "t" + std::to_string(i - 3),
                  "Detail " + temp,        {}, temp};
          break;
        case 5:
          edit = {MapEditAction::appendDetail,
                  "t" + std::to_string(i - 5),
                  {},
                  "A short factual definition.",
                  {},
                  {}};
          break;
        case 6:
          edit = {MapEditAction::appendNote,
                  existing(i),
                  {},
                  "A longer analysis with caveats and a cited source.",
                  {},
                  {}};
          break;
        case 7:
          edit = {MapEditAction::renameNode, existing(i), {}, "Clearer label " + temp, {}, {}};
          break;
        case 8:
          edit = {MapEditAction::setLink,
                  existing(i),
                  {},
                  {},
                  "https://example.org/reference/" + temp,
                  {}};
          break;
        default:
          edit = {MapEditAction::appendNote, "nomatch" + std::to_string(i), {}, "Dropped.", {}, {}};
          break;
      }
      edits.push_back(std::move(edit));
    }
    return edits;
  }

  peltrix::testing::TempDir dir;
  std::shared_ptr<AppDatabase> database;
  std::string mapId;
  MindMap map;
  std::string sheetId;
  std::size_t sheetNodes = 0;
  std::vector<MapEdit> edits;
};

void BM_BuildCommands(benchmark::State& state) {
  // Built per run rather than kept in a static: closing an encrypted
  // connection during exit-time destruction would run after the cipher
  // library has shut down.
  Fixture f;
  std::size_t commands = 0;
  for (auto _ : state) {
    auto result = peltrix::ai::MapEditApplier::buildCommands(f.database, f.edits, f.map,
                                                             "qwen2.5:7b", f.sheetId);
    commands = result.commands.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["commands"] = static_cast<double>(commands);
  state.counters["sheetNodes"] = static_cast<double>(f.sheetNodes);
}

void BM_BuildAndApplyAsOneBatch(benchmark::State& state) {
  Fixture f;
  peltrix::editor::CommandStack stack;
  std::size_t changes = 0;
  for (auto _ : state) {
    auto outcome =
        peltrix::ai::applyMapEdits(stack, f.database, f.edits, f.map, "qwen2.5:7b", f.sheetId);
    changes = outcome.changeCount;
    state.PauseTiming();
    stack.undo();
    state.ResumeTiming();
  }
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["sheetNodes"] = static_cast<double>(f.sheetNodes);
}

// The batch's own execution: its 900 row writes and contribution inserts in
// one transaction.
void BM_ExecuteBatch(benchmark::State& state) {
  Fixture f;
  peltrix::editor::CommandStack stack;
  for (auto _ : state) {
    state.PauseTiming();
    auto built = peltrix::ai::MapEditApplier::buildCommands(f.database, f.edits, f.map,
                                                            "qwen2.5:7b", f.sheetId);
    auto batch = std::make_shared<peltrix::ai::MapEditBatchCommand>(
        f.database, std::move(built.commands), std::move(built.contributions), "bench");
    state.ResumeTiming();
    stack.push(batch);
    state.PauseTiming();
    stack.undo();
    state.ResumeTiming();
  }
}

void BM_UndoBatch(benchmark::State& state) {
  Fixture f;
  peltrix::editor::CommandStack stack;
  for (auto _ : state) {
    state.PauseTiming();
    peltrix::ai::applyMapEdits(stack, f.database, f.edits, f.map, "qwen2.5:7b", f.sheetId);
    state.ResumeTiming();
    stack.undo();
  }
}

// Fixed iteration counts: each run saves its own 10,000-node map first.
BENCHMARK(BM_BuildCommands)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndApplyAsOneBatch)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExecuteBatch)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoBatch)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
