// The Change scheme and the rescan's rings: colours by each element's change since a
// baseline, and a rescan whose rings start where the baseline's were drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "chart/Chart.h"
#include "chart/Colors.h"
#include "compare/Compare.h"
#include "support/RandomTree.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

constexpr std::int32_t kW = 400, kH = 300;

std::unique_ptr<TFolderTree> RandomTree(std::uint32_t seed) {
  auto tree = std::make_unique<TFolderTree>();
  testing::BuildRandomTree(*tree, seed, 3000);
  return tree;
}

std::size_t DifferingPixels(const TBitmap32& a, const TBitmap32& b) {
  std::size_t pixels = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) pixels += a.Pixel(x, y) != b.Pixel(x, y);
  return pixels;
}

// One chart that takes its work a few nodes a step and one that takes it at once, each with
// its back buffer, both showing the same random tree after 25 frames.
struct TStepsAndOnce {
  explicit TStepsAndOnce(const TViewInputs& inputs) {
    for (auto [chart, back] : {std::pair{&Steps, &StepsBack}, std::pair{&Once, &OnceBack}}) {
      chart->Resize(TBoxSize::Plain(kW, kH));
      back->SetSize(kW, kH);
      chart->ShowTree(RandomTree(5), inputs);
      for (int i = 0; i < 25; ++i) chart->Tick(*back);
    }
  }
  TRandom StepsRandom{3}, OnceRandom{3};
  TChart Steps{TChartOptions{.PlainWalk = true, .Random = &StepsRandom, .StepNodes = 5}};
  TChart Once{TChartOptions{.PlainWalk = true, .Random = &OnceRandom}};
  TBitmap32 StepsBack, OnceBack;
};

// Root "/t" with files of the given names and sizes (apparent), totals summed.
std::unique_ptr<TFolderTree> Files(std::vector<std::pair<std::string_view, std::int64_t>> files) {
  auto tree = std::make_unique<TFolderTree>();
  SetRootPath(*tree, "/t");
  std::vector<std::string_view> names;
  for (const auto& f : files) names.push_back(f.first);
  std::span<TTreeElement> made = MakeChildren(*tree, tree->Root(), names);
  for (std::size_t i = 0; i < files.size(); ++i) {
    made[i].Size = files[i].second;
    made[i].Color = 0xFF000000u | static_cast<TColor32>(0x304050u * (i + 1));
  }
  SumTotals(tree->Root());
  return tree;
}

const TTreeElement& Child(const TTreeElement& root, std::string_view name) {
  for (const TTreeElement& c : root.Children())
    if (c.Name() == name) return c;
  throw std::out_of_range(std::string(name));
}

TEST(ChangeColors, EachStatusHasItsOwnKindOfColour) {
  using enum TChangeStatus;
  const auto hsl = [](TColor32 c) { return RgbToHsl(c); };
  // Grown: warm (red to orange), and stronger the more it grew relative to its old size.
  const THsl little = hsl(ChangeColor(Grown, 100, 110, false));
  const THsl much = hsl(ChangeColor(Grown, 100, 1000, false));
  for (const THsl& g : {little, much}) EXPECT_TRUE(g.H <= 0.11f || g.H >= 0.97f) << g.H;
  EXPECT_GT(much.S, little.S);
  EXPECT_LT(much.H, little.H);
  EXPECT_EQ(ChangeColor(Grown, 0, 5, false), ChangeColor(Grown, 100, 1000, false));
  EXPECT_EQ(ChangeColor(Grown, 100, 5000, false), ChangeColor(Grown, 100, 1000, false));
  // Shrunk: cool (blue), stronger the more it lost.
  const THsl lost = hsl(ChangeColor(Shrunk, 100, 10, false));
  const THsl bit = hsl(ChangeColor(Shrunk, 100, 90, false));
  for (const THsl& s : {lost, bit}) EXPECT_NEAR(s.H, 0.6f, 0.02f);
  EXPECT_GT(lost.S, bit.S);
  // New: bright green; unchanged: grey; gone: a darker grey.
  const TColor32 fresh = ChangeColor(New, 0, 10, false);
  EXPECT_NEAR(hsl(fresh).H, 0.36f, 0.02f);
  EXPECT_GE(hsl(fresh).S, 0.99f);
  EXPECT_EQ(ChangeColor(Same, 7, 7, false), 0xFF808080u);
  EXPECT_EQ(ChangeColor(Gone, 7, 0, false), 0xFF404040u);
  // Even positions are darker, as in the other schemes; every colour is opaque.
  for (const TChangeStatus s : {Same, Grown, Shrunk, New, Gone}) {
    const TColor32 odd = ChangeColor(s, 100, 150, false), even = ChangeColor(s, 100, 150, true);
    EXPECT_EQ(odd >> 24, 0xFFu);
    EXPECT_NEAR(hsl(even).L, hsl(odd).L * 2 / 3, 0.01f) << ChangeStatusName(s);
  }
  // The legend shows the colours the segments get.
  EXPECT_EQ(ChangeLegendRows()[3].Swatch, fresh);
  EXPECT_EQ(ChangeLegendRows()[4].Swatch, ChangeColor(Same, 1, 1, false));
}

// Growth reaches full red at ten times the old size and no earlier: between 1x and 10x the
// strength follows the logarithm of the ratio (twice the size is a third of the way).
TEST(ChangeColors, GrowthIsFullRedAtTenTimesTheOldSize) {
  using enum TChangeStatus;
  const THsl full = RgbToHsl(ChangeColor(Grown, 100, 1000, false));
  EXPECT_NEAR(full.H, 0.0f, 0.01f);
  EXPECT_NEAR(full.S, 1.0f, 0.01f);
  const struct {
    std::int64_t newSize;
    float saturation;  // 0.45 + 0.55 * log10(newSize / 100)
  } rows[] = {{101, 0.4524f}, {200, 0.6156f}, {500, 0.8344f}, {900, 0.9748f}};
  float last = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.newSize);
    const TColor32 c = ChangeColor(Grown, 100, row.newSize, false);
    EXPECT_NE(c, ChangeColor(Grown, 100, 1000, false));
    EXPECT_NEAR(RgbToHsl(c).S, row.saturation, 0.01f);
    EXPECT_GT(RgbToHsl(c).S, last);
    last = RgbToHsl(c).S;
  }
}

struct ChangeChart : ::testing::Test {
  TChart chart{TChartOptions{.PlainWalk = true}};
  TViewInputs inputs{kModeAngularDetail, {3, 10}, kW, kH};
  TBitmap32 back;
  ChangeChart() {
    chart.Resize(TBoxSize::Plain(kW, kH));
    back.SetSize(kW, kH);
  }
  void PlayToRest() {
    for (int i = 0; i < 25; ++i) chart.Tick(back);
  }
};

TEST_F(ChangeChart, ChangeSchemeColoursEveryStatusAndNeedsABaseline) {
  chart.ShowTree(Files({{"a", 10}, {"b", 10}, {"c", 10}}), inputs);
  EXPECT_FALSE(chart.Recolor(kColorChange, 0));
  EXPECT_EQ(chart.View().ColorMode, kColorRandom);  // unavailable: nothing changed
  const TColor32 before = Child(chart.Root(), "a").Color;
  EXPECT_EQ(Child(chart.Root(), "a").Color, before);

  chart.SetBaseline(Files({{"a", 10}, {"b", 40}, {"c", 1}, {"gone", 5}}), 0);
  chart.Recolor(kColorChange, 0);
  EXPECT_EQ(chart.View().ColorMode, kColorChange);
  // In listing order a, b, c (positions 1, 2, 3); "gone" is no segment.
  EXPECT_EQ(Child(chart.Root(), "a").Color, ChangeColor(TChangeStatus::Same, 10, 10, false));
  EXPECT_EQ(Child(chart.Root(), "b").Color, ChangeColor(TChangeStatus::Shrunk, 40, 10, true));
  EXPECT_EQ(Child(chart.Root(), "c").Color, ChangeColor(TChangeStatus::Grown, 1, 10, false));
  ASSERT_NE(chart.Comparison(), nullptr);
  EXPECT_EQ(chart.Comparison()->Of(chart.Root()).GoneEntries, 1);

  // The next tree is coloured by its change too, against the same baseline.
  chart.ShowTree(Files({{"a", 10}, {"new", 3}}), inputs);
  EXPECT_EQ(Child(chart.Root(), "new").Color, ChangeColor(TChangeStatus::New, 0, 3, true));
}

TEST_F(ChangeChart, ARescanMovesTheRingsFromWhereTheBaselineDrewThem) {
  chart.ShowTree(Files({{"a", 10}, {"b", 30}, {"c", 20}, {"vanish", 40}}), inputs);
  PlayToRest();
  std::vector<Sector> drawn;
  for (const TTreeElement& c : chart.Root().Children())
    drawn.push_back(c.Geometry(kMainLayer).Current);
  const Sector vanished = Child(chart.Root(), "vanish").Geometry(kMainLayer).Current;
  const TColor32 vanishedColor = Child(chart.Root(), "vanish").Color;
  const TPoint centre = chart.View().Centre[kMainLayer];
  // A point well inside the vanished segment, as drawn before the rescan.
  const auto inside = [&] {
    const double a = (vanished.StartAngle + vanished.EndAngle) / 2;
    const double r = (vanished.InnerRadius + vanished.OuterRadius) / 2;
    return std::pair{centre.X + static_cast<int>(std::lround(std::cos(a) * r)),
                     centre.Y - static_cast<int>(std::lround(std::sin(a) * r))};
  }();
  ASSERT_EQ(back.Pixel(inside.first, inside.second), vanishedColor);
  ASSERT_NE(vanishedColor, 0u);

  chart.KeepTreeAsBaseline(0);
  chart.ShowTree(Files({{"a", 10}, {"b", 10}, {"c", 20}, {"d", 5}}), inputs);
  ASSERT_NE(chart.Comparison(), nullptr);
  const TTreeElement& root = chart.Root();
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(root.Children()[i].Geometry(kMainLayer).From, drawn[i]) << i;
  const LayerGeom& fresh = Child(root, "d").Geometry(kMainLayer);
  EXPECT_EQ(fresh.From.StartAngle, fresh.To.StartAngle);
  EXPECT_EQ(fresh.From.EndAngle, fresh.To.StartAngle);  // grows in from no sweep
  EXPECT_GT(fresh.To.EndAngle, fresh.To.StartAngle);
  // The first frame draws the old places, the vanished segment too; the last the new, and
  // the vanished segment has shrunk away.
  chart.Tick(back);
  EXPECT_NEAR(Child(root, "b").Geometry(kMainLayer).Current.EndAngle, drawn[1].EndAngle, 0.2);
  EXPECT_EQ(back.Pixel(inside.first, inside.second), vanishedColor);
  PlayToRest();
  EXPECT_NE(back.Pixel(inside.first, inside.second), vanishedColor);
  const LayerGeom& b = Child(root, "b").Geometry(kMainLayer);
  EXPECT_NEAR(b.Current.StartAngle, b.To.StartAngle, 1e-3);
  EXPECT_NEAR(b.Current.EndAngle, b.To.EndAngle, 1e-3);
}

// A baseline that gives way to another (a second "Compare with…", a rescan) is freed off the
// thread that replaced it, which a baseline of millions of entries would hold for tens of
// milliseconds; the chart compares with the new one at once.
TEST(ChangeChartBaselines, AReplacedBaselineIsFreedOffTheCallersThread) {
  TViewInputs inputs{kModeAngularDetail, {3, 10}, kW, kH};
  struct TFreed {
    std::thread::id Thread;
    bool Freed = false;
  };
  TFreed byFile, byRescan;
  const auto watched = [](std::unique_ptr<TFolderTree> tree, TFreed& freed) {
    return std::shared_ptr<const TFolderTree>(tree.release(), [&freed](const TFolderTree* t) {
      freed = {std::this_thread::get_id(), true};
      std::default_delete<const TFolderTree>()(t);
    });
  };
  {
    TChart chart{TChartOptions{.PlainWalk = true}};
    chart.ShowTree(Files({{"a", 10}, {"b", 10}}), inputs);
    chart.SetBaseline(watched(Files({{"a", 10}}), byFile), 0);
    chart.SetBaseline(watched(Files({{"a", 5}, {"b", 10}}), byRescan), 0);
    ASSERT_NE(chart.Comparison(), nullptr);
    EXPECT_EQ(chart.Comparison()->Of(Child(chart.Root(), "a")).Status, TChangeStatus::Grown);
    chart.KeepTreeAsBaseline(0);  // the tree on show takes the second one's place
    chart.ShowTree(Files({{"a", 10}}), inputs);
    EXPECT_EQ(chart.Comparison()->Of(chart.Root()).GoneEntries, 1);
  }  // the chart waits for what it handed over
  for (const TFreed* freed : {&byFile, &byRescan}) {
    EXPECT_TRUE(freed->Freed);
    EXPECT_NE(freed->Thread, std::this_thread::get_id());
  }
}

// Made a few nodes at a time, the comparison and its Change colours end as those made at once,
// whatever the user does while they are made: the comparison's answers, every colour and every
// pixel. Meanwhile the chart shows no comparison and draws no frame.
TEST(ChangeChartSteps, WhatComesWhileComparingEndsAsWithTheComparisonAtOnce) {
  const TViewInputs inputs{kModeAngularDetail, {3, 10}, kW, kH};
  const std::shared_ptr<const TFolderTree> baseline = RandomTree(6), other = RandomTree(7);
  const struct {
    const char* Name;
    void (*Apply)(TChart&, const TViewInputs&, const std::shared_ptr<const TFolderTree>&);
  } ops[] = {
      {"nothing", [](TChart&, const TViewInputs&, const std::shared_ptr<const TFolderTree>&) {}},
      {"random colours",
       [](TChart& c, const TViewInputs&, const std::shared_ptr<const TFolderTree>&) {
         c.Recolor(kColorRandom, 0);
       }},
      {"disk usage",
       [](TChart& c, const TViewInputs& in, const std::shared_ptr<const TFolderTree>&) {
         c.ChooseSizes(TSizeKind::Disk, in);
       }},
      {"a removal",
       [](TChart& c, const TViewInputs& in, const std::shared_ptr<const TFolderTree>&) {
         EXPECT_TRUE(c.Remove(c.Root().Children()[1], in).Removed);
       }},
      {"another baseline",
       [](TChart& c, const TViewInputs&, const std::shared_ptr<const TFolderTree>& o) {
         c.SetBaseline(o, 0);
       }},
      {"a focus",
       [](TChart& c, const TViewInputs& in, const std::shared_ptr<const TFolderTree>&) {
         c.Focus(&c.Root().Children()[0], in);
       }},
      {"a rescan",
       [](TChart& c, const TViewInputs& in, const std::shared_ptr<const TFolderTree>&) {
         c.KeepTreeAsBaseline(0);
         c.ShowTree(RandomTree(8), in);
       }},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.Name);
    TStepsAndOnce charts(inputs);
    TChart &steps = charts.Steps, &once = charts.Once;
    TBitmap32 &stepsBack = charts.StepsBack, &onceBack = charts.OnceBack;
    for (TChart* chart : {&steps, &once}) {
      // As "Compare with…" does: the baseline, then the Change colours.
      chart->SetBaseline(baseline, 0);
      chart->Recolor(kColorChange, 0);
    }
    EXPECT_EQ(steps.Comparison(), nullptr);
    EXPECT_TRUE(steps.Comparing());
    EXPECT_FALSE(steps.Tick(stepsBack));  // the frame waits for the Change colours
    EXPECT_TRUE(steps.Continue());
    EXPECT_FALSE(once.Comparing());
    for (auto [chart, back] : {std::pair{&steps, &stepsBack}, std::pair{&once, &onceBack}}) {
      op.Apply(*chart, inputs, other);
      while (chart->Continue()) {
      }
      EXPECT_FALSE(chart->Comparing());
      for (int i = 0; i < 25; ++i) chart->Tick(*back);
    }
    ASSERT_NE(steps.Comparison(), nullptr);
    ASSERT_NE(once.Comparison(), nullptr);
    EXPECT_EQ(steps.View().ColorMode, once.View().ColorMode);
    EXPECT_EQ(steps.View().Sizes, once.View().Sizes);
    const TComparison fresh(steps.Root(), steps.Baseline()->Root(), steps.View().Sizes);
    std::vector<std::pair<const TTreeElement*, const TTreeElement*>> stack{
        {&steps.Root(), &once.Root()}};
    std::size_t differ = 0;
    while (!stack.empty()) {
      const auto [s, o] = stack.back();
      stack.pop_back();
      const TChange shown = steps.Comparison()->Of(*s), want = fresh.Of(*s);
      const TChange onceShown = once.Comparison()->Of(*o);
      differ += shown.Status != want.Status || shown.OldSize != want.OldSize ||
                shown.NewSize != want.NewSize || shown.GoneEntries != want.GoneEntries ||
                onceShown.Status != want.Status || s->Color != o->Color ||
                s->ChildCount() != o->ChildCount();
      for (std::size_t i = 0; i < std::min(s->ChildCount(), o->ChildCount()); ++i)
        stack.push_back({&s->Children()[i], &o->Children()[i]});
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(DifferingPixels(stepsBack, onceBack), 0u);
  }
}

// A rescan compared in steps: its rings start from the baseline's places once the comparison
// is whole, or first thing when the user moves them or recolours meanwhile; every frame from
// there on is the frame of the rescan compared at once.
TEST(ChangeChartSteps, ARescansRingsStartFromTheBaselineOnceCompared) {
  const TViewInputs inputs{kModeAngularDetail, {3, 10}, kW, kH};
  const struct {
    const char* Name;
    void (*Apply)(TChart&, const TViewInputs&);
  } ops[] = {
      {"nothing", [](TChart&, const TViewInputs&) {}},
      {"a focus", [](TChart& c, const TViewInputs& in) { c.Focus(&c.Root().Children()[0], in); }},
      {"the Change colours", [](TChart& c, const TViewInputs&) { c.Recolor(kColorChange, 0); }},
      {"disk usage", [](TChart& c, const TViewInputs& in) { c.ChooseSizes(TSizeKind::Disk, in); }},
      {"a removal",
       [](TChart& c, const TViewInputs& in) {
         EXPECT_TRUE(c.Remove(c.Root().Children()[1], in).Removed);
       }},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.Name);
    TStepsAndOnce charts(inputs);
    TChart &steps = charts.Steps, &once = charts.Once;
    TBitmap32 &stepsBack = charts.StepsBack, &onceBack = charts.OnceBack;
    for (TChart* chart : {&steps, &once}) {
      chart->KeepTreeAsBaseline(0);
      chart->ShowTree(RandomTree(8), inputs);
    }
    EXPECT_TRUE(steps.Comparing());
    EXPECT_FALSE(steps.Tick(stepsBack));  // no frame before the rings know where they start
    EXPECT_TRUE(steps.Continue());
    for (TChart* chart : {&steps, &once}) {
      op.Apply(*chart, inputs);
      while (chart->Continue()) {
      }
    }
    for (int frame = 0; frame < 25; ++frame) {
      EXPECT_EQ(steps.Tick(stepsBack), once.Tick(onceBack));
      EXPECT_EQ(DifferingPixels(stepsBack, onceBack), 0u) << "frame " << frame;
    }
  }
}

}  // namespace
}  // namespace orrery
