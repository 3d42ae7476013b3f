#include "tree/BackgroundScan.h"

#include <utility>

namespace orrery {

TBackgroundScan::TBackgroundScan(std::string path, TScanOptions options,
                                 std::function<void()> onDone, const NameCollator& collator)
    : tree_(std::make_unique<TFolderTree>()) {
  options.Progress = &progress_;
  options.Stop = stop_.get_token();
  thread_ = std::jthread([this, path = std::move(path), options = std::move(options),
                          onDone = std::move(onDone), &collator] {
    result_ = ReadFolderTree(*tree_, path, collator, options);  // never throws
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
