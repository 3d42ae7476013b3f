// Frame time of both chart layers and hover cost, on a 500,000-entry tree in a 1920 x 1080
// paint box at the default level limits (3 main rings, 10 detail rings).
// With ORRERY_BENCH_TREE=PATH in the environment the tree is a scan of PATH instead of the
// synthetic one, for figures on a real folder's shape. A big frame's walk waits on memory, so
// its time follows where the scan's threads happened to put the nodes; with
// ORRERY_BENCH_SCAN_THREADS=1 every run gets the same layout, for comparing two builds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "SyntheticTree.h"
#include "chart/Animation.h"
#include "chart/FrameRenderer.h"
#include "chart/LayerRenderer.h"
#include "layout/Focus.h"
#include "layout/HitTest.h"
#include "layout/Rings.h"
#include "tree/Cores.h"
#include "tree/Scan.h"

namespace orrery {
namespace {

constexpr std::int32_t kW = 1920, kH = 1080;

std::unique_ptr<TFolderTree> BenchTree() {
  if (const char* path = std::getenv("ORRERY_BENCH_TREE")) {
    auto tree = std::make_unique<TFolderTree>();
    TScanOptions options;
    if (const char* threads = std::getenv("ORRERY_BENCH_SCAN_THREADS"))
      options.Threads = static_cast<unsigned>(std::strtoul(threads, nullptr, 10));
    ScanFolder(*tree, path, ProgramRandom(), UserCollator(), options);
    return tree;
  }
  return bench::MakeSyntheticTree(500'000);
}

struct ChartScene {
  std::unique_ptr<TFolderTree> tree = BenchTree();
  TViewState view;
  TViewInputs inputs{kModeDetailOutside, {3, 10}, kW, kH};
  TBitmap32Ex main, detail;
  TBitmap32 back;

  ChartScene() {
    main.SetSize(kW, kH);
    detail.SetSize(kW, kH);
    back.SetSize(kW, kH);
    TTreeElement& root = tree->Root();
    for (std::size_t L = 0; L < 2; ++L)
      view.Centre[L] = view.CentreFrom[L] = view.CentreTo[L] = PaintBoxCentre(kW, kH);
    FirstMainLayout(view, root);  // as "Open" does
    ViewModeRelayout(view, root, inputs);
    // Focus the folder with the most entries below the root: the busiest detail view.
    TTreeElement* biggest = &root.Children()[0];
    for (TTreeElement& c : root.Children())
      if (c.Count() > biggest->Count()) biggest = &c;
    FocusElement(view, root, inputs, biggest);
  }
};

ChartScene& Scene() {
  static ChartScene scene;
  return scene;
}

// Counts the shapes a frame hands to the bitmap, for the figures.
class CountingPainter final : public TSegmentPainter {
 public:
  explicit CountingPainter(TBitmap32Ex& bitmap) : inner_(bitmap) {}
  std::size_t shapes = 0;
  void Pie(TFixedPoint c, TFixed r, double a1, double a2, TColor32 color,
           std::int32_t style) override {
    ++shapes;
    inner_.Pie(c, r, a1, a2, color, style);
  }
  void RingSegment(TFixedPoint c, TFixed ri, TFixed ro, double a1, double a2, TColor32 color,
                   std::int32_t style) override {
    ++shapes;
    inner_.RingSegment(c, ri, ro, a1, a2, color, style);
  }

 private:
  TBitmapSegmentPainter inner_;
};

// Threads 0: the plain walk on this thread alone, as the program drew before the frame
// renderer; n: the frame renderer with n threads.
void DrawOne(benchmark::State& state, std::int32_t layer, double t) {
  ChartScene& s = Scene();
  const auto L = static_cast<std::size_t>(layer);
  TBitmap32Ex& bitmap = layer == 0 ? s.main : s.detail;
  const auto threads = static_cast<unsigned>(state.range(0));
  if (threads == 0) {
    CountingPainter painter(bitmap);
    for (auto _ : state) {
      bitmap.Clear(0);
      painter.shapes = 0;
      DrawLayer(s.tree->Root(), s.view.Centre[L], 1, layer, t, false, s.view.LayerLevels[L],
                painter);
    }
    state.counters["shapes"] = static_cast<double>(painter.shapes);
  } else {
    TFrameRenderer renderer(threads);
    for (auto _ : state)
      renderer.DrawLayer(bitmap, s.tree->Root(), s.view.Centre[L], 1, layer, t, false,
                         s.view.LayerLevels[L], true, 0);
  }
  state.counters["elements"] = static_cast<double>(s.tree->Root().Count() + 1);
}

void BM_TransitionFrameMain(benchmark::State& state) {
  DrawOne(state, 0, 0.3);
}
void BM_TransitionFrameDetail(benchmark::State& state) {
  DrawOne(state, 1, 0.3);
}
void BM_FinalFrameMain(benchmark::State& state) {
  DrawOne(state, 0, 1.0);
}
void BM_FinalFrameDetail(benchmark::State& state) {
  DrawOne(state, 1, 1.0);
}
// The program draws on one thread per core: that figure too, where the machine has more cores.
std::int64_t CoreCount() {
  return UsableCores();
}
void ThreadArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(0)->Arg(1)->Arg(2);
  if (CoreCount() > 2) b->Arg(CoreCount());
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_TransitionFrameMain)->Apply(ThreadArgs);
BENCHMARK(BM_TransitionFrameDetail)->Apply(ThreadArgs);
BENCHMARK(BM_FinalFrameMain)->Apply(ThreadArgs);
BENCHMARK(BM_FinalFrameDetail)->Apply(ThreadArgs);

// A whole tick with both layers drawing: clearing, both frames and compositing. The first
// argument is the frame count before the tick: 5 plays a transition frame, 20 the final frame;
// the second the renderer's threads (0: none, the plain walk).
void BM_TickBothLayers(benchmark::State& state) {
  ChartScene& s = Scene();
  const auto before = static_cast<std::int32_t>(state.range(0));
  const auto threads = static_cast<unsigned>(state.range(1));
  std::unique_ptr<TFrameRenderer> renderer;
  if (threads > 0) renderer = std::make_unique<TFrameRenderer>(threads);
  for (auto _ : state) {
    for (TTransition& t : s.view.Transition) {
      t.Start(t.AnglesFirst());
      for (std::int32_t k = 0; k < before; ++k) t.NextFrame();
    }
    AnimationTick(s.view, s.tree->Root(), {s.main, s.detail, s.back}, renderer.get());
  }
}
BENCHMARK(BM_TickBothLayers)
    ->ArgNames({"frameCountBefore", "threads"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      std::vector<std::int64_t> threads{0, 1, 2};
      if (CoreCount() > 2) threads.push_back(CoreCount());
      b->ArgsProduct({{5, 20}, threads});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A focus one level down from the busiest detail view and back "up" (both along the detail
// root's line, so each snapshots the shown subtree and lays out the new one), with the layouts
// on the renderer's threads as the chart runs them (threads 0: on this one alone).
void BM_FocusDownAndUp(benchmark::State& state) {
  ChartScene& s = Scene();
  TTreeElement* top = s.view.DetailRoot;
  TTreeElement* down = nullptr;
  for (TTreeElement& c : top->Children())
    if (c.IsFolder() && (down == nullptr || c.Count() > down->Count())) down = &c;
  if (down == nullptr) {
    state.SkipWithError("the detail root holds no folder");
    return;
  }
  const auto threads = static_cast<unsigned>(state.range(0));
  TFrameRenderer renderer(threads == 0 ? 1 : threads);
  const TParallelFor parallel = threads > 0 ? renderer.Threads() : TParallelFor{};
  for (auto _ : state) {
    FocusElement(s.view, s.tree->Root(), s.inputs, down, parallel);
    FocusParent(s.view, s.tree->Root(), s.inputs, parallel);
  }
  state.counters["entries"] = static_cast<double>(top->Count());
}
BENCHMARK(BM_FocusDownAndUp)->Apply(ThreadArgs);

// 100,000 mouse positions over the whole paint box, detail layer first as on screen; with
// index 1 as the chart hovers, through a THitIndex.
void BM_Hover100kPositions(benchmark::State& state) {
  ChartScene& s = Scene();
  s.view.FinishTransitionsAtNextTick();
  AnimationTick(s.view, s.tree->Root(), {s.main, s.detail, s.back});  // settle Current
  std::mt19937 gen(1);
  std::vector<std::pair<std::int32_t, std::int32_t>> points(100'000);
  for (auto& p : points)
    p = {static_cast<std::int32_t>(gen() % kW), static_cast<std::int32_t>(gen() % kH)};
  std::size_t hits = 0;
  THitIndex index;
  const bool indexed = state.range(0) != 0;
  for (auto _ : state) {
    for (const auto& [x, y] : points) {
      const TTreeElement* hit = indexed ? index.HoveredElementAt(s.view, s.tree->Root(), x, y)
                                        : HoveredElementAt(s.view, s.tree->Root(), x, y);
      hits += hit != nullptr;
    }
  }
  state.counters["hit share"] =
      static_cast<double>(hits) / (static_cast<double>(state.iterations()) * 100'000.0);
}
BENCHMARK(BM_Hover100kPositions)->ArgName("index")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orrery

BENCHMARK_MAIN();
