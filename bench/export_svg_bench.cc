// One sheet drawn to an SVG file by the canvas's painter, titles laid over
// as text: a 10,000-node sheet (goal under one second), every branch open;
// and a 50,000-node sheet refused as a PNG at scale 1 (how long the refusal
// takes, since the picture must be measured first).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "features/export/mind_map_exporter.h"
#include "features/export/picture_exporters.h"
#include "support/sheet_generator.h"

namespace {

using peltrix::models::MindMap;

// With PELTRIX_BENCH_KEEP set to a folder, the last picture of each size is
// written there, to look at or to compare between versions.
void keep(const std::string& picture, const char* name, std::int64_t nodes) {
  const char* folder = std::getenv("PELTRIX_BENCH_KEEP");
  if (folder == nullptr || *folder == '\0') return;
  std::ofstream(std::string(folder) + "/" + name + "-" + std::to_string(nodes) + ".svg",
                std::ios::binary)
      << picture;
}

MindMap openSheet(std::size_t nodes) {
  return peltrix::testing::openSheetMap(peltrix::testing::SheetShape::bushy, nodes);
}

void BM_ExportSvg(benchmark::State& state) {
  const MindMap map = openSheet(static_cast<std::size_t>(state.range(0)));
  std::string svg;
  for (auto _ : state) {
    svg = peltrix::exporting::renderSvg(map, {});
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["MB"] = static_cast<double>(svg.size()) / 1e6;
  keep(svg, "sheet", state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ExportPngRefused(benchmark::State& state) {
  const MindMap map = openSheet(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(peltrix::exporting::renderPng(map, {}));
      state.SkipWithError("a picture beyond the cap was made");
    } catch (const peltrix::exporting::ExportException&) {
    }
  }
}

}  // namespace

BENCHMARK(BM_ExportSvg)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportPngRefused)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(2);
