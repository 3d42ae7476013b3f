// Ring layout and snapshot over large in-memory trees.
#include <benchmark/benchmark.h>

#include "SyntheticTree.h"
#include "layout/Rings.h"

namespace orrery {
namespace {

void BM_LayoutMainRings(benchmark::State& state) {
  auto tree = bench::MakeSyntheticTree(static_cast<std::size_t>(state.range(0)));
  TTreeElement& root = tree->Root();
  for (auto _ : state) {
    LayoutRings(root, 50, 50, 0, kTwoPi, 0, 0, false);
    benchmark::ClobberMemory();
  }
  state.counters["elements"] = static_cast<double>(root.Count() + 1);
}
BENCHMARK(BM_LayoutMainRings)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// As the window lays the main rings out: geometry kept only for the levels within the limit.
void BM_LayoutMainRingsFourLevelsKept(benchmark::State& state) {
  auto tree = bench::MakeSyntheticTree(static_cast<std::size_t>(state.range(0)));
  TTreeElement& root = tree->Root();
  for (auto _ : state) {
    LayoutRings(root, 50, 50, 0, kTwoPi, 0, 0, false,
                TKeptLevels{.Levels = 4, .HeightsKnown = true});
    benchmark::ClobberMemory();
  }
  state.counters["elements"] = static_cast<double>(root.Count() + 1);
}
BENCHMARK(BM_LayoutMainRingsFourLevelsKept)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Arg: the levels that keep main geometry (0: every level).
void BM_SnapshotMainLayer(benchmark::State& state) {
  auto tree = bench::MakeSyntheticTree(1'000'000);
  TTreeElement& root = tree->Root();
  const auto kept = static_cast<std::int32_t>(state.range(0));
  LayoutRings(root, 50, 50, 0, kTwoPi, 0, 0, false, kept > 0 ? TKeptLevels{kept} : TKeptLevels{});
  for (auto _ : state) {
    SnapshotGeometry(root, 0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SnapshotMainLayer)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrery

BENCHMARK_MAIN();
