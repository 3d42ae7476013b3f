// A scan on threads of its own, for a window that must stay responsive: started at
// construction, watched through its progress, stopped on request or when the object goes.
// What it runs is a job that builds a tree with a scan's progress and stop: a scan of a
// folder, or anything else that reads a tree so (an import of an export: see NcduImportJob).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "tree/LiveTree.h"
#include "tree/Scan.h"
#include "tree/TreeBuilder.h"

namespace orrery {

// Builds a tree into the fresh tree it is given, honouring the options' Progress and Stop;
// never throws. A result that read nothing (NothingRead) leaves a tree to be thrown away.
using TTreeJob = std::function<TScanResult(TFolderTree&, const TScanOptions&)>;

// The scan of the folder `path` (raw bytes) as a job.
TTreeJob FolderScanJob(std::string path, const NameCollator& collator = UserCollator());

class TBackgroundScan {
 public:
  // Starts reading `path` (raw bytes) into a tree of its own, with `options.Threads` threads
  // (its Progress and Stop are the object's own). `onDone` runs once on the scan's thread
  // when it has ended for any reason; it must not block (post to the owner's thread).
  TBackgroundScan(std::string path, TScanOptions options, std::function<void()> onDone = {},
                  const NameCollator& collator = UserCollator());
  // The same for any job.
  TBackgroundScan(TTreeJob job, TScanOptions options, std::function<void()> onDone = {});
  // A scan of the folder `path` whose tree can be shown while it grows (LiveTree).
  static std::unique_ptr<TBackgroundScan> Live(std::string path, TScanOptions options,
                                               std::function<void()> onDone = {},
                                               const NameCollator& collator = UserCollator());
  // Stops the scan and waits for its threads; quick, since every thread checks the request
  // at least every few hundred entries.
  ~TBackgroundScan();
  TBackgroundScan(const TBackgroundScan&) = delete;
  TBackgroundScan& operator=(const TBackgroundScan&) = delete;

  void Stop() { stop_.request_stop(); }
  bool Done() const { return done_.load(std::memory_order_acquire); }
  TScanProgress& Progress() { return progress_; }
  // Seconds since the start, or the whole scan's once it is done.
  double Seconds() const;

  // Once Done(): the tree read (totalled; colours pending, see ReadFolderTree; empty
  // when the result's Error says why nothing could be read) and what the scan reports.
  // TakeTree gives the tree away; later calls give nothing. A live scan's tree is totalled
  // here, on the thread that shows it (its one reader), and its result counts the folders
  // that could not be read then.
  std::unique_ptr<TFolderTree> TakeTree();
  // Once Done(): one step of a live scan's closing pass (see TLiveTree::CloseStep: some
  // milliseconds, whatever the tree), which TakeTree otherwise runs whole; a loading
  // (TLoading) takes the steps in turn with a window's other events.
  // Any other scan's tree is totalled already.
  void Close(std::size_t nodes = kStepNodes);
  bool Closed() const { return closed_; }
  // A live scan's tree as it grows, for the one thread that shows it (see TLiveListings);
  // null for any other scan. Its root is named from the start.
  const std::shared_ptr<TLiveTree>& LiveTree() const { return live_; }
  const TScanResult& Result() const { return result_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct TLiveTag {};
  TBackgroundScan(TLiveTag, std::string path, TScanOptions options, std::function<void()> onDone,
                  const NameCollator& collator);
  void Run(TTreeJob job, TScanOptions options, std::function<void()> onDone);

  std::unique_ptr<TFolderTree> tree_;
  std::shared_ptr<TLiveTree> live_;
  bool closed_ = false;
  TScanProgress progress_;
  TScanResult result_;
  std::stop_source stop_;
  const Clock::time_point start_ = Clock::now();
  std::atomic<Clock::rep> elapsed_{0};
  std::atomic<bool> done_{false};
  std::jthread thread_;  // last: it ends before anything it uses goes
};

}  // namespace orrery
