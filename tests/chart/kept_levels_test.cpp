// Main-layer geometry is kept only for the levels that can be drawn (and the way to the detail
// root); every other node's sectors are made again when needed. The chart must not tell: a tree
// whose nodes all keep main geometry, as every node once did, is the reference, and both are
// driven through the same steps as the window drives them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chart/Chart.h"
#include "layout/HitTest.h"
#include "layout/Rings.h"
#include "layout/ViewModes.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

constexpr int kW = 640;
constexpr int kH = 500;

// A folder tree from a seed: fan-outs from 1 to 9, a chain some 20 levels deep, zero-size
// files and folders, one file far larger than the rest.
struct SeededTree {
  std::unique_ptr<TFolderTree> owned = std::make_unique<TFolderTree>();
  TFolderTree& tree = *owned;
  std::vector<std::string> names;

  explicit SeededTree(unsigned seed) {
    std::mt19937 rng(seed);
    names.reserve(1 << 16);
    SetRootPath(tree, "/r");
    Fill(tree.Root(), 0, rng);
    TTreeElement* e = &tree.Root().Children()[0];
    for (int i = 0; i < 20; ++i) e = &Make(*e, 1)[0];
    e->Size = 5000;
    tree.Root().Children().back().Size = 40'000'000;
    SumTotals(tree.Root());
  }

  std::span<TTreeElement> Make(TTreeElement& folder, int n) {
    std::vector<std::string_view> views;
    for (int i = 0; i < n; ++i) {
      names.push_back("n" + std::to_string(names.size()));
      views.push_back(names.back());
    }
    return MakeChildren(tree, folder, views);
  }

  void Fill(TTreeElement& folder, int depth, std::mt19937& rng) {
    const int n = std::uniform_int_distribution<int>(depth == 0 ? 4 : 1, 9)(rng);
    for (TTreeElement& c : Make(folder, n)) {
      if (depth < 6 && rng() % 3 == 0)
        Fill(c, depth + 1, rng);
      else
        c.Size = rng() % 5 == 0 ? 0 : static_cast<std::int64_t>(rng() % 100000);
    }
  }
};

// One chart as the window drives it, and the paint box's buffer.
struct Chart {
  TChart chart;
  TViewInputs inputs{kModeAngularDetail, {3, 10}, kW, kH};
  TBitmap32 back;
  TTreeElement& root;
  const TViewState& view = chart.View();

  Chart(unsigned seed, bool keepEveryLevel)
      : chart(TChartOptions{.PlainWalk = true, .KeepEveryMainLevel = keepEveryLevel}),
        root(Show(chart, seed, inputs)) {
    back.SetSize(kW, kH);
  }

  static TTreeElement& Show(TChart& chart, unsigned seed, const TViewInputs& inputs) {
    chart.Resize(TBoxSize::Plain(kW, kH));
    chart.ShowTree(std::move(SeededTree(seed).owned), inputs);
    return chart.Root();
  }

  void Tick() { chart.Tick(back); }
  void Relayout() { chart.Relayout(inputs); }
};

std::string HoverGrid(Chart& c) {
  std::string out;
  for (int y = 0; y < kH; y += 9)
    for (int x = 0; x < kW; x += 9) out += HoverText(c.chart.ElementAt(x, y)) + ";";
  return out;
}

// Every node that keeps main geometry holds the reference's: all of it within the level limit
// (what frames interpolate), where it stands beyond it (what focusing reads).
void ExpectSameMainGeometry(const Chart& kept, const Chart& ref, const std::string& step) {
  std::vector<std::pair<const TTreeElement*, const TTreeElement*>> stack{{&kept.root, &ref.root}};
  while (!stack.empty()) {
    const auto [k, r] = stack.back();
    stack.pop_back();
    if (!k->HasGeometry(kMainLayer)) {
      // Not kept: the one accessor gives the reference's sectors, here and all the way down.
      std::vector<std::pair<const TTreeElement*, const TTreeElement*>> below{{k, r}};
      while (!below.empty()) {
        const auto [kb, rb] = below.back();
        below.pop_back();
        const LayerGeom made = MainGeometry(kept.view.MainRings, *kb);
        ASSERT_EQ(made.Current, rb->Geometry(kMainLayer).Current) << step << ": " << HoverText(kb);
        ASSERT_EQ(made.To, rb->Geometry(kMainLayer).To) << step << ": " << HoverText(kb);
        for (std::size_t i = 0; i < kb->ChildCount(); ++i)
          below.push_back({&kb->Children()[i], &rb->Children()[i]});
      }
      continue;
    }
    const LayerGeom& a = k->Geometry(kMainLayer);
    const LayerGeom& b = r->Geometry(kMainLayer);
    if (k->Level() < kept.view.LayerLevels[0]) {
      ASSERT_EQ(a, b) << step << ": " << HoverText(k);
    } else {
      ASSERT_EQ(a.Current, b.Current) << step << ": " << HoverText(k);
      ASSERT_EQ(a.To, b.To) << step << ": " << HoverText(k);
    }
    for (std::size_t i = 0; i < k->ChildCount(); ++i)
      stack.push_back({&k->Children()[i], &r->Children()[i]});
  }
}

// Plays `ticks` frames on both charts, comparing every back buffer, then the hover grid, the
// main geometry and the detail root's place on the main rings.
void Play(Chart& kept, Chart& ref, int ticks, const std::string& step) {
  for (int i = 0; i < ticks; ++i) {
    kept.Tick();
    ref.Tick();
    const QImage& a = kept.back.Image();
    const QImage& b = ref.back.Image();
    ASSERT_EQ(std::memcmp(a.constBits(), b.constBits(), static_cast<std::size_t>(a.sizeInBytes())),
              0)
        << step << ", tick " << i + 1;
  }
  ASSERT_EQ(HoverGrid(kept), HoverGrid(ref)) << step;
  ExpectSameMainGeometry(kept, ref, step);
  ASSERT_EQ(kept.view.DetailRoot == nullptr, ref.view.DetailRoot == nullptr) << step;
  if (kept.view.DetailRoot != nullptr) {
    ASSERT_EQ(kept.view.DetailRoot->Geometry(kMainLayer), ref.view.DetailRoot->Geometry(kMainLayer))
        << step;
  }
}

TTreeElement& Deepest(TTreeElement& root) {
  TTreeElement* deepest = &root;
  std::vector<TTreeElement*> stack{&root};
  while (!stack.empty()) {
    TTreeElement* e = stack.back();
    stack.pop_back();
    if (e->IsFolder() && e->Level() > deepest->Level()) deepest = e;
    for (TTreeElement& c : e->Children()) stack.push_back(&c);
  }
  return *deepest;
}

TEST(KeptLevels, ChartHoverAndFocusAsWhenEveryLevelKeptGeometry) {
  for (const unsigned seed : {1u, 7u, 42u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Chart kept(seed, false), ref(seed, true);
    const auto both = [&](auto&& step) {
      step(kept);
      step(ref);
    };
    Play(kept, ref, 7, "first layout, mid-transition");

    // Deep focus, as from the directory list: far below the main rings' three levels.
    const std::string deepPath = Deepest(kept.root).Path();
    both([&](Chart& c) { c.chart.FocusFolder(deepPath, c.inputs); });
    Play(kept, ref, 5, "deep focus");

    // More main rings mid-transition: the new levels grow from where they were laid out.
    both([&](Chart& c) {
      c.inputs.SpinValue[0] = 6;
      c.Relayout();
    });
    Play(kept, ref, 4, "six main rings");
    both([&](Chart& c) {
      c.inputs.SpinValue[0] = 2;
      c.inputs.ModeIndex = kModeDetailInside;
      c.Relayout();
    });
    Play(kept, ref, 21, "two main rings, detail inside");

    // Off the line of descent: the new detail root starts from its place on the main rings.
    TTreeElement& second = kept.root.Children()[1];
    const std::string otherPath =
        second.IsFolder() ? second.Path() : kept.root.Children()[0].Path();
    both([&](Chart& c) {
      c.chart.FocusFolder(otherPath, c.inputs);
      c.chart.FocusFolder(deepPath, c.inputs);
    });
    Play(kept, ref, 3, "unrelated focus, then deep again");

    // The entry above the detail root goes, as Move to Trash does; the view shows its folder.
    both([&](Chart& c) {
      TTreeElement* gone = c.view.DetailRoot->Parent()->Parent();
      TTreeElement* folder = gone->Parent();
      ASSERT_TRUE(c.chart.Remove(*gone, c.inputs).Removed);
      ASSERT_EQ(c.view.DetailRoot, folder != &c.root ? folder : nullptr);
      ASSERT_EQ(c.view.FocusTarget, c.view.DetailRoot);
    });
    Play(kept, ref, 2, "after a removal");
    both([&](Chart& c) {
      c.inputs.SpinValue[0] = 9;
      c.Relayout();
    });
    Play(kept, ref, 21, "nine main rings");

    both([&](Chart& c) {
      while (c.view.DetailRoot != nullptr) c.chart.Up(c.inputs);
      c.inputs.ModeIndex = kModeDetailOutside;
      c.inputs.SpinValue[1] = 3;
      c.Relayout();
    });
    Play(kept, ref, 21, "back to the root");
  }
}

}  // namespace
}  // namespace orrery
