#include "chart/Loading.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace orrery {

namespace {

// Seconds with one decimal, whatever the locale: a point, never a comma.
std::string Tenths(double seconds) {
  char text[32];
  const std::to_chars_result end =
      std::to_chars(std::begin(text), std::end(text), seconds, std::chars_format::fixed, 1);
  return end.ec == std::errc() ? std::string(text, end.ptr) : std::string("0.0");
}

std::string ReadLine(const char* what, TBackgroundScan& job) {
  TScanProgress& progress = job.Progress();
  return std::string(what) + " Size: " + std::to_string(progress.Bytes()) +
         " Elements: " + std::to_string(progress.Entries()) + " (" + Tenths(job.Seconds()) + " s)";
}

}  // namespace

std::string TotalsLine(const TTreeElement& root, const TScanResult& scan) {
  std::string line =
      "Size: " + std::to_string(root.Size) + " Elements: " + std::to_string(root.Count());
  if (scan.UnreadableFolders == 1) line += ", 1 folder could not be read";
  if (scan.UnreadableFolders > 1)
    line += ", " + std::to_string(scan.UnreadableFolders) + " folders could not be read";
  if (scan.Stopped) line += ", scan stopped";
  if (scan.EndedEarly()) line += ", scan failed: " + scan.Error;
  return line;
}

TLoading::TLoading(TChart& chart, std::function<TTime()> clock)
    : chart_(chart), clock_(std::move(clock)) {}

TLoading::~TLoading() = default;  // each job stops its threads and waits for them

void TLoading::Start(std::unique_ptr<TBackgroundScan> job) {
  job_ = std::move(job);
  progressShown_.reset();
  grown_ = false;
  lastGrowth_ = {};
  busy_ = {};
  freedWalk_.reset();  // it walked the tree that went
}

void TLoading::ScanLive(std::string path, const TScanOptions& options, const TViewInputs& inputs,
                        std::function<void()> onDone) {
  job_.reset();  // a read still running stops (quickly) and its tree goes
  Start(TBackgroundScan::Live(std::move(path), options, std::move(onDone)));
  chart_.ShowLive(job_->LiveTree(), inputs);
}

void TLoading::Read(TTreeJob job, const TScanOptions& options, std::function<void()> onDone) {
  job_.reset();
  Start(std::make_unique<TBackgroundScan>(std::move(job), options, std::move(onDone)));
}

void TLoading::Cancel() {
  const bool growing = job_ && chart_.Growing();
  job_.reset();
  if (growing) chart_.DropTree();  // nothing grows it any more, nor closes it
  grown_ = false;
}

bool TLoading::Closing() const {
  return job_ && job_->Done() && chart_.Growing() && !job_->Closed();
}

void TLoading::ReadBaseline(TTreeJob job, const TScanOptions& options,
                            std::function<void()> onDone) {
  baseline_.reset();
  baseline_ = std::make_unique<TBackgroundScan>(std::move(job), options, std::move(onDone));
  progressShown_.reset();
}

void TLoading::CancelBaseline() {
  baseline_.reset();
}

void TLoading::Stop() {
  if (job_) job_->Stop();
  if (baseline_) baseline_->Stop();
}

TLoading::TStep TLoading::Step(TTime now, const TViewInputs& inputs) {
  TStep step;
  const bool reading = (job_ && !job_->Done()) || (baseline_ && !baseline_->Done());
  if (reading && (!progressShown_ || now - *progressShown_ >= kProgressInterval)) {
    step.Progress = true;
    progressShown_ = now;
  }
  if (baseline_ && baseline_->Done()) {
    // Its colours are never drawn: a baseline is compared with, never shown.
    step.Baseline = TBaselineLoaded{baseline_->TakeTree(), baseline_->Result()};
    baseline_.reset();
  }
  if (job_) {
    StepRead(now, inputs, step);
  } else if (chart_.Continue()) {
    step.More = true;
  } else {
    StepFreedWalk(step);
  }
  if (step.More) {
    step.Next = now;
  } else if (reading) {
    // Nothing to do until the progress lines are due, or the read's end calls.
    step.More = true;
    step.Next = *progressShown_ + kProgressInterval;
  }
  return step;
}

void TLoading::StepRead(TTime now, const TViewInputs& inputs, TStep& step) {
  if (chart_.GrowthUnderway()) {
    GrowthStep(inputs);
    step.More = true;
    return;
  }
  if (!job_->Done()) {
    GrowWhenDue(now, inputs);
    step.More = chart_.GrowthUnderway();
    return;
  }
  if (Closing()) {
    // The closing pass of the tree that grew on screen runs here, on the thread that shows it,
    // a step at a time; showing it whole (layout, then the colours a step at a time) follows
    // in steps of its own. A growth under way takes its listings in first (above): the pass
    // totals what it finds. A comparison made in steps reads the tree the pass totals and
    // links into: it is made first, a step at a time too.
    if (chart_.Comparing()) {
      chart_.Continue();
    } else {
      job_->Close(std::max<std::size_t>(chart_.StepNodes(), 1));
    }
    step.More = true;
    return;
  }
  std::unique_ptr<TFolderTree> tree = job_->TakeTree();
  TLoaded loaded;
  loaded.Result = job_->Result();  // a live scan's counts come with its tree
  const bool growing = chart_.Growing();
  job_.reset();
  grown_ = false;
  freedWalk_.reset();
  // The tree's colours are drawn on this thread, where the program's generator lives.
  loaded.Kept = growing ? chart_.EndGrowth(std::move(tree), inputs)
                        : (chart_.ShowTree(std::move(tree), inputs), false);
  loaded.Totals = loaded.Result.NothingRead() ? "Export not read: " + loaded.Result.Error
                                              : TotalsLine(chart_.Root(), loaded.Result);
  step.Loaded = std::move(loaded);
  step.More = true;  // what the chart has left of showing it, if anything
}

void TLoading::GrowWhenDue(TTime now, const TViewInputs& inputs) {
  if (!chart_.Growing()) return;
  // The chart's share of the window's time stays small beside the scan's threads: the next
  // growth waits until the frames and layouts since the last one are a small part of the
  // time passed (at least kGrowInterval), so a costly chart grows less often.
  const TClock::duration wait = std::max<TClock::duration>(kGrowInterval, busy_ * kGrowBusyShare);
  if (grown_ && now - lastGrowth_ < wait) return;
  const TTime start = clock_();
  if (!chart_.Grow(inputs)) return;
  grown_ = true;
  lastGrowth_ = now;
  busy_ = clock_() - start;
}

void TLoading::GrowthStep(const TViewInputs& inputs) {
  const TTime start = clock_();
  chart_.Grow(inputs);
  busy_ += clock_() - start;
}

bool TLoading::Tick(TBitmap32& backBuffer) {
  const TTime start = clock_();
  const bool drew = chart_.Tick(backBuffer);
  if (drew && chart_.Growing()) busy_ += clock_() - start;
  return drew;
}

std::string TLoading::ProgressLine() const {
  return job_ && !job_->Done() ? ReadLine("Scanning...", *job_) : std::string();
}

std::string TLoading::CurrentFolder() {
  return job_ && !job_->Done() ? job_->Progress().CurrentFolder() : std::string();
}

std::string TLoading::BaselineProgressLine() const {
  return baseline_ && !baseline_->Done() ? ReadLine("Reading baseline...", *baseline_)
                                         : std::string();
}

std::optional<std::int64_t> TLoading::FreedOf(const TTreeElement& e) {
  // A walk of the element's subtree: kept while the pointer stays on it and the tree as it was
  // (a growing tree changes under the chart's feet, its closing pass too: its totals say so).
  const TTreeElement& root = chart_.Root();
  const TFreedKey key{&e, chart_.TreeVersion(), root.Count(), root.DiskUsage(), root.Size};
  if (freedKey_ == key) return freed_;
  if (e.Count() <= static_cast<std::int64_t>(kStepNodes)) {
    freedKey_ = key;
    freed_ = FreedIfDeleted(e);
    return freed_;
  }
  if (!freedWalk_ || !(freedWalkKey_ == key)) {
    freedWalk_ = std::make_unique<TFreedSizeWalk>(e);
    freedWalkKey_ = key;
  }
  return std::nullopt;
}

void TLoading::StepFreedWalk(TStep& step) {
  if (!freedWalk_) return;
  if (freedWalkKey_.TreeVersion != chart_.TreeVersion()) {
    freedWalk_.reset();  // it walked a tree that changed
    return;
  }
  if (!freedWalk_->Step(kStepNodes)) {
    step.More = true;
    return;
  }
  freedKey_ = freedWalkKey_;
  freed_ = freedWalk_->Freed();
  freedWalk_.reset();
  step.FreedKnown = true;
}

}  // namespace orrery
