// The threaded frame renderer against the plain walk on one thread: the same pixels and the
// same Current on seeded random trees, in every view mode, through whole transitions, focus
// changes and final frames, for several thread counts.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chart/Chart.h"
#include "chart/Colors.h"
#include "chart/LayerRenderer.h"
#include "chart/RenderWorkers.h"
#include "layout/Rings.h"
#include "layout/ViewModes.h"
#include "support/RandomTree.h"
#include "support/Trees.h"
#include "tree/Collation.h"
#include "tree/Cores.h"
#include "tree/HandBuilt.h"
#include "tree/Random.h"
#include "tree/TreeBuilder.h"

namespace orrery {
namespace {

// One chart played tick by tick; with a renderer of `threads` threads, or the plain walk
// when threads is 0.
struct World {
  TChart chart;
  TViewInputs inputs;
  TBitmap32 back;
  const TBitmap32Ex& main = chart.LayerBitmap(kMainLayer);
  const TBitmap32Ex& detail = chart.LayerBitmap(kDetailLayer);

  // `ratio` device pixels per box pixel: the bitmaps are that much larger than the box.
  World(std::uint32_t seed, std::int32_t mode, unsigned threads, int width, int height,
        double ratio = 1.0)
      : chart(TChartOptions{.Threads = threads, .PlainWalk = threads == 0}) {
    auto tree = std::make_unique<TFolderTree>();
    testing::BuildRandomTree(*tree, seed, 3000);
    inputs = {mode, {4, 8}, width, height};
    const int deviceWidth = static_cast<int>(std::ceil(width * ratio));
    const int deviceHeight = static_cast<int>(std::ceil(height * ratio));
    chart.Resize({width, height, deviceWidth, deviceHeight, ratio});
    back.SetSize(deviceWidth, deviceHeight);
    chart.ShowTree(std::move(tree), inputs);
  }
  const TViewState& View() const { return chart.View(); }
  TTreeElement& Root() { return chart.Root(); }
  bool Tick() { return chart.Tick(back); }
  // The n-th folder in walk order, or the root.
  TTreeElement* Folder(std::size_t n) {
    std::vector<TTreeElement*> stack{&Root()};
    while (!stack.empty()) {
      TTreeElement* e = stack.back();
      stack.pop_back();
      if (e != &Root() && n-- == 0) return e;
      for (TTreeElement& c : e->Children())
        if (c.IsFolder()) stack.push_back(&c);
    }
    return &Root();
  }
};

// The first differing pixel, or "" when the bitmaps are the same bytes.
std::string FirstDifference(const TBitmap32& want, const TBitmap32& got) {
  if (want.Width() != got.Width() || want.Height() != got.Height()) return "sizes differ";
  for (int y = 0; y < want.Height(); ++y)
    for (int x = 0; x < want.Width(); ++x)
      if (want.Pixel(x, y) != got.Pixel(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " want " +
               std::to_string(want.Pixel(x, y)) + " got " + std::to_string(got.Pixel(x, y));
  return "";
}

// Every node's geometry of both layers, in walk order.
std::vector<LayerGeom> AllGeometry(const TTreeElement& root) {
  std::vector<LayerGeom> out;
  testing::ForEachNode(root, [&](const TTreeElement& e) {
    out.push_back(e.Geometry(kMainLayer));
    out.push_back(e.Geometry(kDetailLayer));
  });
  return out;
}

// Every node of `got` has the geometry, bit for bit, of its node in `want`.
void ExpectSameGeometry(const TTreeElement& got, const TTreeElement& want) {
  const std::vector<LayerGeom> wanted = AllGeometry(want);
  const std::vector<LayerGeom> found = AllGeometry(got);
  ASSERT_EQ(found.size(), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i)
    ASSERT_EQ(std::memcmp(&found[i], &wanted[i], sizeof(LayerGeom)), 0) << "geometry #" << i;
}

TEST(FrameRenderer, SamePixelsAndCurrentAsThePlainWalk) {
  constexpr unsigned kThreadCounts[] = {1, 2, 3};
  for (const std::uint32_t seed : {1u, 2u}) {
    for (const std::int32_t mode : {kModeAngularDetail, kModeDetailOutside, kModeDetailInside}) {
      // Odd sizes, so bands and rings meet the edges unevenly; rings reach past the bitmap.
      const int width = 301 + static_cast<int>(seed) * 20, height = 223;
      World plain(seed, mode, 0, width, height);
      std::vector<std::unique_ptr<World>> threaded;
      for (const unsigned threads : kThreadCounts)
        threaded.push_back(std::make_unique<World>(seed, mode, threads, width, height));
      const auto all = [&](auto&& step) {
        step(plain);
        for (auto& w : threaded) step(*w);
      };
      // A transition, a focus deep in the tree part-way, its transition, a focus on a
      // neighbour, a change of colours while its transition runs, and its final frame.
      const std::size_t focusA = seed * 7, focusB = seed * 7 + 3;
      for (int tick = 0; tick < 27 + TTransition::kFrames + 1; ++tick) {
        if (tick == 9) all([&](World& w) { w.chart.Focus(w.Folder(focusA), w.inputs); });
        if (tick == 27) all([&](World& w) { w.chart.Focus(w.Folder(focusB), w.inputs); });
        if (tick == 33) all([](World& w) { w.chart.Recolor(kColorFiletype, 0); });
        all([](World& w) { w.Tick(); });
        for (std::size_t i = 0; i < threaded.size(); ++i) {
          const World& w = *threaded[i];
          SCOPED_TRACE(::testing::Message() << "seed " << seed << " mode " << mode << " tick "
                                            << tick << " threads " << kThreadCounts[i]);
          ASSERT_EQ(FirstDifference(plain.main, w.main), "");
          ASSERT_EQ(FirstDifference(plain.detail, w.detail), "");
          ASSERT_EQ(FirstDifference(plain.back, w.back), "");
          ASSERT_EQ(w.View().FrameCount(), plain.View().FrameCount());
        }
      }
      const std::vector<LayerGeom> want = AllGeometry(plain.Root());
      for (auto& w : threaded) {
        const std::vector<LayerGeom> got = AllGeometry(w->Root());
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
          ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(LayerGeom)), 0)
              << "seed " << seed << " mode " << mode << " geometry #" << i;
      }
    }
  }
}

// `n` children of `folder` named f0, f1, ...: a ninth or so empty, the others of 1 to 1000
// bytes, each in a colour of its own, all drawn from `gen`.
std::span<TTreeElement> MakeRandomFiles(TFolderTree& tree, TTreeElement& folder, std::size_t n,
                                        std::mt19937& gen) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < n; ++i) names.push_back("f" + std::to_string(i));
  const std::vector<std::string_view> views(names.begin(), names.end());
  const std::span<TTreeElement> made = MakeChildren(tree, folder, views);
  for (TTreeElement& c : made) {
    c.Size = gen() % 9 == 0 ? 0 : static_cast<std::int64_t>(gen() % 1000 + 1);
    c.Color = 0xFF000000u | (gen() & 0xFFFFFFu);
  }
  return made;
}

// Folders of very many thin entries beside a few wide ones: 120,000 files in one folder, a
// chain of five folders of 9,000 files each, and 400 folders of up to 400 files, with a wide
// file in every folder.
void BuildBigFolders(TFolderTree& tree) {
  std::mt19937 gen(11);
  SetRootPath(tree, "/big");
  const auto files = [&](TTreeElement& folder, std::size_t n, std::size_t folders) {
    const std::span<TTreeElement> made = MakeRandomFiles(tree, folder, n, gen);
    made[n / 2].Size = 40'000'000;  // wide wherever it is drawn
    return made.first(folders);     // the first ones become folders
  };
  const std::span<TTreeElement> top = files(tree.Root(), 6, 3);
  files(top[0], 120'000, 0);
  TTreeElement* link = &top[1];
  for (int level = 0; level < 5; ++level) link = &files(*link, 9'000, 1)[0];
  MakeChildren(tree, *link, {});
  for (TTreeElement& folder : files(top[2], 400, 399)) files(folder, 1 + gen() % 400, 0);
  SumTotals(tree.Root());
}

// Node -> its place in walk order, to compare what two trees' charts point at.
std::unordered_map<const TTreeElement*, std::size_t> Places(const TTreeElement& root) {
  std::unordered_map<const TTreeElement*, std::size_t> out;
  testing::ForEachNode(root, [&](const TTreeElement& e) { out.emplace(&e, out.size()); });
  return out;
}

// Big folders take the renderer's shortcuts (layouts, plans and walks split over the threads):
// pixels, hover answers and the geometry of every node stay those of the plain walk, through
// transitions, a focus on the big folder, one deep in the chain and "up".
TEST(FrameRenderer, BigFoldersOfThinEntriesDrawHoverAndFocusAsThePlainWalk) {
  constexpr int kW = 420, kH = 300;
  struct Big {
    TChart chart;
    TViewInputs inputs{kModeDetailOutside, {5, 8}, kW, kH};
    TBitmap32 back;
    std::unordered_map<const TTreeElement*, std::size_t> places;
    explicit Big(unsigned threads)
        : chart(TChartOptions{.Threads = threads, .PlainWalk = threads == 0}) {
      auto tree = std::make_unique<TFolderTree>();
      BuildBigFolders(*tree);
      chart.Resize(TBoxSize::Plain(kW, kH));
      back.SetSize(kW, kH);
      chart.ShowTree(std::move(tree), inputs);
      places = Places(chart.Root());
    }
    TTreeElement& Child(std::size_t i) { return chart.Root().Children()[i]; }
    std::size_t PlaceAt(int x, int y) {
      const TTreeElement* hit = chart.HoverAt(x, y);
      return hit == nullptr ? SIZE_MAX : places.at(hit);
    }
  };
  Big plain(0), threaded(4);
  ASSERT_GE(plain.chart.Root().Count(), 160'000);
  const auto both = [&](auto&& step) {
    step(plain);
    step(threaded);
  };
  std::size_t hits = 0;
  for (int tick = 0; tick < 75; ++tick) {
    SCOPED_TRACE(::testing::Message() << "tick " << tick);
    if (tick == 2) both([](Big& b) { b.chart.Focus(&b.Child(0), b.inputs); });
    if (tick == 30)
      both([](Big& b) {
        TTreeElement* deep = &b.Child(1);
        for (int level = 0; level < 4; ++level) deep = &deep->Children()[0];
        b.chart.Focus(deep, b.inputs);
      });
    if (tick == 55) both([](Big& b) { b.chart.Up(b.inputs); });
    both([](Big& b) { b.chart.Tick(b.back); });
    ASSERT_EQ(FirstDifference(plain.back, threaded.back), "");
    if (tick % 4 == 1) {
      for (int y = 3; y < kH; y += 11)
        for (int x = 2; x < kW; x += 7) {
          const std::size_t want = plain.PlaceAt(x, y);
          ASSERT_EQ(threaded.PlaceAt(x, y), want) << "at " << x << "," << y;
          hits += want != SIZE_MAX;
        }
    }
  }
  EXPECT_GT(hits, 1000u);  // the grid met segments
  ExpectSameGeometry(threaded.chart.Root(), plain.chart.Root());
}

// At device pixel ratios above 1 (whole and fractional) the threads draw what the plain walk
// draws, slivers left out by pixel centres included.
TEST(FrameRenderer, SamePixelsAsThePlainWalkAboveRatioOne) {
  for (const double ratio : {2.0, 1.5, 1.25}) {
    World plain(4, kModeDetailOutside, 0, 263, 201, ratio);
    World threaded(4, kModeDetailOutside, 3, 263, 201, ratio);
    for (int tick = 0; tick < 30; ++tick) {
      SCOPED_TRACE(::testing::Message() << "ratio " << ratio << " tick " << tick);
      if (tick == 4)
        for (World* w : {&plain, &threaded}) w->chart.Focus(w->Folder(5), w->inputs);
      plain.Tick();
      threaded.Tick();
      ASSERT_EQ(FirstDifference(plain.back, threaded.back), "");
      ASSERT_EQ(plain.back.Width(), static_cast<int>(std::ceil(263 * ratio)));
    }
  }
}

// The renderer keeps what it learnt of each layer's walk between frames; whatever changes the
// walk must make it learn anew. Removals (a folder in the detail view, then the detail root
// itself), ring counts up and down, a new focus and new colours, all mid-transition, checked
// against the plain walk after every tick.
TEST(FrameRenderer, FollowsRemovalsRingCountsFocusAndColours) {
  for (const std::int32_t mode : {kModeDetailOutside, kModeAngularDetail}) {
    World plain(3, mode, 0, 257, 199), threaded(3, mode, 2, 257, 199);
    const auto both = [&](auto&& step) {
      step(plain);
      step(threaded);
    };
    const auto relayout = [](World& w) { w.chart.Relayout(w.inputs); };
    const auto remove = [&](World& w, TTreeElement* gone) {
      ASSERT_TRUE(w.chart.Remove(*gone, w.inputs).Removed);
    };
    for (int tick = 0; tick < 60; ++tick) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " tick " << tick);
      if (tick == 1) both([](World& w) { w.chart.Focus(w.Folder(4), w.inputs); });
      if (tick == 5)  // the first folder below the detail root
        both([&](World& w) {
          for (TTreeElement& c : w.View().DetailRoot->Children())
            if (c.IsFolder()) return remove(w, &c);
        });
      if (tick == 9) both([&](World& w) { remove(w, w.View().DetailRoot); });
      if (tick == 14)
        both([&](World& w) {
          w.inputs.SpinValue = {7, 2};
          relayout(w);
        });
      if (tick == 20)
        both([&](World& w) {
          w.inputs.SpinValue = {2, 9};
          relayout(w);
        });
      if (tick == 26) both([](World& w) { w.chart.Focus(w.Folder(11), w.inputs); });
      if (tick == 40)
        both([](World& w) {
          std::vector<TTreeElement*> stack{&w.Root()};
          while (!stack.empty()) {
            TTreeElement* e = stack.back();
            stack.pop_back();
            e->Color ^= 0x00A5A5A5u;
            for (TTreeElement& c : e->Children()) stack.push_back(&c);
          }
        });  // the rest of the transition and its final frames, in the new colours
      both([](World& w) { w.Tick(); });
      ASSERT_EQ(FirstDifference(plain.back, threaded.back), "");
      ASSERT_EQ(FirstDifference(plain.detail, threaded.detail), "");
      ExpectSameGeometry(threaded.Root(), plain.Root());
    }
  }
}

// Geometry records lie within a plan's reach of one another whenever they were taken: here a
// tree laid out with records given back by another and with records of slabs cut after a big
// block went back to the C library (which then serves blocks of a slab's size from elsewhere)
// is still written down, and so drawn on threads.
TEST(FrameRenderer, RecordsTakenAtAnyTimeStayWithinAPlansReach) {
  {
    TFolderTree first;
    testing::BuildRandomTree(first, 1, 60'000);
    LayoutRings(first.Root(), 10, 10, 0, kTwoPi, 0, kMainLayer, false);
  }  // its records wait to be taken again
  {
    auto big = std::make_unique_for_overwrite<std::byte[]>(std::size_t{16} << 20);
    big[0] = std::byte{1};
  }
  TFolderTree second;
  testing::BuildRandomTree(second, 2, 200'000);
  LayoutRings(second.Root(), 10, 10, 0, kTwoPi, 0, kMainLayer, false);
  TLayerPlan plan;
  EXPECT_TRUE(PlanLayer(second.Root(), 1, kMainLayer, 100, {}, 0, plan));
  EXPECT_TRUE(plan.Recorded);
  EXPECT_GT(plan.Entries.size(), 200'000u);
}

// Two plans of one layer are the same walk: the same records in the same order, with the same
// flags (entries as what they name, whatever record each plan measures from), wide nodes and
// split subtrees.
void ExpectSamePlan(const TLayerPlan& many, const TLayerPlan& one, std::int32_t layer) {
  const auto named = [](const TLayerPlan& plan) {
    std::vector<std::tuple<bool, bool, bool, const LayerGeom*>> out;
    for (const TPlanEntry e : plan.Entries)
      out.emplace_back(e.Enters(), e.Leaves(), e.Wide(), plan.Record(e).Address());
    return out;
  };
  EXPECT_EQ(named(many), named(one)) << "layer " << layer;
  EXPECT_EQ(many.WideNodes, one.WideNodes) << "layer " << layer;
  ASSERT_EQ(many.Subtrees.size(), one.Subtrees.size()) << "layer " << layer;
  for (std::size_t k = 0; k < one.Subtrees.size(); ++k) {
    const auto& a = one.Subtrees[k];
    const auto& b = many.Subtrees[k];
    EXPECT_EQ(std::tie(a.First, a.End, a.FirstWide, a.EndWide),
              std::tie(b.First, b.End, b.FirstWide, b.EndWide))
        << "layer " << layer << " subtree " << k;
  }
}

// A plan whose split subtrees were written down on threads is the plan of the one walk: the
// same records in the same order, with the same flags, wide nodes and subtrees, in both layers.
TEST(FrameRenderer, PlansWrittenDownOnThreadsAreThoseOfOneWalk) {
  TFolderTree tree;
  testing::BuildRandomTree(tree, 3, 150'000);
  TTreeElement& root = tree.Root();
  ASSERT_GE(root.Count(), std::int64_t{1} << 16);
  LayoutRings(root, 10, 10, 0, kTwoPi, 0, kMainLayer, false);
  TTreeElement* biggest = &root.Children()[0];
  for (TTreeElement& c : root.Children())
    if (c.Count() > biggest->Count()) biggest = &c;
  LayoutRings(*biggest, 90, 12, 0.2, 2, 0, kDetailLayer, false);
  const auto split = [](const TTreeElement& folder) {
    return folder.Count() >= 64 && folder.Count() <= 4096;
  };
  TFrameRenderer renderer(4);
  const TParallelFor parallel = renderer.Threads();
  for (const std::int32_t layer : {kMainLayer, kDetailLayer}) {
    TLayerPlan one, many;
    ASSERT_TRUE(PlanLayer(root, 1, layer, 9, split, 0, one));
    ASSERT_TRUE(PlanLayer(root, 1, layer, 9, split, 0, many, parallel));
    EXPECT_GT(many.Subtrees.size(), 10u);
    ExpectSamePlan(many, one, layer);
  }
}

// A folder of very many files, with small folders among them (one big enough to be split off):
// its children are written down in runs on the threads, and the plan is the one walk's all the
// same, in both layers. The one walk hands nothing to the threads for a folder of files alone.
TEST(FrameRenderer, PlansOfAFolderOfVeryManyChildrenInRunsAreThoseOfOneWalk) {
  TFolderTree tree;
  SetRootPath(tree, "/flat");
  std::mt19937 gen(5);
  const auto make = [&](TTreeElement& folder, std::size_t n) {
    return MakeRandomFiles(tree, folder, n, gen);
  };
  const std::span<TTreeElement> top = make(tree.Root(), 3);
  constexpr std::size_t kChildren = 200'000;
  const std::span<TTreeElement> big = make(top[0], kChildren);
  big[kChildren / 3].Size = 400'000'000;  // wide segments inside runs
  big[kChildren / 2].Size = 90'000'000;
  for (std::size_t i = 17; i < kChildren; i += 4'999) make(big[i], 1 + gen() % 30);
  make(big[kChildren - 3], 150);  // split off by the plans below
  make(top[1], 5);
  SumTotals(tree.Root());
  TTreeElement& root = tree.Root();
  LayoutRings(root, 10, 10, 0, kTwoPi, 0, kMainLayer, false);
  LayoutRings(top[0], 90, 12, 0.2, 2, 0, kDetailLayer, false);
  const auto split = [](const TTreeElement& folder) {
    return folder.Count() >= 64 && folder.Count() <= 4096;
  };
  TFrameRenderer renderer(4);
  const TParallelFor parallel = renderer.Threads();
  std::size_t handed = 0;
  const TParallelFor counting = [&](std::size_t count,
                                    const std::function<void(std::size_t)>& task) {
    handed += count;
    parallel(count, task);
  };
  for (const std::int32_t layer : {kMainLayer, kDetailLayer}) {
    handed = 0;
    TLayerPlan one, many;
    ASSERT_TRUE(PlanLayer(root, 1, layer, 9, split, 0, one));
    ASSERT_TRUE(PlanLayer(root, 1, layer, 9, split, 0, many, counting));
    EXPECT_GE(handed, kChildren / 4'096) << "layer " << layer;
    EXPECT_GT(one.Entries.size(), kChildren);
    EXPECT_GE(one.WideNodes.size(), 2u);
    EXPECT_GE(one.Subtrees.size(), 1u);
    ExpectSamePlan(many, one, layer);
  }
}

// A tree of more entries than ShowInTwoStepsEntries is shown in two steps: ShowTree makes the
// records of the levels the first relayout keeps (and the comparison with a baseline), and the
// relayout waits for the next Continue, or for an operation that needs it (here a focus). Frame
// for frame the pixels, and at the end every node's geometry, are those of the tree shown in
// one go.
TEST(FrameRenderer, ATreeShownInTwoStepsDrawsAsOneShownInOneGo) {
  constexpr int kW = 311, kH = 233;
  struct Shown {
    TChart chart;
    TViewInputs inputs{kModeDetailOutside, {4, 8}, kW, kH};
    TBitmap32 back;
    explicit Shown(std::int64_t twoSteps)
        : chart(TChartOptions{.Threads = 3, .ShowInTwoStepsEntries = twoSteps}) {
      auto tree = std::make_unique<TFolderTree>();
      testing::BuildRandomTree(*tree, 6, 20'000);
      auto baseline = std::make_shared<TFolderTree>();
      testing::BuildRandomTree(*baseline, 7, 5'000);
      chart.SetBaseline(std::move(baseline), 1.0);
      chart.Resize(TBoxSize::Plain(kW, kH));
      back.SetSize(kW, kH);
      chart.ShowTree(std::move(tree), inputs);
    }
    TTreeElement* FirstFolder() {
      for (TTreeElement& c : chart.Root().Children())
        if (c.IsFolder() && c.ChildCount() > 0) return &c;
      return nullptr;
    }
  };
  for (const bool focusFirst : {false, true}) {
    SCOPED_TRACE(focusFirst ? "a focus first" : "Continue first");
    Shown once(kShowInTwoStepsEntries), twice(1'000);
    ASSERT_LT(once.chart.Root().Count(), kShowInTwoStepsEntries);
    ASSERT_GT(twice.chart.Root().Count(), 1'000);
    EXPECT_TRUE(once.chart.View().Drawable[kMainLayer]);
    EXPECT_FALSE(twice.chart.View().Drawable[kMainLayer]);  // not laid out yet
    EXPECT_NE(twice.chart.Comparison(), nullptr);           // but compared
    for (const TTreeElement& c : twice.chart.Root().Children())
      ASSERT_TRUE(c.HasGeometry(kMainLayer));  // but its records are there
    if (focusFirst) {
      for (Shown* s : {&once, &twice}) {
        TTreeElement* folder = s->FirstFolder();
        ASSERT_NE(folder, nullptr);
        s->chart.Focus(folder, s->inputs);
      }
    } else {
      EXPECT_TRUE(twice.chart.Continue());
    }
    EXPECT_TRUE(twice.chart.View().Drawable[kMainLayer]);
    EXPECT_FALSE(twice.chart.Continue());  // nothing left
    for (int tick = 0; tick < 26; ++tick) {
      SCOPED_TRACE(::testing::Message() << "tick " << tick);
      once.chart.Tick(once.back);
      twice.chart.Tick(twice.back);
      ASSERT_EQ(FirstDifference(once.back, twice.back), "");
      ASSERT_EQ(twice.chart.View().FrameCount(), once.chart.View().FrameCount());
    }
    ExpectSameGeometry(twice.chart.Root(), once.chart.Root());
  }
}

// The same for a tree that waits for its scan's colours, drawn in steps: the first of them
// waits for the relayout's step too, and the frames drawn are those of the tree in one go.
TEST(FrameRenderer, ATreeShownInTwoStepsTakesItsColoursAfterItsLayout) {
  constexpr int kW = 263, kH = 201;
  // Files listed out of sibling order, and folders of them.
  const auto build = [](TFolderTree& tree) {
    TTreeBuilder builder(tree, UserCollator());
    TTreeBuilder::TWriter writer(builder);
    std::vector<std::string> names;
    std::vector<TListingEntry> entries;
    const auto listing = [&](std::size_t n, std::size_t folders, std::uint32_t seed) {
      names.clear();
      entries.clear();
      for (std::size_t i = 0; i < n; ++i) names.push_back("e" + std::to_string((i * 7919) % n));
      for (std::size_t i = 0; i < n; ++i)
        entries.push_back({names[i], static_cast<std::int64_t>((i * seed) % 5000 + 1), 0,
                           i < folders ? TEntryKind::Folder : TEntryKind::Leaf});
    };
    listing(3'000, 40, 31);
    const std::span<TTreeElement> top = writer.AddListing(builder.SetRoot("/r"), entries);
    for (std::size_t k = 0, made = 0; k < top.size() && made < 40; ++k) {
      if (!top[k].IsFolder()) continue;
      listing(20 + 13 * made, 0, static_cast<std::uint32_t>(made + 3));
      writer.AddListing(top[k], entries);
      ++made;
    }
    builder.CloseFolders();
  };
  struct Shown {
    TRandom random{17};
    TChart chart;
    TViewInputs inputs{kModeAngularDetail, {3, 8}, kW, kH};
    TBitmap32 back;
    std::vector<std::vector<TColor32>> frames;  // each frame drawn
    Shown(std::int64_t twoSteps, const std::function<void(TFolderTree&)>& build)
        : chart(TChartOptions{.Threads = 2,
                              .Random = &random,
                              .StepNodes = 500,
                              .ShowInTwoStepsEntries = twoSteps}) {
      auto tree = std::make_unique<TFolderTree>();
      build(*tree);
      EXPECT_TRUE(tree->ColorsPending());
      chart.Resize(TBoxSize::Plain(kW, kH));
      back.SetSize(kW, kH);
      chart.ShowTree(std::move(tree), inputs);
    }
    void Tick() {
      if (!chart.Tick(back)) return;
      std::vector<TColor32>& frame = frames.emplace_back();
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) frame.push_back(back.Pixel(x, y));
    }
  };
  Shown once(kShowInTwoStepsEntries, build), twice(1'000, build);
  for (int tick = 0; tick < 100; ++tick) {
    once.Tick();
    twice.Tick();
  }
  ASSERT_GE(once.frames.size(), 20u);
  ASSERT_GE(twice.frames.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i)
    ASSERT_TRUE(twice.frames[i] == once.frames[i]) << "frame " << i;
  ExpectSameGeometry(twice.chart.Root(), once.chart.Root());
  std::vector<TColor32> wantColours, gotColours;
  testing::ForEachNode(once.chart.Root(),
                       [&](const TTreeElement& e) { wantColours.push_back(e.Color); });
  testing::ForEachNode(twice.chart.Root(),
                       [&](const TTreeElement& e) { gotColours.push_back(e.Color); });
  EXPECT_EQ(gotColours, wantColours);
}

// By default one drawing thread per core the process may run on (up to the renderer's most),
// not per core of the machine: under an affinity of two cores, two.
TEST(RenderWorkers, OneThreadPerUsableCore) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const auto cores = static_cast<unsigned>(CPU_COUNT(&all));
  EXPECT_EQ(UsableCores(), cores);
  EXPECT_EQ(TRenderWorkers().ThreadCount(), std::min(cores, 16u));
  if (cores < 3) return;
  cpu_set_t two;  // the first two, for this thread alone
  CPU_ZERO(&two);
  for (std::size_t cpu = 0, kept = 0; kept < 2 && cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &all)) continue;
    CPU_SET(cpu, &two);
    ++kept;
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
  const unsigned usable = UsableCores();
  const unsigned threads = TRenderWorkers().ThreadCount();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable, 2u);
  EXPECT_EQ(threads, 2u);
}

TEST(RenderWorkers, EveryTaskOnceAndTheFirstErrorComesBack) {
  for (const unsigned threads : {1u, 2u, 5u}) {
    TRenderWorkers workers(threads);
    EXPECT_EQ(workers.ThreadCount(), threads);
    for (int job = 0; job < 50; ++job) {  // many short jobs: no wake-up may be lost
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(job % 7 + 1) * 13);
      std::atomic<bool> badThread{false};
      workers.Run(runs.size(), [&](std::size_t i, unsigned thread) {
        runs[i].fetch_add(1);
        if (thread >= threads) badThread = true;
      });
      for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
      ASSERT_FALSE(badThread);
    }
    // Tasks after the failing one take a millisecond once it has thrown, so the other
    // threads cannot finish all of them in the moment the error takes to be recorded.
    std::atomic<int> started{0};
    std::atomic<bool> thrown{false};
    EXPECT_THROW(workers.Run(1000,
                             [&](std::size_t i, unsigned) {
                               started.fetch_add(1);
                               if (i == 3) {
                                 thrown = true;
                                 throw std::runtime_error("task 3");
                               }
                               if (i < 3) return;
                               while (!thrown) std::this_thread::yield();
                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             }),
                 std::runtime_error);
    EXPECT_LT(started.load(), 1000) << "tasks after the error are skipped";
    std::atomic<int> after{0};
    workers.Run(10, [&](std::size_t, unsigned) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 10) << "the workers go on after an error";
    // A limit keeps the threads past it out of every job, and every task still runs once.
    workers.Limit(2);
    for (int job = 0; job < 20; ++job) {
      std::vector<std::atomic<int>> runs(64);
      std::atomic<bool> pastLimit{false};
      workers.Run(runs.size(), [&](std::size_t i, unsigned thread) {
        runs[i].fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (thread >= 2) pastLimit = true;
      });
      for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
      ASSERT_FALSE(pastLimit);
    }
    // A job for every thread takes the threads past the limit too: its tasks wait for some
    // thread past it to join.
    if (threads > 2) {
      std::atomic<bool> pastLimit{false};
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      workers.Run(
          threads * 4,
          [&](std::size_t, unsigned thread) {
            if (thread >= 2) pastLimit = true;
            while (!pastLimit && std::chrono::steady_clock::now() < deadline)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          },
          true);
      EXPECT_TRUE(pastLimit);
    }
    workers.Limit(0);
  }
}

}  // namespace
}  // namespace orrery
