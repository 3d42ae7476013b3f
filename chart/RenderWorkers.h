// Worker threads that draw a frame together with the thread that asks for it.
//
// Threads: the object owns ThreadCount() - 1 std::jthread workers for its whole life; the
// destructor stops and joins them, so no worker outlives its owner. Run is called by one
// thread at a time (the owner's, the window's thread in the program) and returns only when
// every task of the job is done, so whatever the tasks wrote is visible to the caller then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orrery {

class TRenderWorkers {
 public:
  // A task's body: task index in [0, count), thread index in [0, ThreadCount()). Two tasks that
  // run at the same time never share a thread index, so per-thread scratch can be indexed by it.
  using TTask = std::function<void(std::size_t task, unsigned thread)>;

  // threads: how many threads draw, the caller included; 0 takes the machine's core count.
  // 1 runs every job on the caller alone.
  explicit TRenderWorkers(unsigned threads = 0);
  ~TRenderWorkers();
  TRenderWorkers(const TRenderWorkers&) = delete;
  TRenderWorkers& operator=(const TRenderWorkers&) = delete;

  unsigned ThreadCount() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Runs task(i, thread) once for every i in [0, count), tasks handed out in order to
  // whichever thread is free. The first exception a task throws is rethrown here once the
  // others have finished; tasks not started by then are skipped. Returns once every task is
  // done, whether or not every worker woke for the job: on a machine busy with other threads
  // (a scan on every core), a worker not scheduled in time just misses it, and the caller
  // does the tasks it would have taken.
  // With `everyThread`, every thread may take the job's tasks, whatever Limit says.
  void Run(std::size_t count, const TTask& task, bool everyThread = false);
  // At most `threads` threads (the caller's included; 0: all) take the jobs from now on.
  void Limit(unsigned threads) {
    const std::lock_guard lock(mutex_);
    limit_ = threads == 0 ? ThreadCount() : threads;
  }

 private:
  void Work(unsigned thread);
  void WorkerLoop(std::stop_token stop, unsigned thread);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable_any done_;
  std::uint64_t generation_ = 0;  // one more for every job, so workers see each exactly once
  // Workers in the current job: a worker joins, under the lock, only while some of its tasks
  // are not handed out yet, and only joined workers read the job.
  unsigned busy_ = 0;
  unsigned limit_ = UINT32_MAX;     // workers from this index on stay out of jobs
  unsigned jobLimit_ = UINT32_MAX;  // and out of the current job
  const TTask* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::exception_ptr error_;
  // Last: destroyed (stopped and joined) before everything the workers use.
  std::vector<std::jthread> workers_;
};

}  // namespace orrery
