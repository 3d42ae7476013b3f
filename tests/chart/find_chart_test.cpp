// A find on the chart: what it dims, what it marks, what it leaves exactly as it was, and its
// pass stopping and starting around the chart's layouts and removals.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "chart/Chart.h"
#include "chart/FindTint.h"
#include "find/Matches.h"
#include "support/RandomTree.h"
#include "support/Watchdog.h"
#include "tree/HandBuilt.h"

namespace orrery {
namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

// root: a/ b/ c/ d/ (one inside the other) holding target.iso and other.txt; beside a/:
// e.txt and f/ holding g.txt. Every colour opaque and its own; no segment thin.
std::unique_ptr<TFolderTree> MakeTree(bool dimmed) {
  auto tree = std::make_unique<TFolderTree>();
  SetRootPath(*tree, "/t");
  TColor32 next = 0xFF2050A0;
  const auto made = [&](std::span<TTreeElement> kids) {
    for (TTreeElement& k : kids) {
      k.Color = dimmed ? DimmedColor(next) : next;
      next += 0x00231D17;
      next |= 0xFF000000;
      k.Size = 1000;
    }
    return kids;
  };
  const std::string_view top[] = {"a", "e.txt", "f"};
  auto t = made(MakeChildren(*tree, tree->Root(), top));
  const std::string_view one[] = {"b"}, two[] = {"c"}, three[] = {"d"};
  const std::string_view leaves[] = {"target.iso", "other.txt"}, g[] = {"g.txt"};
  auto b = made(MakeChildren(*tree, t[0], one));
  auto c = made(MakeChildren(*tree, b[0], two));
  auto d = made(MakeChildren(*tree, c[0], three));
  made(MakeChildren(*tree, d[0], leaves));
  made(MakeChildren(*tree, t[2], g));
  SumTotals(tree->Root());
  return tree;
}

class FindChart : public ::testing::Test {
 protected:
  explicit FindChart(std::int32_t mainRings = 3) {
    inputs_.SpinValue = {mainRings, 10};
    inputs_.BoxWidth = kWidth;
    inputs_.BoxHeight = kHeight;
  }
  // Shows `tree` in `chart` and plays every frame; the pixels at rest.
  std::vector<std::uint32_t> Settle(TChart& chart) {
    for (int i = 0; i < 100; ++i) chart.Tick(back_);
    const TPixelRows rows = back_.Rows();
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < rows.Height; ++y)
      for (int x = 0; x < rows.Width; ++x)
        pixels.push_back(
            rows.Bits[static_cast<std::size_t>(y) * rows.Stride + static_cast<std::size_t>(x)]);
    return pixels;
  }
  void Open(TChart& chart, std::unique_ptr<TFolderTree> tree) {
    chart.Resize(TBoxSize::Plain(kWidth, kHeight));
    chart.ShowTree(std::move(tree), inputs_);
  }
  std::shared_ptr<const TFilter> Filter(std::string_view text) {
    TParsedFilter parsed = ParseFilter(text, 46000);
    EXPECT_TRUE(parsed.Filter) << parsed.Error;
    return parsed.Filter;
  }
  std::uint32_t PixelAt(const TChart& chart, const TTreeElement& e, double fromOuter) {
    const Sector s = e.Geometry(kMainLayer).Current;
    const double angle = (s.StartAngle + s.EndAngle) / 2;
    const double r = s.OuterRadius - fromOuter;
    const TPoint c = chart.View().Centre[0];
    const int x = c.X + static_cast<int>(std::lround(std::cos(angle) * r));
    const int y = c.Y - static_cast<int>(std::lround(std::sin(angle) * r));
    const TPixelRows rows = back_.Rows();
    return rows.Bits[static_cast<std::size_t>(y) * rows.Stride + static_cast<std::size_t>(x)];
  }

  TViewInputs inputs_;
  TBitmap32 back_;
};

TEST_F(FindChart, NoMatchDimsEveryColourAndNoFilterGivesBackEveryPixel) {
  for (const bool plainWalk : {false, true}) {
    TChart chart(TChartOptions{.Threads = 2, .PlainWalk = plainWalk});
    Open(chart, MakeTree(false));
    const std::vector<std::uint32_t> before = Settle(chart);
    chart.Find(Filter("no-such-name"));
    chart.FinishFind();
    ASSERT_NE(chart.Matches(), nullptr);
    EXPECT_EQ(chart.Matches()->Count(), 0);
    const std::vector<std::uint32_t> dimmed = Settle(chart);

    TChart reference(TChartOptions{.Threads = 2, .PlainWalk = plainWalk});
    Open(reference, MakeTree(true));
    EXPECT_TRUE(dimmed == Settle(reference)) << "plain walk " << plainWalk;
    EXPECT_FALSE(dimmed == before);

    chart.Find(nullptr);
    EXPECT_EQ(chart.Matches(), nullptr);
    EXPECT_TRUE(Settle(chart) == before) << "plain walk " << plainWalk;
  }
}

class FindChartAllRings : public FindChart {
 protected:
  FindChartAllRings() : FindChart(10) {}
};

TEST_F(FindChartAllRings, MatchingEverythingTheRingsShowChangesNoPixel) {
  TChart chart(TChartOptions{.Threads = 2});
  Open(chart, MakeTree(false));
  const std::vector<std::uint32_t> before = Settle(chart);
  chart.Find(Filter("*"));
  chart.FinishFind();
  EXPECT_EQ(chart.Matches()->Count(), 9);
  EXPECT_TRUE(Settle(chart) == before);
}

TEST_F(FindChart, AFolderHoldingMatchesBelowTheRingLimitIsMarked) {
  TChart chart(TChartOptions{.Threads = 2});
  Open(chart, MakeTree(false));
  Settle(chart);
  const TTreeElement& a = chart.Root().Children()[0];
  const TTreeElement& c = a.Children()[0].Children()[0];  // on the third and last ring
  const TTreeElement& f = chart.Root().Children()[2];
  chart.Find(Filter("*.iso"));
  // Until the pass ends and a tick takes its result, the chart stays as it was.
  chart.FinishFind();
  EXPECT_EQ(chart.Matches()->Count(), 1);
  EXPECT_EQ(chart.Matches()->Size(), 1000);
  Settle(chart);
  const Sector s = c.Geometry(kMainLayer).Current;
  const double band = std::max(kMarkPixels, kMarkShare * (s.OuterRadius - s.InnerRadius));
  EXPECT_EQ(PixelAt(chart, c, band / 2), kMarkColor);
  EXPECT_EQ(PixelAt(chart, c, band * 2), DimmedColor(c.Color));
  EXPECT_EQ(PixelAt(chart, a, 3), DimmedColor(a.Color));  // a is drawn whole: no mark
  EXPECT_EQ(PixelAt(chart, f, 3), DimmedColor(f.Color));
  // The folder itself matching keeps its colour, and its mark.
  chart.Find(Filter("c"));
  chart.FinishFind();
  Settle(chart);
  EXPECT_EQ(PixelAt(chart, c, band * 2), c.Color);
  EXPECT_EQ(PixelAt(chart, a, 3), DimmedColor(a.Color));
}

// Layouts, focus and removals while passes run: each pass stops and starts again around them,
// and what shows at the end is what a pass over the tree as it then stands finds.
TEST_F(FindChart, PassesGiveWayToLayoutsAndRemovals) {
  auto tree = std::make_unique<TFolderTree>();
  testing::BuildRandomTree(*tree, 7, 20000);
  TChart chart(TChartOptions{.Threads = 2});
  Open(chart, std::move(tree));
  chart.Find(Filter("n1*"));
  TTreeElement* folder = nullptr;
  for (TTreeElement& c : chart.Root().Children())
    if (c.IsFolder() && c.ChildCount() > 0) folder = &c;
  ASSERT_NE(folder, nullptr);
  for (int i = 0; i < 20; ++i) {
    chart.Tick(back_);
    if (i % 3 == 0) chart.Focus(folder, inputs_);
    if (i % 3 == 1) chart.Up(inputs_);
    if (i % 3 == 2) chart.Find(Filter(i % 2 ? "n1*" : "/^n2/"));
  }
  chart.Find(Filter("*"));
  chart.FinishFind();
  ASSERT_NE(chart.Matches(), nullptr);
  EXPECT_EQ(chart.Matches()->Count(), chart.Root().Count());
  // A removal finds again at once: every count follows.
  ASSERT_TRUE(chart.Remove(*folder, inputs_).Removed);
  ASSERT_NE(chart.Matches(), nullptr);
  EXPECT_EQ(chart.Matches()->Count(), chart.Root().Count());
  EXPECT_EQ(chart.Matches()->Size(), chart.Root().Size);
  // A new tree is searched with the same filter.
  auto next = std::make_unique<TFolderTree>();
  testing::BuildRandomTree(*next, 8, 3000);
  chart.ShowTree(std::move(next), inputs_);
  EXPECT_EQ(chart.Matches(), nullptr);
  chart.FinishFind();
  ASSERT_NE(chart.Matches(), nullptr);
  EXPECT_EQ(chart.Matches()->Count(), chart.Root().Count());
  // Another size finds again in it, though the last pass had ended: the total is in that size.
  chart.ChooseSizes(TSizeKind::Disk, inputs_);
  chart.FinishFind();
  ASSERT_NE(chart.Matches(), nullptr);
  EXPECT_EQ(chart.Matches()->SizeKind(), TSizeKind::Disk);
  EXPECT_EQ(chart.Matches()->Size(), chart.Root().DiskUsage());
}

// A filter typed while the pass of the one before runs (a 100 KB set, once seconds per block
// of names) comes back without waiting for that pass: the old pass, stopped, is still owned
// when Find returns, and goes at a tick once it ended. What shows is exactly the new filter's,
// for any number of threads.
TEST_F(FindChart, ANewFilterNeverWaitsForThePassBefore) {
  std::string slow = "*[";
  while (slow.size() < 100'000) slow += static_cast<char>('0' + slow.size() % 10);
  slow += "]*";
  for (const unsigned threads : {1u, 3u}) {
    auto tree = std::make_unique<TFolderTree>();
    testing::BuildRandomTree(*tree, 11, 100'000);
    TChart chart(TChartOptions{.Threads = threads});
    Open(chart, std::move(tree));
    std::shared_ptr<const TFilter> first = Filter(slow);
    const std::weak_ptr<const TFilter> before = first;
    testing::WithinOrFail(std::chrono::seconds(30), "a new filter during a pass", [&] {
      chart.Find(std::move(first));
      chart.Find(Filter("n1*"));
      EXPECT_FALSE(before.expired()) << "the pass before was waited for";
      while (!before.expired()) {
        chart.Tick(back_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    chart.FinishFind();
    ASSERT_NE(chart.Matches(), nullptr);
    const auto expected = FindMatches(std::make_shared<const TNodeIndex>(chart.Root()),
                                      *Filter("n1*"), TSizeKind::Apparent, 1);
    EXPECT_EQ(chart.Matches()->Count(), expected->Count());
    EXPECT_EQ(chart.Matches()->Size(), expected->Size());
    EXPECT_EQ(chart.Matches()->LargestFirst(), expected->LargestFirst());
  }
}

}  // namespace
}  // namespace orrery
