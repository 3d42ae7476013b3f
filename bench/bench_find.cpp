// Find over a 1,000,000-entry synthetic tree with two threads: a glob, a regular expression,
// and size and age bounds, each a whole pass (match bits, count, size once per byte, the
// folders holding matches); the tree's index apart, which a window makes once per tree; and
// a first pass that makes its index too.
#include <benchmark/benchmark.h>

#include "SyntheticTree.h"
#include "find/Filter.h"
#include "find/Matches.h"

namespace {

using namespace orrery;

constexpr double kNow = 46000;

const TFolderTree& Tree() {
  static const std::unique_ptr<TFolderTree> tree = bench::MakeSyntheticTree(1'000'000);
  return *tree;
}

std::shared_ptr<const TNodeIndex> Index() {
  static const auto index = std::make_shared<const TNodeIndex>(Tree().Root());
  return index;
}

void Pass(benchmark::State& state, const char* text) {
  const TParsedFilter parsed = ParseFilter(text, kNow);
  if (!parsed.Filter) {
    state.SkipWithError(parsed.Error.c_str());
    return;
  }
  const auto index = Index();
  std::int64_t count = 0;
  for (auto _ : state) {
    const auto matches = FindMatches(index, *parsed.Filter, TSizeKind::Apparent,
                                     static_cast<unsigned>(state.range(0)));
    count = matches->Count();
    benchmark::DoNotOptimize(matches->Size());
  }
  state.counters["matches"] = static_cast<double>(count);
}

void BM_Glob(benchmark::State& s) {
  Pass(s, "*.jpg");
}
void BM_Regex(benchmark::State& s) {
  Pass(s, "/\\.(mov|exe)$/");
}
void BM_SizeAndAge(benchmark::State& s) {
  Pass(s, "size>2k age>3650d");
}
void BM_Index(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TNodeIndex(Tree().Root()).Size());
}
void BM_FirstPassWithIndex(benchmark::State& state) {
  const TParsedFilter parsed = ParseFilter("*.jpg", kNow);
  for (auto _ : state) {
    TFindPass pass(Tree().Root(), parsed.Filter, nullptr, TSizeKind::Apparent, 2);
    benchmark::DoNotOptimize(pass.Take()->Count());
  }
}

BENCHMARK(BM_Glob)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Regex)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SizeAndAge)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Index)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstPassWithIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
