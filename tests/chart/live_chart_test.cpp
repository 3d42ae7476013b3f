// A chart that grows while its tree is scanned: after the scan its last frame is the chart of a
// tree shown only once scanned, pixel for pixel, whatever was done meanwhile; a stop leaves a
// consistent partial tree; a focus made while it grows stays; and the chart may grow every few
// milliseconds beside the scan's threads (ThreadSanitizer runs these too).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chart/Chart.h"
#include "chart/Colors.h"
#include "compare/Compare.h"
#include "find/Filter.h"
#include "find/Matches.h"
#include "layout/ViewModes.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "tree/BackgroundScan.h"

namespace orrery {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// Folders of files of several kinds and sizes, some with subfolders: 12 folders below the root.
void MakeTree(const TempFolder& tmp) {
  const char* kinds[] = {".txt", ".jpg", ".c", ".avi", ""};
  for (int i = 0; i < 12; ++i) {
    const std::string folder = "d" + std::to_string(i);
    for (int j = 0; j <= i; ++j)
      tmp.File(folder + "/file" + std::to_string(j) + kinds[(i + j) % 5],
               std::string(static_cast<std::size_t>((i * 37 + j * 101) % 3000 + 1), 'x'));
    for (int k = 0; k < i % 4; ++k)
      for (int j = 0; j < 3; ++j)
        tmp.File(folder + "/s" + std::to_string(k) + "/g" + std::to_string(j) + kinds[j],
                 std::string(static_cast<std::size_t>(500 * (k + 1) + j), 'y'));
  }
  // A second link to a file: the closing pass then has its linked inodes to count first.
  ASSERT_EQ(::link((tmp / "d3/file0.avi").c_str(), (tmp / "d9/again.avi").c_str()), 0);
}

// Holds a scan before every folder after the first `free` ones, until the test lets it on.
class TStepper {
 public:
  explicit TStepper(int free = 0) : free_(free) {}
  ~TStepper() { Release(); }
  std::function<void()> Hook() {
    return [this] {
      std::unique_lock lock(lock_);
      if (++folders_ <= free_ || released_) return;
      waiting_ = true;
      wake_.notify_all();
      wake_.wait(lock, [this] { return !waiting_ || released_; });
    };
  }
  // True when the scan stands before a folder; false once `scan` ended.
  bool Wait(const TBackgroundScan& scan) {
    std::unique_lock lock(lock_);
    while (!waiting_) {
      if (scan.Done()) return false;
      wake_.wait_for(lock, 5ms);
    }
    return true;
  }
  void Go() {
    const std::lock_guard lock(lock_);
    waiting_ = false;
    wake_.notify_all();
  }
  // Every folder from now on goes by.
  void Release() {
    const std::lock_guard lock(lock_);
    released_ = true;
    wake_.notify_all();
  }
  int Folders() {
    const std::lock_guard lock(lock_);
    return folders_;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  int free_;
  int folders_ = 0;
  bool waiting_ = false;
  bool released_ = false;
};

TScanOptions Options(unsigned threads, std::function<void()> beforeFolder = {}) {
  TScanOptions options;
  options.Threads = threads;
  options.BeforeFolder = std::move(beforeFolder);
  return options;
}

constexpr TViewInputs kInputs{.ModeIndex = kModeAngularDetail, .BoxWidth = 320, .BoxHeight = 260};
constexpr double kNow = 46000;  // a fixed "now" for the Age colours

void PlayToRest(TChart& chart, TBitmap32& back) {
  for (int i = 0;
       i < 200 && !(chart.View().Transition[0].Idle() && chart.View().Transition[1].Idle()); ++i)
    chart.Tick(back);
}

// The folder below the root named `name`, or null.
TTreeElement* ChildNamed(TTreeElement& folder, std::string_view name) {
  for (TTreeElement& c : folder.Children())
    if (c.Name() == name) return &c;
  return nullptr;
}

void ExpectSamePixels(TBitmap32& a, TBitmap32& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) ASSERT_EQ(a.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
}

// What the user does to a growing chart, and does to today's chart after its scan.
struct TSession {
  const char* Name;
  std::int32_t Mode;
  std::int32_t Scheme;  // chosen during the growth (and after today's scan); -1 none
  const char* Focus;    // a folder below the root focused during the growth; null none
  TSizeKind Sizes;      // chosen during the growth
};

// A failing session names itself rather than printing its bytes.
void PrintTo(const TSession& session, std::ostream* os) {
  *os << session.Name;
}

class LiveChart : public ::testing::TestWithParam<TSession> {};

TEST_P(LiveChart, AfterTheScanItsLastFrameIsTheChartOfTheScannedTree) {
  const TSession& session = GetParam();
  TempFolder tmp;
  MakeTree(tmp);
  const TViewInputs inputs{
      .ModeIndex = session.Mode, .BoxWidth = kInputs.BoxWidth, .BoxHeight = kInputs.BoxHeight};

  // Today's chart: the tree on show once scanned, then the user's choices.
  TRandom todayRandom(5);
  TChart today(TChartOptions{.Random = &todayRandom});
  TBitmap32 todayBack;
  today.Resize(TBoxSize::Plain(inputs.BoxWidth, inputs.BoxHeight));
  // A Size chosen during the growth applies at its end, as one chosen before "Open" does.
  today.ChooseSizes(session.Sizes, inputs);
  {
    TBackgroundScan scan(tmp.path(), Options(1));
    while (!scan.Done()) std::this_thread::sleep_for(1ms);
    today.ShowTree(scan.TakeTree(), inputs);
  }
  // Random chosen while the tree grows gives the colours a scan gives, as today's tree has.
  if (session.Scheme > kColorRandom) today.Recolor(session.Scheme, kNow);
  if (session.Focus != nullptr) today.Focus(ChildNamed(today.Root(), session.Focus), inputs);
  PlayToRest(today, todayBack);

  // The chart that grows: a step every folder, the choices made while it grows.
  TRandom liveRandom(5);
  // A few nodes a step, so that the colours at the end take many.
  TChart live(TChartOptions{.Random = &liveRandom, .StepNodes = 7});
  TBitmap32 liveBack;
  live.Resize(TBoxSize::Plain(inputs.BoxWidth, inputs.BoxHeight));
  TStepper stepper(1);
  const std::unique_ptr<TBackgroundScan> scan =
      TBackgroundScan::Live(tmp.path(), Options(1, stepper.Hook()));
  live.ShowLive(scan->LiveTree(), inputs);
  int grown = 0;
  TTreeElement* focused = nullptr;
  bool chosen = false;
  while (stepper.Wait(*scan)) {
    if (live.Grow(inputs)) ++grown;
    testing::ExpectTotalsAreSums(live.Root());
    for (int i = 0; i < 3; ++i) live.Tick(liveBack);
    if (grown == 2 && !chosen) {
      chosen = true;
      if (session.Scheme >= 0) live.Recolor(session.Scheme, kNow);
      live.ChooseSizes(session.Sizes, inputs);
    }
    if (session.Focus != nullptr && focused == nullptr) {
      focused = ChildNamed(live.Root(), session.Focus);
      if (focused != nullptr) live.Focus(focused, inputs);
    }
    stepper.Go();
  }
  EXPECT_GT(grown, 5);  // it grew while the scan ran
  EXPECT_TRUE(live.Growing());
  // The closing pass a few nodes a step, with frames between, as the window takes it.
  int steps = 0;
  for (; !scan->Closed() && steps < 1000; ++steps) {
    scan->Close(7);
    live.Tick(liveBack);
  }
  EXPECT_GT(steps, 20);  // where the linked inodes count, then the totals, in many steps
  EXPECT_TRUE(scan->Closed());
  EXPECT_TRUE(live.EndGrowth(scan->TakeTree(), inputs));  // the same tree, kept
  EXPECT_FALSE(live.Growing());
  // Then the scan's colours, a step at a time (each tick takes one), and no frame until they
  // are all there.
  int ticks = 0;
  while (!live.Tick(liveBack) && ticks < 1000) ++ticks;
  EXPECT_GT(ticks, 5);
  EXPECT_FALSE(live.Continue());
  EXPECT_EQ(live.View().DetailRoot, focused);
  PlayToRest(live, liveBack);
  EXPECT_EQ(live.Root().Count(), today.Root().Count());
  EXPECT_EQ(live.View().Sizes, today.View().Sizes);
  if (session.Focus == nullptr) {
    ExpectSamePixels(liveBack, todayBack);
  } else {
    // The detail rings of today's chart rest short of their targets by what their transition
    // from the main rings leaves (the final frame draws the 20th frame's geometry); the main
    // rings are the same.
    ExpectSamePixels(const_cast<TBitmap32Ex&>(live.LayerBitmap(kMainLayer)),
                     const_cast<TBitmap32Ex&>(today.LayerBitmap(kMainLayer)));
    EXPECT_EQ(live.View().CentreTo, today.View().CentreTo);
    EXPECT_EQ(live.View().DetailRoot->Path(), today.View().DetailRoot->Path());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, LiveChart,
    ::testing::Values(
        TSession{"Plain", kModeAngularDetail, -1, nullptr, TSizeKind::Apparent},
        TSession{"Filetype", kModeDetailOutside, kColorFiletype, nullptr, TSizeKind::Apparent},
        TSession{"AgeAndDisk", kModeDetailInside, kColorAge, nullptr, TSizeKind::Disk},
        TSession{"RandomAgain", kModeAngularDetail, kColorRandom, nullptr, TSizeKind::Apparent},
        TSession{"FocusAngular", kModeAngularDetail, -1, "d11", TSizeKind::Apparent},
        TSession{"FocusInside", kModeDetailInside, kColorFiletype, "d7", TSizeKind::Apparent}),
    [](const auto& tested) { return std::string(tested.param.Name); });

// A stop at any moment leaves, on screen and after the end, a tree whose every folder totals
// what it holds, and the folders read before the stop whole.
TEST(LiveChartStop, AStopAtAnyMomentKeepsAConsistentPartialTree) {
  TempFolder tmp;
  MakeTree(tmp);
  for (const int stopAt : {1, 2, 5, 9, 14}) {
    SCOPED_TRACE(stopAt);
    TRandom random(1);
    TChart chart(TChartOptions{.Random = &random});
    TBitmap32 back;
    chart.Resize(TBoxSize::Plain(kInputs.BoxWidth, kInputs.BoxHeight));
    TStepper stepper(0);
    const std::unique_ptr<TBackgroundScan> scan =
        TBackgroundScan::Live(tmp.path(), Options(1, stepper.Hook()));
    chart.ShowLive(scan->LiveTree(), kInputs);
    while (stepper.Wait(*scan)) {
      chart.Grow(kInputs);
      testing::ExpectTotalsAreSums(chart.Root());
      chart.Tick(back);
      if (stepper.Folders() == stopAt) scan->Stop();
      stepper.Go();
    }
    const std::int64_t shownBefore = chart.Root().Count();
    EXPECT_TRUE(scan->Result().Stopped);
    EXPECT_TRUE(chart.EndGrowth(scan->TakeTree(), kInputs));
    testing::ExpectTotalsAreSums(chart.Root());
    EXPECT_GE(chart.Root().Count(), shownBefore);
    // Folders read: the root's listing and those before the stop (each stop checks before a
    // folder is listed).
    // One thread lists the folders in a fixed order and looks at the stop between two: those
    // up to the one it stood before are read whole (every folder here holds files), no other.
    EXPECT_EQ(chart.Root().ChildCount(), 12u);
    int listed = 0;
    std::vector<const TTreeElement*> folders{&chart.Root()};
    while (!folders.empty()) {
      const TTreeElement* f = folders.back();
      folders.pop_back();
      if (f->ChildCount() > 0) ++listed;
      for (const TTreeElement& c : f->Children())
        if (c.IsFolder()) folders.push_back(&c);
    }
    EXPECT_EQ(listed, stopAt);
    PlayToRest(chart, back);
    EXPECT_TRUE(chart.View().Drawable[0]);
  }
}

// A growth of many listings is taken in a few entries a call: after each, every folder totals
// what it holds, and the rings are laid out once, when the growth has taken in all it took on.
TEST(LiveChartSteps, AGrowthOfManyListingsIsTakenInStepsAndLaidOutOnce) {
  TempFolder tmp;
  MakeTree(tmp);
  TRandom random(4);
  TChart chart(TChartOptions{.Random = &random, .StepNodes = 5});
  TBitmap32 back;
  chart.Resize(TBoxSize::Plain(kInputs.BoxWidth, kInputs.BoxHeight));
  const std::unique_ptr<TBackgroundScan> scan = TBackgroundScan::Live(tmp.path(), Options(1));
  chart.ShowLive(scan->LiveTree(), kInputs);
  while (!scan->Done()) std::this_thread::sleep_for(1ms);  // every listing waits
  int calls = 0;
  std::uint64_t epoch = GeometryEpoch();
  bool underway = true;
  for (; underway && calls < 1000; ++calls) {
    EXPECT_TRUE(chart.Grow(kInputs));
    underway = chart.GrowthUnderway();
    testing::ExpectTotalsAreSums(chart.Root());
    EXPECT_EQ(GeometryEpoch() != epoch, !underway) << calls;  // no layout before the last
  }
  EXPECT_GT(calls, 10);
  TFolderTree plain;
  ReadFolderTree(plain, tmp.path(), UserCollator(), Options(1));
  EXPECT_EQ(chart.Root().Count(), plain.Root().Count());  // all the tree, now on show
  EXPECT_FALSE(chart.Grow(kInputs));                      // nothing new
  while (!scan->Closed()) scan->Close();
  EXPECT_TRUE(chart.EndGrowth(scan->TakeTree(), kInputs));
  testing::ExpectTotalsAreSums(chart.Root());
  PlayToRest(chart, back);
  EXPECT_FALSE(chart.Continue());
}

// A listing of more entries than a step's is taken in a step's entries at a time, with every
// folder on show totalling what it holds after each, and colours, sums and heights that are
// those of the listing taken in at once; a scheme chosen part-way takes it from its first
// entry on.
TEST(LiveChartSteps, AListingOfManyEntriesIsTakenInInSteps) {
  TempFolder tmp;
  for (int i = 0; i < 300; ++i)
    tmp.File("big/f" + std::to_string(i) + (i % 3 == 0 ? ".jpg" : ".txt"),
             std::string(static_cast<std::size_t>(i % 17 + 1), 'x'));
  tmp.File("small/a.c", "a");
  for (const std::int32_t scheme : {kColorRandom, kColorFiletype}) {
    TChart once, steps(TChartOptions{.StepNodes = 16});
    TChart* const charts[] = {&once, &steps};
    std::unique_ptr<TBackgroundScan> scans[2];
    int calls[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      TChart& chart = *charts[k];
      chart.Resize(TBoxSize::Plain(kInputs.BoxWidth, kInputs.BoxHeight));
      scans[k] = TBackgroundScan::Live(tmp.path(), Options(1));
      chart.ShowLive(scans[k]->LiveTree(), kInputs);
      if (k == 0 && scheme != kColorRandom) chart.Recolor(scheme, kNow);
      while (!scans[k]->Done()) std::this_thread::sleep_for(1ms);  // every listing waits
      for (bool grew = chart.Grow(kInputs); grew && chart.GrowthUnderway() && calls[k] < 1000;
           ++calls[k]) {
        testing::ExpectTotalsAreSums(chart.Root());
        if (k == 1 && calls[k] == 4 && scheme != kColorRandom) chart.Recolor(scheme, kNow);
        grew = chart.Grow(kInputs);
      }
      ASSERT_FALSE(chart.GrowthUnderway());
    }
    EXPECT_GE(calls[1], 300 / 16);
    std::vector<std::pair<const TTreeElement*, const TTreeElement*>> stack{
        {&once.Root(), &steps.Root()}};
    std::size_t nodes = 0;
    while (!stack.empty()) {
      const auto [a, b] = stack.back();
      stack.pop_back();
      ++nodes;
      ASSERT_EQ(a->Name(), b->Name());
      ASSERT_EQ(a->ChildCount(), b->ChildCount()) << a->Name();
      EXPECT_EQ(a->Size, b->Size) << a->Name();
      EXPECT_EQ(a->Count(), b->Count()) << a->Name();
      EXPECT_EQ(a->Height(), b->Height()) << a->Name();
      EXPECT_EQ(a->Color, b->Color) << a->Name() << " scheme " << scheme;
      for (std::size_t i = 0; i < a->ChildCount(); ++i)
        stack.push_back({&a->Children()[i], &b->Children()[i]});
    }
    EXPECT_EQ(nodes, 304u);
  }
}

// The growth's last frame on a folder of very many entries, whose nodes settle on the frame
// threads in runs: every segment rests at its target, and the pixels are those of the plain
// walk's chart, which settles them on one thread.
TEST(LiveChartSteps, AFolderOfVeryManyEntriesSettlesAsOnOneThread) {
  TempFolder tmp;
  // Some wide enough to be drawn, the others drawn together as thin ones.
  for (int i = 0; i < 9000; ++i)
    tmp.File("wide/f" + std::to_string(i),
             std::string(static_cast<std::size_t>(i % 500 == 7 ? 20000 : i % 7), 'x'));
  tmp.File("g/h", "abc");
  TRandom plainRandom(8), threadsRandom(8);
  TChart plain(TChartOptions{.PlainWalk = true, .Random = &plainRandom});
  TChart threads(TChartOptions{.Threads = 4, .Random = &threadsRandom});
  TBitmap32 plainBack, threadsBack;
  for (TChart* chart : {&plain, &threads}) {
    TBitmap32& back = chart == &plain ? plainBack : threadsBack;
    chart->Resize(TBoxSize::Plain(kInputs.BoxWidth, kInputs.BoxHeight));
    const std::unique_ptr<TBackgroundScan> scan = TBackgroundScan::Live(tmp.path(), Options(1));
    chart->ShowLive(scan->LiveTree(), kInputs);
    while (!scan->Done()) std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 1000 && (chart->Grow(kInputs) || chart->GrowthUnderway()); ++i) {
    }
    while (!scan->Closed()) scan->Close();
    EXPECT_TRUE(chart->EndGrowth(scan->TakeTree(), kInputs));
    PlayToRest(*chart, back);
    EXPECT_FALSE(chart->Continue());
    std::size_t settled = 0;
    testing::ForEachNode(chart->Root(), [&](const TTreeElement& e) {
      if (!e.HasGeometry(kMainLayer)) return;
      ASSERT_EQ(e.Geometry(kMainLayer).Current, e.Geometry(kMainLayer).To) << e.Name();
      ++settled;
    });
    EXPECT_GT(settled, 9000u);
  }
  ExpectSamePixels(threadsBack, plainBack);
}

// Any tree of more than a step's nodes, shown once scanned (an import, a rescan), gets the
// scan's colours a step at a time, frames waiting for them: the chart at rest is the one of
// the colours drawn at once, pixel for pixel.
TEST(LiveChartSteps, ABigTreesColoursComeInStepsAndItsChartIsTheOneAtOnce) {
  TempFolder tmp;
  MakeTree(tmp);
  TRandom onceRandom(6), stepsRandom(6);
  TChart once(TChartOptions{.Random = &onceRandom});
  TChart steps(TChartOptions{.Random = &stepsRandom, .StepNodes = 7});
  TBitmap32 onceBack, stepsBack;
  for (TChart* chart : {&once, &steps}) {
    chart->Resize(TBoxSize::Plain(kInputs.BoxWidth, kInputs.BoxHeight));
    auto tree = std::make_unique<TFolderTree>();
    ReadFolderTree(*tree, tmp.path(), UserCollator(), Options(2));
    chart->ShowTree(std::move(tree), kInputs);
  }
  EXPECT_FALSE(once.Continue());
  int ticks = 0;
  while (!steps.Tick(stepsBack) && ticks < 1000) ++ticks;
  EXPECT_GT(ticks, 5);
  PlayToRest(once, onceBack);
  PlayToRest(steps, stepsBack);
  ExpectSamePixels(stepsBack, onceBack);
  TRandom a = onceRandom, b = stepsRandom;
  EXPECT_EQ(RandomColor(a), RandomColor(b));  // the generators stand at the same place
}

// What waits for a big tree's colours, drawn a step at a time: a filter, a baseline, the Change
// colours and a size change, each chosen before the tree is shown, while its colours are drawn
// or after, with those before it in that order at the same time and the rest afterwards. The
// chart ends as a chart whose tree takes no steps does after the same operations, and as
// all four ask: the matches, comparison and Change colours in disk usage. The baseline is the tree
// before some files grew (one within its blocks: grown in apparent size, the same on disk), one
// went and one came.
TEST(LiveChartSteps, WhatWaitsForTheColoursEndsAsOnATreeWithoutSteps) {
  TempFolder tmp;
  MakeTree(tmp);
  auto before = std::make_shared<TFolderTree>();
  ReadFolderTree(*before, tmp.path(), UserCollator(), Options(1));
  tmp.File("d5/file0.txt", std::string(300, 'x'));
  tmp.File("d11/file0.jpg", std::string(9000, 'x'));
  ASSERT_EQ(::unlink((tmp / "d2/file1.avi").c_str()), 0);
  tmp.File("d0/new.txt", std::string(50, 'n'));
  const std::shared_ptr<const TFilter> filter = ParseFilter("*.txt", kNow).Filter;
  ASSERT_TRUE(filter);

  enum TOp { Filter, Baseline, ChangeColors, DiskSizes, kOps };
  enum TPhase { Before, During, After };
  const char* const opNames[] = {"filter", "baseline", "Change colours", "size change"};
  const char* const phaseNames[] = {"before", "during", "after"};
  const auto apply = [&](TChart& chart, int op) {
    switch (op) {
      case Filter:
        chart.Find(filter);
        break;
      case Baseline:
        chart.SetBaseline(before, 0);
        break;
      case ChangeColors:
        chart.Recolor(kColorChange, kNow);
        break;
      case DiskSizes:
        chart.ChooseSizes(TSizeKind::Disk, kInputs);
    }
  };
  // The matches, comparison and colours found afresh in disk usage, as all four ask.
  const auto expectEndState = [&](const TChart& chart) {
    ASSERT_NE(chart.Matches(), nullptr);
    ASSERT_NE(chart.Comparison(), nullptr);
    EXPECT_EQ(chart.View().Sizes, TSizeKind::Disk);
    EXPECT_EQ(chart.View().ColorMode, kColorChange);
    const auto index = std::make_shared<const TNodeIndex>(chart.Root());
    const auto matches = FindMatches(index, *filter, TSizeKind::Disk, 1);
    const TComparison comparison(chart.Root(), before->Root(), TSizeKind::Disk);
    EXPECT_EQ(chart.Matches()->Count(), matches->Count());
    EXPECT_EQ(chart.Matches()->Size(), matches->Size());
    std::vector<const TTreeElement*> stack{&chart.Root()};
    while (!stack.empty()) {
      const TTreeElement& e = *stack.back();
      stack.pop_back();
      SCOPED_TRACE(e.Path());
      EXPECT_EQ(chart.Matches()->Contains(e), matches->Contains(e));
      const TChange shown = chart.Comparison()->Of(e), fresh = comparison.Of(e);
      EXPECT_EQ(shown.Status, fresh.Status);
      EXPECT_EQ(shown.OldSize, fresh.OldSize);
      EXPECT_EQ(shown.NewSize, fresh.NewSize);
      for (std::size_t i = 0; i < e.ChildCount(); ++i) {
        const TTreeElement& c = e.Children()[i];
        const TChange change = comparison.Of(c);
        EXPECT_EQ(c.Color, ChangeColor(change.Status, change.OldSize, change.NewSize, i % 2 == 1))
            << c.Path();
        stack.push_back(&c);
      }
    }
  };
  // The operations up to `op` at `phase`, the others once the colours are drawn; says
  // whether the tree's colours took steps.
  const auto run = [&](TChart& chart, int op, TPhase phase) {
    chart.Resize(TBoxSize::Plain(kInputs.BoxWidth, kInputs.BoxHeight));
    const auto upTo = [&] {
      for (int o = 0; o <= op; ++o) apply(chart, o);
    };
    if (phase == Before) upTo();
    auto tree = std::make_unique<TFolderTree>();
    ReadFolderTree(*tree, tmp.path(), UserCollator(), Options(1));
    chart.ShowTree(std::move(tree), kInputs);
    const bool stepped = chart.Continue();
    if (phase == During) upTo();
    while (chart.Continue()) {
    }
    if (phase == During) {
      // What came during the colour steps runs once they end, with nothing after to start it.
      chart.FinishFind();
      EXPECT_NE(chart.Matches(), nullptr) << "the filter chosen during the colour steps";
      if (op >= Baseline) {
        EXPECT_NE(chart.Comparison(), nullptr);
      }
    }
    if (phase == After) upTo();
    for (int o = op + 1; o < kOps; ++o) apply(chart, o);
    TBitmap32 back;
    while (chart.Continue()) {
    }
    PlayToRest(chart, back);
    chart.FinishFind();
    return stepped;
  };
  for (int op = 0; op < kOps; ++op)
    for (const TPhase phase : {Before, During, After}) {
      SCOPED_TRACE(std::string(opNames[op]) + " " + phaseNames[phase] + " the colour steps");
      TRandom stepsRandom(8), onceRandom(8);
      TChart steps(TChartOptions{.Random = &stepsRandom, .StepNodes = 7});
      TChart once(TChartOptions{.Random = &onceRandom});
      EXPECT_TRUE(run(steps, op, phase));
      EXPECT_FALSE(run(once, op, phase));
      expectEndState(steps);
      expectEndState(once);
    }
}

// A comparison made in steps while the tree grows: the growth waits for it, so that the tree
// stays as it is compared, and its calls take the comparison's steps; it goes on once the
// comparison is whole. At the end the whole tree is compared, in steps again.
TEST(LiveChartSteps, AGrowthWaitsForAComparisonMadeInSteps) {
  TempFolder tmp;
  MakeTree(tmp);
  auto before = std::make_shared<TFolderTree>();
  ReadFolderTree(*before, tmp.path(), UserCollator(), Options(1));
  TRandom random(4);
  TChart chart(TChartOptions{.Random = &random, .StepNodes = 5});
  chart.Resize(TBoxSize::Plain(kInputs.BoxWidth, kInputs.BoxHeight));
  const std::unique_ptr<TBackgroundScan> scan = TBackgroundScan::Live(tmp.path(), Options(1));
  chart.ShowLive(scan->LiveTree(), kInputs);
  while (!scan->Done()) std::this_thread::sleep_for(1ms);  // every listing waits
  for (int i = 0; i < 1000 && chart.Root().Count() < 20; ++i) EXPECT_TRUE(chart.Grow(kInputs));
  ASSERT_TRUE(chart.GrowthUnderway());  // part of the tree is on show
  chart.SetBaseline(before, 0);
  ASSERT_TRUE(chart.Comparing());
  const std::int64_t count = chart.Root().Count();
  int calls = 0;
  for (; chart.Comparing() && calls < 1000; ++calls) {
    EXPECT_FALSE(chart.Grow(kInputs));
    EXPECT_EQ(chart.Root().Count(), count);
  }
  EXPECT_GT(calls, 1);
  const auto expectCompared = [&] {
    ASSERT_NE(chart.Comparison(), nullptr);
    const TComparison fresh(chart.Root(), before->Root(), TSizeKind::Apparent);
    std::vector<const TTreeElement*> stack{&chart.Root()};
    while (!stack.empty()) {
      const TTreeElement& e = *stack.back();
      stack.pop_back();
      const TChange shown = chart.Comparison()->Of(e), want = fresh.Of(e);
      EXPECT_EQ(shown.Status, want.Status) << e.Path();
      EXPECT_EQ(shown.GoneEntries, want.GoneEntries) << e.Path();
      for (const TTreeElement& c : e.Children()) stack.push_back(&c);
    }
  };
  expectCompared();
  while (chart.GrowthUnderway()) chart.Grow(kInputs);
  EXPECT_GT(chart.Root().Count(), count);
  while (!scan->Closed()) scan->Close();
  EXPECT_TRUE(chart.EndGrowth(scan->TakeTree(), kInputs));
  EXPECT_TRUE(chart.Comparing()) << chart.Root().Count() << " " << (chart.Comparison() != nullptr)
                                 << chart.HasBaseline();
  while (chart.Continue()) {
  }
  expectCompared();
  EXPECT_EQ(chart.Comparison()->Of(chart.Root()).Status, TChangeStatus::Same);
}

// Grows every few milliseconds beside a scan on two threads, with frames, hovers and focuses
// between; each growth shows a tree whose totals are the sums of what it holds.
TEST(LiveChartThreads, GrowsEveryFewMillisecondsBesideTheScan) {
  TempFolder tmp;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 25; ++j)
      tmp.File("a" + std::to_string(i % 7) + "/b" + std::to_string(i) + "/f" + std::to_string(j),
               std::string(static_cast<std::size_t>(j * 13 + i), 'z'));
  TRandom random(2);
  TChart chart(TChartOptions{.Threads = 2, .Random = &random});
  TBitmap32 back;
  chart.Resize(TBoxSize::Plain(kInputs.BoxWidth, kInputs.BoxHeight));
  const std::unique_ptr<TBackgroundScan> scan =
      TBackgroundScan::Live(tmp.path(), Options(2, [] { std::this_thread::sleep_for(2ms); }));
  chart.ShowLive(scan->LiveTree(), kInputs);
  std::mt19937 gen(3);
  int grown = 0;
  while (!scan->Done()) {
    if (chart.Grow(kInputs)) ++grown;
    testing::ExpectTotalsAreSums(chart.Root());
    chart.Tick(back);
    const auto x = static_cast<std::int32_t>(gen() % kInputs.BoxWidth);
    const auto y = static_cast<std::int32_t>(gen() % kInputs.BoxHeight);
    if (TTreeElement* hit = chart.HoverAt(x, y); hit != nullptr && gen() % 4 == 0)
      chart.Focus(hit, kInputs);
    if (gen() % 9 == 0) chart.Up(kInputs);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_GT(grown, 0);
  EXPECT_TRUE(chart.EndGrowth(scan->TakeTree(), kInputs));
  EXPECT_EQ(chart.Root().Count(), 40 * 25 + 40 + 7);
  testing::ExpectTotalsAreSums(chart.Root());
  PlayToRest(chart, back);
}

}  // namespace
}  // namespace orrery
