// Loading a tree into the chart: the scan or import that reads it on threads of its own, the
// growth of a scanned folder's rings while it is read (paced so that the chart takes a small
// share of the window's time beside the scan's threads), the closing pass of the grown tree,
// what the chart has left of showing a tree (its colour steps, its comparison), a baseline read
// in the background, and the freed-size walk the status bar asks for. All of it is taken a
// step at a time by Step, between a window's other events, so that none holds the window up.
// No widgets: the caller brings the time, runs Step when it says, and turns the lines it gives
// into captions; a second window drives it alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chart/Chart.h"
#include "tree/BackgroundScan.h"
#include "tree/Scan.h"
#include "tree/Sizes.h"

namespace orrery {

// "Size: S Elements: N"; then how many folders could not be read when there were any, and
// whether the scan was stopped or failed (the tree then holds what was read).
std::string TotalsLine(const TTreeElement& root, const TScanResult& scan);

class TLoading {
 public:
  using TClock = std::chrono::steady_clock;
  using TTime = TClock::time_point;

  // How often the progress lines follow a running read.
  static constexpr std::chrono::milliseconds kProgressInterval{100};
  // How often at most a chart that grows while the scan runs takes in what was read, and how
  // many times the time its layouts and frames took it waits at least before the next time.
  static constexpr std::chrono::milliseconds kGrowInterval{250};
  static constexpr std::int64_t kGrowBusyShare = 25;

  // Keeps a reference to `chart`, which must outlive the loading. `clock` measures what the
  // chart's growth costs (the pace of the next one); tests bring a clock of their own.
  explicit TLoading(TChart& chart, std::function<TTime()> clock = TClock::now);
  // Stops every read and waits for its threads.
  ~TLoading();
  TLoading(const TLoading&) = delete;
  TLoading& operator=(const TLoading&) = delete;

  // The tree. Each start stops a read still running (its tree goes with it) and calls
  // `onDone` on the read's thread once it has ended: it must not block (post to the thread
  // that calls Step, and step soon). The chart's tree goes first (see TChart::DropTree or
  // KeepTreeAsBaseline); the caller does that, as it chooses between them.
  // A scan of the folder `path` (raw bytes) whose rings grow on the chart while it is read.
  void ScanLive(std::string path, const TScanOptions& options, const TViewInputs& inputs,
                std::function<void()> onDone = {});
  // Any other read (a scan shown once read, an import, several sources): the chart shows its
  // tree once it has ended.
  void Read(TTreeJob job, const TScanOptions& options, std::function<void()> onDone = {});
  // The read of the tree, if any, stops and goes with what it read: a tree growing on the
  // chart leaves it too (as TChart::DropTree), any other tree on show stays.
  void Cancel();
  // A read of the tree runs, or its end has not been shown yet.
  bool Reading() const { return job_ != nullptr; }
  // The tree that grew on screen is read whole and its closing pass is under way (Step takes
  // it a step at a time).
  bool Closing() const;
  // The chart shows some of the tree being read (a growth took some in); while not, a window
  // says on the chart that a read is going on.
  bool ChartShown() const { return grown_; }

  // A baseline read in the background (the chart on show stays as it is). `onDone` as above.
  void ReadBaseline(TTreeJob job, const TScanOptions& options, std::function<void()> onDone = {});
  void CancelBaseline();
  bool ReadingBaseline() const { return baseline_ != nullptr; }

  // Stop (or Escape): every read under way ends soon with what it read, which Step then shows.
  void Stop();

  // What a read that ended left.
  struct TLoaded {
    TScanResult Result;
    // The tree that grew on screen ended its growth: every reference into it stays (hover,
    // focus). Else the chart shows a new tree, and every reference into the old one went.
    bool Kept = false;
    // The totals line, or why the source could not be read.
    std::string Totals;
  };
  struct TBaselineLoaded {
    std::unique_ptr<TFolderTree> Tree;  // empty when the result says why nothing was read
    TScanResult Result;
  };
  struct TStep {
    // Call Step again at Next (now, or once the progress lines are due).
    bool More = false;
    TTime Next{};
    // The progress lines are due (ProgressLine, CurrentFolder, BaselineProgressLine).
    bool Progress = false;
    // The read of the tree ended in this step and the chart shows its tree.
    std::optional<TLoaded> Loaded;
    // The baseline's read ended in this step: the caller hands its tree to the chart.
    std::optional<TBaselineLoaded> Baseline;
    // The freed size the status bar asked for (FreedOf) became known in this step.
    bool FreedKnown = false;
  };
  // One step of some milliseconds at `now`, whatever the tree: the next of a growth's steps,
  // else a growth when its time has come, the closing pass, showing the tree read; with no
  // read under way, the chart's own steps (TChart::Continue), then the freed-size walk.
  TStep Step(TTime now, const TViewInputs& inputs);

  // One frame of the chart (TChart::Tick); while the chart grows, its time counts in the pace
  // of the next growth.
  bool Tick(TBitmap32& backBuffer);

  // The progress lines of the read under way: "Scanning... Size: S Elements: N (T s)", the
  // folder being read (raw bytes; asking asks the scan for a fresh one), and the baseline's
  // "Reading baseline... Size: S Elements: N (T s)". Empty when no such read runs (or it has
  // ended, and what is left is showing what it read).
  std::string ProgressLine() const;
  std::string CurrentFolder();
  std::string BaselineProgressLine() const;

  // The freed-if-deleted size of `e` (an element of the chart's tree) for the status bar: at
  // once for a subtree of a step's nodes, else walked a step at a time by Step and nullopt
  // until then. Kept while the element and the chart's tree stay as they are; the walk goes
  // by itself when the tree changes.
  std::optional<std::int64_t> FreedOf(const TTreeElement& e);

 private:
  void Start(std::unique_ptr<TBackgroundScan> job);
  void StepRead(TTime now, const TViewInputs& inputs, TStep& step);
  void GrowWhenDue(TTime now, const TViewInputs& inputs);
  void GrowthStep(const TViewInputs& inputs);
  void StepFreedWalk(TStep& step);

  TChart& chart_;
  std::function<TTime()> clock_;
  std::unique_ptr<TBackgroundScan> job_;
  std::unique_ptr<TBackgroundScan> baseline_;
  // When the progress lines were last due; none since the read started.
  std::optional<TTime> progressShown_;
  // The growth's pace: the chart has shown some of the tree, when it last grew, and what the
  // last growth and the frames since cost.
  bool grown_ = false;
  TTime lastGrowth_{};
  TClock::duration busy_{};
  // The last freed size asked for, and what it was asked of (the element, in the chart's tree
  // as it then was); a walk under way for a subtree too big for one step.
  struct TFreedKey {
    const TTreeElement* Element = nullptr;
    std::uint64_t TreeVersion = 0;
    std::int64_t Count = 0, DiskUsage = 0, Size = 0;  // the root's
    friend bool operator==(const TFreedKey&, const TFreedKey&) = default;
  };
  TFreedKey freedKey_;
  std::int64_t freed_ = 0;
  std::unique_ptr<TFreedSizeWalk> freedWalk_;
  TFreedKey freedWalkKey_;
};

}  // namespace orrery
