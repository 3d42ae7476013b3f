// Recolouring a large in-memory tree in each colour scheme.
#include <benchmark/benchmark.h>

#include "SyntheticTree.h"
#include "chart/Colors.h"

namespace orrery {
namespace {

void BM_AssignColors(benchmark::State& state) {
  auto tree = bench::MakeSyntheticTree(static_cast<std::size_t>(state.range(0)));
  const auto mode = static_cast<std::int32_t>(state.range(1));
  TTreeElement& root = tree->Root();
  TRandom random;
  // Synthetic dates lie between 2009 and 2036; "now" in 2023 gives Age past, clamped and
  // future dates alike.
  const double now = 45000;
  for (auto _ : state) {
    AssignColors(root, mode, now, random);
    benchmark::ClobberMemory();
  }
  state.counters["elements"] = static_cast<double>(root.Count() + 1);
}
BENCHMARK(BM_AssignColors)
    ->ArgNames({"elements", "mode"})
    ->Args({1'000'000, kColorRandom})
    ->Args({1'000'000, kColorFiletype})
    ->Args({1'000'000, kColorAge})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrery

BENCHMARK_MAIN();
