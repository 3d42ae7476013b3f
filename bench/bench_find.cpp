// Find over a 1,000,000-entry synthetic tree with two threads: a glob, a regular expression,
// and size and age bounds, each a whole pass (match bits, count, size once per byte, the
// folders holding matches); the tree's index apart, which a window makes once per tree; and
// a first pass that makes its index too. Globs with a `[...]` set of 1 KB, 10 KB and 100 KB
// beside a plain one: a set costs its length once, when the filter is read, not at every byte
// of every name.
#include <benchmark/benchmark.h>

#include <string>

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

void Pass(benchmark::State& state, const std::string& text) {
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
void BM_PlainGlob(benchmark::State& s) {
  Pass(s, "*.c");
}
// `*[...]*.c`: names holding a byte of the set somewhere before a .c ending; the set lists
// digits and letters over and over, as a pasted list of names would, up to range(1) bytes.
void BM_LongSet(benchmark::State& s) {
  std::string set = "[";
  const std::string_view bytes = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (std::size_t i = 0; set.size() < static_cast<std::size_t>(s.range(1)); ++i)
    set += bytes[i % bytes.size()];
  Pass(s, "*" + set + "]*.c");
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
BENCHMARK(BM_PlainGlob)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongSet)
    ->Args({2, 1'000})
    ->Args({2, 10'000})
    ->Args({2, 100'000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Regex)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SizeAndAge)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Index)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstPassWithIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
