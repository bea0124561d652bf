// Cost of the colour science behind the theme: solving HCT to sRGB, building a
// scheme from the seed, and writing the style sheet (done on every theme or
// text-size change, and per frame while a theme change animates).
#include <benchmark/benchmark.h>

#include "core/theme/color_scheme.h"
#include "core/theme/gtk_css.h"
#include "core/theme/hct.h"

namespace {

using namespace peltrix::theme;

void BM_SolveInGamut(benchmark::State& state) {
  double hue = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(solveHct(hue, 30.0, 55.0));
    hue = hue >= 359.0 ? 0.0 : hue + 1.0;
  }
}
BENCHMARK(BM_SolveInGamut);

void BM_SolveOutOfGamut(benchmark::State& state) {
  double hue = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(solveHct(hue, 150.0, 55.0));
    hue = hue >= 359.0 ? 0.0 : hue + 1.0;
  }
}
BENCHMARK(BM_SolveOutOfGamut);

void BM_HctFromArgb(benchmark::State& state) {
  Argb color = 0xFF000000u;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Hct::fromArgb(color).hue());
    color = 0xFF000000u | ((color + 0x010305u) & 0x00FFFFFFu);
  }
}
BENCHMARK(BM_HctFromArgb);

void BM_TonalSpotScheme(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ColorScheme::tonalSpot(kSeedColor, Brightness::dark));
  }
}
BENCHMARK(BM_TonalSpotScheme)->Unit(benchmark::kMicrosecond);

void BM_GtkCss(benchmark::State& state) {
  const ColorScheme scheme = ColorScheme::tonalSpot(kSeedColor, Brightness::light);
  for (auto _ : state) {
    benchmark::DoNotOptimize(gtkCss(scheme, 1.15));
  }
}
BENCHMARK(BM_GtkCss)->Unit(benchmark::kMicrosecond);

}  // namespace
