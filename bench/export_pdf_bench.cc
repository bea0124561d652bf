// One sheet drawn to a PDF file by the canvas's painter: a 10,000-node sheet
// (goal under one second) and a 50,000-node one, every branch open.
#include <benchmark/benchmark.h>

#include "features/export/picture_exporters.h"
#include "support/sheet_generator.h"

namespace {

using peltrix::models::MindMap;

MindMap openSheet(std::size_t nodes) {
  return peltrix::testing::openSheetMap(peltrix::testing::SheetShape::bushy, nodes);
}

void BM_ExportPdf(benchmark::State& state) {
  const MindMap map = openSheet(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string pdf = peltrix::exporting::renderPdf(map, {});
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ExportPdfFittedToA4(benchmark::State& state) {
  const MindMap map = openSheet(static_cast<std::size_t>(state.range(0)));
  peltrix::exporting::ExportOptions options;
  options.page = peltrix::exporting::PageFormat::a4Landscape;
  for (auto _ : state) {
    const std::string pdf = peltrix::exporting::renderPdf(map, options);
    benchmark::DoNotOptimize(pdf.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ExportPdf)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportPdfFittedToA4)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);
