// Semantic search costs: backfilling a whole sheet's index with the local engine
// (embed on a worker, store slice by slice in an encrypted library), ranking a
// sheet's stored embeddings for one query, and one run of the ONNX encoder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/models/mindmap.h"
#include "core/state/main_thread.h"
#include "core/storage/database.h"
#include "features/embeddings/embedding_codec.h"
#include "features/embeddings/embedding_engine.h"
#include "features/embeddings/onnx_embedding_engine.h"
#include "features/embeddings/semantic_search.h"
#include "support/sheet_generator.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace peltrix;

constexpr const char* kKeyHex = "5a17c0de5a17c0de5a17c0de5a17c0de5a17c0de5a17c0de5a17c0de5a17c0de";

// One map with one sheet of `nodes` nodes of mixed content.
models::MindMap sheetMap(std::size_t nodes) {
  auto sheet = testing::generateSheet(testing::SheetShape::bushy, nodes, 7);
  models::MindMap map;
  map.id = "map";
  map.title = "Bench";
  map.sheets = {{"sheet", "map", "Sheet", sheet.rootId, 0}};
  map.nodes = std::move(sheet.nodes);
  return map;
}

// Backfilling every node of a 10,000-node sheet and ranking them once, as the
// first search on a sheet does; the clock runs from the query to the results.
void BM_BackfillSheetLocalEngine(benchmark::State& state) {
  const auto nodes = static_cast<std::size_t>(state.range(0));
  testing::TempDir dir;
  auto database = std::make_shared<storage::AppDatabase>(
      storage::AppDatabase::openEncrypted(dir / "peltrix.db", kKeyHex));
  database->saveMindMap(sheetMap(nodes));
  state::QueueExecutor mainThread;
  embeddings::EmbeddingTaskNotifier tasks;
  for (auto _ : state) {
    state.PauseTiming();
    database->clearAllEmbeddings();
    embeddings::SemanticSearchNotifier search(
        {database, "sheet", [] { return std::string("local-hash-384"); },
         [](const std::string&) { return std::make_unique<embeddings::LocalHashEngine>(); }, &tasks,
         &mainThread});
    state.ResumeTiming();
    search.updateQuery("quarterly budget review");
    while (search.busy()) {
      if (mainThread.drain() == 0) std::this_thread::yield();
    }
    benchmark::DoNotOptimize(search.value().resultNodeIds);
  }
  if (database->nodesWithMissingEmbeddingsForSheet("sheet").size() != 0) {
    state.SkipWithError("the backfill left nodes without an embedding");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes));
}
BENCHMARK(BM_BackfillSheetLocalEngine)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ranking a sheet's stored embeddings (as read from the database) for one query.
void BM_RankStoredEmbeddings(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto map = sheetMap(count);
  embeddings::LocalHashEngine engine;
  std::vector<embeddings::StoredEmbedding> stored;
  stored.reserve(count);
  for (const auto& node : map.nodes) {
    stored.push_back(
        {node.id, embeddings::encodeEmbedding(engine.embedText(
                      embeddings::nodeEmbeddingText(node.text, node.detailHtml, node.noteHtml)))});
  }
  const auto query = engine.embedText("topic planning");
  for (auto _ : state) {
    benchmark::DoNotOptimize(embeddings::rankEmbeddings(query, stored));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_RankStoredEmbeddings)->Arg(10000)->Unit(benchmark::kMillisecond);

// One embedding with the ONNX encoder (the tiny test model, so this measures the
// tokenizer, the tensors and the session's fixed cost), by intra-op threads.
void BM_OnnxEmbedTinyModel(benchmark::State& state) {
  testing::TempDir dir;
  const fs::path fixtures = fs::path(PELTRIX_SOURCE_DIR) / "tests/fixtures/embeddings";
  fs::copy_file(fixtures / "tiny_encoder.onnx", dir / "embedding_model.onnx");
  testing::writeTextFile(dir / "bert_vocab.txt",
                         "[PAD]\n[UNK]\n[CLS]\n[SEP]\nquarterly\nbudget\nreview\n##s\n");
  embeddings::OnnxSessionOptions options;
  options.intraOpThreads = static_cast<int>(state.range(0));
  embeddings::OnnxEmbeddingEngine engine({dir.path()}, options);
  if (!engine.initialize()) {
    state.SkipWithError(engine.lastLoadError().value_or("load failed").c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.embedText("quarterly budget reviews"));
  }
  state.SetLabel("intra-op threads " + std::to_string(options.intraOpThreads));
}
BENCHMARK(BM_OnnxEmbedTinyModel)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
