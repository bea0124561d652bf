// Tree layout of one sheet, as the canvas runs it after every reload.
#include <benchmark/benchmark.h>

#include "features/map_view/layout/tree_layout.h"
#include "support/sheet_generator.h"

namespace {

using peltrix::layout::TreeLayout;
using peltrix::testing::SheetShape;

// Shared body of the three layout benchmarks. The sheet is generated once per argument before the
// loop, so only TreeLayout::compute over its nodes is timed.
void layoutOf(benchmark::State& state, SheetShape shape) {
  const auto sheet = peltrix::testing::generateSheet(shape, static_cast<size_t>(state.range(0)));
  const std::optional<std::string> root = sheet.rootId;
  for (auto _ : state) {
    auto result = TreeLayout::compute(sheet.nodes, root);
    benchmark::DoNotOptimize(result);
  }
  // Items are nodes, so the report gives nodes laid out per second. For example, 10,000 nodes over
  // 50 iterations counts 500,000 items.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // This N is paired with Complexity() on the registrations below, so the library fits time
  // against the node count.
  state.SetComplexityN(state.range(0));
}

void BM_LayoutDeep(benchmark::State& state) {
  layoutOf(state, SheetShape::deep);
}
void BM_LayoutWide(benchmark::State& state) {
  layoutOf(state, SheetShape::wide);
}
void BM_LayoutBushy(benchmark::State& state) {
  layoutOf(state, SheetShape::bushy);
}

void BM_BalanceRootChildren(benchmark::State& state) {
  auto sheet =
      peltrix::testing::generateSheet(SheetShape::wide, static_cast<size_t>(state.range(0)));
  // Every node is set to bottomOrRight before timing, so balanceRootChildren starts from a sheet
  // where all nodes are on the same side.
  for (auto& node : sheet.nodes) node.positionSide = peltrix::models::PositionSide::bottomOrRight;
  const std::optional<std::string> root = sheet.rootId;
  for (auto _ : state) {
    auto result = TreeLayout::balanceRootChildren(sheet.nodes, root);
    benchmark::DoNotOptimize(result);
  }
  state.SetComplexityN(state.range(0));
}

// Each shape runs at three sizes a factor of ten apart. Complexity() with no argument lets the
// library choose the best-fitting order.
BENCHMARK(BM_LayoutDeep)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_LayoutWide)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_LayoutBushy)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_BalanceRootChildren)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
