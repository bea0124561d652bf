// One sheet drawn to an SVG file by the canvas's painter, titles laid over
// as text: a 10,000-node sheet (goal under one second), every branch open;
// and a 50,000-node sheet refused as a PNG at scale 1 (how long the refusal
// takes, since the picture must be measured first).
#include <benchmark/benchmark.h>

#include "features/export/mind_map_exporter.h"
#include "features/export/picture_exporters.h"
#include "support/sheet_generator.h"

namespace {

using peltrix::models::MindMap;

MindMap openSheet(std::size_t nodes) {
  return peltrix::testing::openSheetMap(peltrix::testing::SheetShape::bushy, nodes);
}

void BM_ExportSvg(benchmark::State& state) {
  const MindMap map = openSheet(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = peltrix::exporting::renderSvg(map, {});
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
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
