/*
 * Runs a tree-reading job on its own thread and hands the finished tree to the owner. A plain scan
 * fills a private tree; a live one fills a shared tree that can be shown while it grows. Both go
 * through Run, whose last store, to done_, is the gate that TakeTree and Close check first.
 */
#include "tree/BackgroundScan.h"

#include <utility>

namespace orrery {

// The job owns its path but holds the collator by reference, so the collator must outlive the
// scan.
TTreeJob FolderScanJob(std::string path, const NameCollator& collator) {
  return [path = std::move(path), &collator](TFolderTree& tree, const TScanOptions& options) {
    return ReadFolderTree(tree, path, collator, options);
  };
}

TBackgroundScan::TBackgroundScan(std::string path, TScanOptions options,
                                 std::function<void()> onDone, const NameCollator& collator)
    : TBackgroundScan(FolderScanJob(std::move(path), collator), std::move(options),
                      std::move(onDone)) {}

TBackgroundScan::TBackgroundScan(TTreeJob job, TScanOptions options, std::function<void()> onDone)
    : tree_(std::make_unique<TFolderTree>()) {
  Run(std::move(job), std::move(options), std::move(onDone));
}

std::unique_ptr<TBackgroundScan> TBackgroundScan::Live(std::string path, TScanOptions options,
                                                       std::function<void()> onDone,
                                                       const NameCollator& collator) {
  return std::unique_ptr<TBackgroundScan>(new TBackgroundScan(
      TLiveTag{}, std::move(path), std::move(options), std::move(onDone), collator));
}

TBackgroundScan::TBackgroundScan(TLiveTag, std::string path, TScanOptions options,
                                 std::function<void()> onDone, const NameCollator& collator)
    : live_(std::make_shared<TLiveTree>()) {
  // Named before the scan's threads start, so a reader may show the root at once.
  TTreeBuilder(*live_->Tree, collator).SetRoot(path);
  // The live job ignores the tree it is passed and writes through these pointers.
  TFolderTree* const tree = live_->Tree.get();
  TLiveListings* const listings = &live_->Listings;
  Run(
      [tree, listings, path = std::move(path), &collator](TFolderTree&,
                                                          const TScanOptions& scanOptions) {
        TTreeBuilder builder(*tree, collator);
        builder.PublishTo(*listings);
        return ScanFolderInto(builder, tree->Root(), path, scanOptions);  // never throws
      },
      std::move(options), std::move(onDone));
}

// Replaces any Progress and Stop the caller set. The thread starts here, so tree_ or live_ must
// already exist.
void TBackgroundScan::Run(TTreeJob job, TScanOptions options, std::function<void()> onDone) {
  options.Progress = &progress_;
  options.Stop = stop_.get_token();
  thread_ = std::jthread(
      [this, job = std::move(job), options = std::move(options), onDone = std::move(onDone)] {
        if (live_) {
          result_ = job(*live_->Tree, options);  // never throws
        } else {
          result_ = job(*tree_, options);
          // A plain scan that read nothing yields a fresh, empty tree.
          if (result_.NothingRead()) tree_ = std::make_unique<TFolderTree>();
        }
        elapsed_.store((Clock::now() - start_).count(), std::memory_order_relaxed);
        // Stored after the result and the time, with release order, so whoever acquires done_ sees
        // both. onDone then runs on this thread.
        done_.store(true, std::memory_order_release);
        if (onDone) onDone();
      });
}

TBackgroundScan::~TBackgroundScan() {
  // The job watches stop_, not the jthread's own token, so joining alone would not end it early.
  Stop();
}

double TBackgroundScan::Seconds() const {
  const Clock::duration d =
      Done() ? Clock::duration(elapsed_.load(std::memory_order_relaxed)) : Clock::now() - start_;
  return std::chrono::duration<double>(d).count();
}

// Null while the job runs, and again once the tree has been taken. A live tree is first closed
// completely.
std::unique_ptr<TFolderTree> TBackgroundScan::TakeTree() {
  if (!Done()) return nullptr;
  if (live_ && live_->Tree) {
    while (!closed_) Close();
    return std::move(live_->Tree);
  }
  return std::move(tree_);
}

// Does one step per call; the unreadable-folder count is updated only by the last.
void TBackgroundScan::Close(std::size_t nodes) {
  if (!Done() || !live_ || !live_->Tree || closed_) return;
  TTreeTotals totals;
  closed_ = live_->CloseStep(totals, nodes);
  if (closed_) result_.UnreadableFolders = totals.UnreadableFolders;
}

}  // namespace orrery
