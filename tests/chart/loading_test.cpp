// TLoading below any window: the growth's pace on a clock of the test's own, Stop, and the
// closing pass of a grown tree taken a step per Step.
#include "chart/Loading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/TempFolder.h"
#include "support/Trees.h"

namespace orrery {
namespace {

using namespace std::chrono_literals;
using TTime = TLoading::TTime;

constexpr TViewInputs kInputs{.ModeIndex = kModeAngularDetail, .BoxWidth = 320, .BoxHeight = 260};

// Ten folders of three one-byte files: 40 entries, 30 bytes.
void MakeFolders(const testing::TempFolder& tmp) {
  for (int f = 0; f < 10; ++f)
    for (int i = 0; i < 3; ++i) tmp.File("f" + std::to_string(f) + "/" + std::to_string(i), "x");
}

// A clock that stands still unless the test moves it: the growth's own cost is then nothing,
// and its pace is the interval alone.
struct TFakeClock {
  TTime now = TTime{} + 1h;
  TTime operator()() const { return now; }
};

// Steps at `now` until `done` holds (the read's threads move on meanwhile); false if it never did.
template <typename Done>
bool StepUntil(TLoading& loading, TTime now, Done done) {
  for (int i = 0; i < 20000 && !done(); ++i) {
    loading.Step(now, kInputs);
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

class LiveChartLoading : public ::testing::Test {
 protected:
  LiveChartLoading() {
    MakeFolders(tmp);
    chart.Resize(TBoxSize::Plain(kInputs.BoxWidth, kInputs.BoxHeight));
  }
  ~LiveChartLoading() override { allowed = 1000; }  // no scan thread stays held

  // One thread, held before every folder beyond the first `allowed`.
  TScanOptions Held() {
    TScanOptions options;
    options.Threads = 1;
    options.BeforeFolder = [this] {
      ++seen;
      while (seen > allowed) std::this_thread::sleep_for(1ms);
    };
    return options;
  }

  testing::TempFolder tmp;
  TFakeClock clock;
  TChart chart;
  TLoading loading{chart, [this] { return clock(); }};
  std::atomic<int> seen{0}, allowed{0};
};

TEST_F(LiveChartLoading, TheChartGrowsAtItsPaceAndTheProgressLinesFollowTheirs) {
  allowed = 3;  // the root and two folders
  loading.ScanLive(tmp.path(), Held(), kInputs);
  // A growth's interval apart until one takes in entries (the first may take in no more than
  // the root's own blocks): t0 is that growth's time, and the progress lines' too.
  TTime t0 = clock.now;
  for (int i = 0; i < 20000 && chart.Root().Count() == 0; ++i) {
    t0 += 250ms;
    loading.Step(t0, kInputs);
    std::this_thread::sleep_for(1ms);
  }
  const std::int64_t first = chart.Root().Count();
  ASSERT_GT(first, 0);
  EXPECT_TRUE(loading.ChartShown());
  allowed = 6;
  while (seen < 7) std::this_thread::sleep_for(1ms);  // three more folders listed
  std::this_thread::sleep_for(20ms);

  TLoading::TStep step = loading.Step(t0 + 100ms, kInputs);
  EXPECT_EQ(chart.Root().Count(), first) << "a growth waits for its interval";
  EXPECT_TRUE(step.Progress);
  EXPECT_TRUE(step.More);
  EXPECT_EQ(step.Next, t0 + 200ms);
  step = loading.Step(t0 + 150ms, kInputs);
  EXPECT_FALSE(step.Progress);
  EXPECT_EQ(step.Next, t0 + 200ms);
  EXPECT_EQ(chart.Root().Count(), first);
  loading.Step(t0 + 250ms, kInputs);
  EXPECT_GT(chart.Root().Count(), first);
  EXPECT_TRUE(loading.ProgressLine().starts_with("Scanning... Size: ")) << loading.ProgressLine();
  EXPECT_TRUE(loading.Reading());
}

TEST_F(LiveChartLoading, StopShowsThePartialTreeKeptOnTheChart) {
  allowed = 3;
  loading.ScanLive(tmp.path(), Held(), kInputs);
  ASSERT_TRUE(StepUntil(loading, clock.now, [&] { return loading.ChartShown(); }));
  loading.Stop();
  allowed = 1000;
  std::optional<TLoading::TLoaded> loaded;
  for (int i = 0; i < 20000 && !loaded; ++i) {
    loaded = loading.Step(clock.now, kInputs).Loaded;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->Kept);
  EXPECT_TRUE(loaded->Result.Stopped);
  EXPECT_TRUE(loaded->Totals.ends_with(", scan stopped")) << loaded->Totals;
  EXPECT_FALSE(loading.Reading());
  EXPECT_FALSE(chart.Growing());
  EXPECT_LT(chart.Root().Count(), 40);
  testing::ExpectTotalsAreSums(chart.Root());
}

// The status bar's freed size of the growing tree: disk usage is known once the closing pass
// totals it, before the tree is shown whole; the size is worked out again then, not kept.
TEST_F(LiveChartLoading, AFreedSizeFollowsTheClosingPass) {
  allowed = 3;
  std::atomic<bool> done{false};
  loading.ScanLive(tmp.path(), Held(), kInputs, [&] { done = true; });
  TTime now = clock.now;
  for (int i = 0; i < 20000 && chart.Root().Count() == 0; ++i) {
    now += 250ms;
    loading.Step(now, kInputs);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GT(chart.Root().Count(), 0);
  const std::optional<std::int64_t> before = loading.FreedOf(chart.Root());
  ASSERT_TRUE(before.has_value());  // a few entries: at once
  EXPECT_EQ(*before, FreedIfDeleted(chart.Root()));
  allowed = 1000;
  while (!done) std::this_thread::sleep_for(1ms);
  for (int i = 0; i < 1000 && FreedIfDeleted(chart.Root()) <= *before; ++i)
    loading.Step(now, kInputs);
  ASSERT_GT(FreedIfDeleted(chart.Root()), *before);
  ASSERT_TRUE(chart.Growing()) << "the closing pass and the showing take steps of their own";
  EXPECT_EQ(loading.FreedOf(chart.Root()), FreedIfDeleted(chart.Root()));
}

TEST_F(LiveChartLoading, CancelTakesTheGrowingTreeOffTheChart) {
  allowed = 3;
  loading.ScanLive(tmp.path(), Held(), kInputs);
  ASSERT_TRUE(StepUntil(loading, clock.now, [&] { return loading.ChartShown(); }));
  allowed = 1000;
  loading.Cancel();
  EXPECT_FALSE(loading.Reading());
  EXPECT_FALSE(chart.Growing());
  EXPECT_EQ(chart.Root().Count(), 0);
  EXPECT_FALSE(loading.Step(clock.now, kInputs).More);
}

TEST(LiveChartLoadingSteps, TheGrownTreesClosingPassTakesAStepPerStep) {
  testing::TempFolder tmp;
  MakeFolders(tmp);
  TChart chart(TChartOptions{.StepNodes = 4});
  chart.Resize(TBoxSize::Plain(kInputs.BoxWidth, kInputs.BoxHeight));
  TLoading loading(chart);
  std::atomic<bool> done{false};
  TScanOptions options;
  options.Threads = 2;
  loading.ScanLive(tmp.path(), options, kInputs, [&] { done = true; });
  while (!done) std::this_thread::sleep_for(1ms);
  // Nothing was taken in before the scan's end: the closing pass links and totals it all.
  const TTime now = TLoading::TClock::now();
  int closing = 0, loadedAt = -1;
  for (int i = 0; i < 1000 && loadedAt < 0; ++i) {
    const bool wasClosing = loading.Closing();
    const TLoading::TStep step = loading.Step(now, kInputs);
    EXPECT_TRUE(step.More);
    EXPECT_EQ(step.Next, now);
    if (wasClosing) ++closing;
    if (step.Loaded) {
      loadedAt = i;
      EXPECT_FALSE(wasClosing) << "the tree is shown in a step of its own";
      EXPECT_TRUE(step.Loaded->Kept);
      EXPECT_EQ(step.Loaded->Totals, "Size: 30 Elements: 40");
    }
  }
  EXPECT_GE(closing, 5);  // 41 nodes linked and totalled 4 at a time
  ASSERT_GE(loadedAt, 0);
  EXPECT_EQ(chart.Root().Count(), 40);
  testing::ExpectTotalsAreSums(chart.Root());
  // Then the chart's own steps, until nothing is left.
  int left = 0;
  while (loading.Step(now, kInputs).More && left < 1000) ++left;
  EXPECT_LT(left, 1000);
}

}  // namespace
}  // namespace orrery
