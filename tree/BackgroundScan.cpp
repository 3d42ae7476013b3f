#include "tree/BackgroundScan.h"

#include <utility>

namespace orrery {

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
  options.Progress = &progress_;
  options.Stop = stop_.get_token();
  thread_ = std::jthread(
      [this, job = std::move(job), options = std::move(options), onDone = std::move(onDone)] {
        result_ = job(*tree_, options);  // never throws
        if (!result_.NotRead.empty()) tree_ = std::make_unique<TFolderTree>();
        elapsed_.store((Clock::now() - start_).count(), std::memory_order_relaxed);
        done_.store(true, std::memory_order_release);
        if (onDone) onDone();
      });
}

TBackgroundScan::~TBackgroundScan() {
  Stop();
}

double TBackgroundScan::Seconds() const {
  const Clock::duration d =
      Done() ? Clock::duration(elapsed_.load(std::memory_order_relaxed)) : Clock::now() - start_;
  return std::chrono::duration<double>(d).count();
}

std::unique_ptr<TFolderTree> TBackgroundScan::TakeTree() {
  if (!Done()) return nullptr;
  return std::move(tree_);
}

}  // namespace orrery
