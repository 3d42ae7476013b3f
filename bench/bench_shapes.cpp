// Ring segments drawn into a 1920 x 1080 layer bitmap, as the chart draws them on a timer tick:
// style 4 (fast fill) while a transition runs, style 7 (anti-aliased fill) on its final frame.
//
// Each iteration is one tick: clear the bitmap, then draw a fixed batch of seeded random
// segments around its centre, inner radius 50..470 px, ring width 30 px (the detail rings'
// width), any start angle, sweep 0.01..2 rad:
//  - Chart: sweeps log-uniform, as in a real chart where narrow segments far outnumber wide
//    ones (mean 0.38 rad, about 3,000 pixels a segment).
//  - Uniform: sweeps uniform, mean 1 rad, about 8,000 pixels a segment. 10,000 of these cover
//    the 2-megapixel bitmap forty times over, which no chart frame does; a stress figure.
// The target is 10,000 style-4 or 2,000 style-7 segments within one 50 ms tick;
// "segs_per_50ms" is how many fit at the measured speed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "render/G32_Interface.h"

namespace {

using namespace orrery;

struct Segment {
  TFixed inner, outer;
  double start, end;
  TColor32 color;
};

enum class TSweeps { Chart, Uniform };

std::vector<Segment> MakeSegments(std::size_t count, TSweeps sweeps, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> innerR(50, 470), uniform(0.01, 2),
      logSweep(std::log(0.01), std::log(2.0)), angle(0, 6.283185307179586);
  std::vector<Segment> out(count);
  for (Segment& s : out) {
    const double r = innerR(rng);
    s.inner = FixedFromDouble(r);
    s.outer = FixedFromDouble(r + 30);
    s.start = angle(rng);
    s.end = s.start + (sweeps == TSweeps::Chart ? std::exp(logSweep(rng)) : uniform(rng));
    s.color = 0xFF000000u | (static_cast<TColor32>(rng()) & 0xFFFFFFu);
  }
  return out;
}

void RingSegments(benchmark::State& state, std::int32_t style, TSweeps sweeps) {
  const auto perTick = static_cast<std::size_t>(state.range(0));
  const std::vector<Segment> segments = MakeSegments(perTick, sweeps, 4);
  TBitmap32Ex bmp(1920, 1080);
  const TFixedPoint centre{FixedFromInt(960), FixedFromInt(540)};
  for (auto _ : state) {
    bmp.Clear(0);
    for (const Segment& s : segments)
      DrawRingSegment(bmp, centre, s.inner, s.outer, s.start, s.end, s.color, style);
    benchmark::DoNotOptimize(bmp.Image().constBits());
    benchmark::ClobberMemory();
  }
  const double drawn = static_cast<double>(state.iterations()) * static_cast<double>(perTick);
  state.counters["segs_per_s"] = benchmark::Counter(drawn, benchmark::Counter::kIsRate);
  state.counters["segs_per_50ms"] = benchmark::Counter(drawn * 0.05, benchmark::Counter::kIsRate);
}

void BM_Chart_Style4(benchmark::State& state) {
  RingSegments(state, 4, TSweeps::Chart);
}
void BM_Chart_Style7(benchmark::State& state) {
  RingSegments(state, 7, TSweeps::Chart);
}
void BM_Uniform_Style4(benchmark::State& state) {
  RingSegments(state, 4, TSweeps::Uniform);
}
void BM_Uniform_Style7(benchmark::State& state) {
  RingSegments(state, 7, TSweeps::Uniform);
}

BENCHMARK(BM_Chart_Style4)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Chart_Style7)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uniform_Style4)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uniform_Style7)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
