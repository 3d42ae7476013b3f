/*
 * Shares out a job's task indices between the calling thread and waiting workers through one
 * atomic counter. Run publishes the job under the mutex, wakes the workers, takes tasks itself as
 * thread 0, then waits for those that joined to leave before it clears the job.
 */
#include "chart/RenderWorkers.h"

#include <algorithm>
#include <utility>

#include "tree/Cores.h"

namespace orrery {

namespace {

// More threads than this only add hand-over costs for a frame of a few milliseconds.
constexpr unsigned kMaxThreads = 16;

}  // namespace

TRenderWorkers::TRenderWorkers(unsigned threads) {
  if (threads == 0) threads = UsableCores();
  threads = std::min(threads, kMaxThreads);
  workers_.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i)
    workers_.emplace_back([this, i](std::stop_token stop) { WorkerLoop(stop, i); });
}

TRenderWorkers::~TRenderWorkers() {
  for (std::jthread& w : workers_) w.request_stop();
  workers_.clear();  // joins
}

void TRenderWorkers::Run(std::size_t count, const TTask& task, bool everyThread) {
  if (count == 0) return;
  if (workers_.empty() || count == 1) {
    for (std::size_t i = 0; i < count; ++i) task(i, 0);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    task_ = &task;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    failed_.store(false, std::memory_order_relaxed);
    error_ = nullptr;
    busy_ = 0;
    jobLimit_ = everyThread ? UINT32_MAX : limit_;
    ++generation_;
  }
  wake_.notify_all();
  Work(0);
  std::exception_ptr error;
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    // After a failure next_ may still be below count_; the null pointer then keeps a late worker
    // out of a finished job.
    task_ = nullptr;
    error = std::exchange(error_, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

void TRenderWorkers::Work(unsigned thread) {
  for (;;) {
    // Relaxed is enough: the counter only makes indices unique, and the mutex publishes the job.
    // With count_ 3, the fourth fetch gets 3 and its thread leaves.
    const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= count_ || failed_.load(std::memory_order_relaxed)) return;
    try {
      (*task_)(i, thread);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
      failed_.store(true, std::memory_order_relaxed);
    }
  }
}

void TRenderWorkers::WorkerLoop(std::stop_token stop, unsigned thread) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Comparing generations also catches a job published before this wait began, whose
      // notification went unheard.
      if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
      seen = generation_;
      // Every task handed out already: the job may be over, or about to be; stay out of it.
      if (task_ == nullptr || thread >= jobLimit_ ||
          next_.load(std::memory_order_relaxed) >= count_)
        continue;
      // Counted under the same lock as the check, so Run cannot see zero and clear the job in
      // between.
      ++busy_;
    }
    Work(thread);
    std::lock_guard lock(mutex_);
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace orrery
