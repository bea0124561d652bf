// One sheet drawn to a PDF file by the canvas's painter: a 10,000-node sheet
// (goal under one second) and a 50,000-node one, every branch open.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "features/export/picture_exporters.h"
#include "support/sheet_generator.h"

namespace {

using peltrix::models::MindMap;

// With PELTRIX_BENCH_KEEP set to a folder, the last picture of each size is
// written there, to look at or to compare between versions.
void keep(const std::string& picture, const char* name, std::int64_t nodes) {
  const char* folder = std::getenv("PELTRIX_BENCH_KEEP");
  if (folder == nullptr || *folder == '\0') return;
  std::ofstream(std::string(folder) + "/" + name + "-" + std::to_string(nodes) + ".pdf",
                std::ios::binary)
      << picture;
}

MindMap openSheet(std::size_t nodes) {
  return peltrix::testing::openSheetMap(peltrix::testing::SheetShape::bushy, nodes);
}

void BM_ExportPdf(benchmark::State& state) {
  const MindMap map = openSheet(static_cast<std::size_t>(state.range(0)));
  std::string pdf;
  for (auto _ : state) {
    pdf = peltrix::exporting::renderPdf(map, {});
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["MB"] = static_cast<double>(pdf.size()) / 1e6;
  keep(pdf, "sheet", state.range(0));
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
