#include "tree/FolderHandles.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orrery {

namespace {

// Handles the scans now running have drawn, and the signal that some were given back.
std::mutex gShareLock;
std::condition_variable gShareGiven;
long gDrawn = 0;

// A shortage is waited out this long (in steps of 1 ms) before the opens give up.
constexpr int kMaxWaits = 2000;

// Descriptors open now, or -1 when /proc does not say.
long OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  long count = 0;
  while (const dirent* d = ::readdir(dir))
    if (d->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count - 1;  // the listing's own
}

}  // namespace

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TFolderHandleShare::TFolderHandleShare(unsigned threads) {
  const long perThread = static_cast<long>(kMinWindow + kBeyondWindow);
  std::unique_lock lock(gShareLock);
  long left = 0;
  for (;;) {
    rlimit limit{};
    long soft = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
      soft = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 30));
    long open = OpenDescriptors();
    if (open < 0) open = soft / 2;
    const long reserve = std::clamp(soft / 16, 2L, 64L);
    // What other scans drew is left out although their open handles were counted too: scans
    // at the same time then get less than they might, never more than there is.
    left = std::max(0L, soft - open - reserve - gDrawn);
    // Too little for even one walk: wait for a scan to end rather than starve it and this one
    // (a scan alone takes what there is).
    if (left >= perThread || gDrawn == 0) break;
    gShareGiven.wait(lock);
  }
  threads_ = static_cast<unsigned>(
      std::clamp(left / perThread, 1L, static_cast<long>(std::max(threads, 1u))));
  window_ = static_cast<std::size_t>(
      std::clamp(left / static_cast<long>(threads_) - static_cast<long>(kBeyondWindow),
                 static_cast<long>(kMinWindow), static_cast<long>(kMaxWindow)));
  drawn_ = static_cast<long>(threads_) * static_cast<long>(window_ + kBeyondWindow);
  gDrawn += drawn_;
}

TFolderHandleShare::~TFolderHandleShare() {
  {
    const std::lock_guard lock(gShareLock);
    gDrawn -= drawn_;
  }
  gShareGiven.notify_all();
}

bool THandlePatience::Wait(int& tries) {
  if (exhausted_.load(std::memory_order_relaxed)) return false;
  if (tries++ >= kMaxWaits) {
    exhausted_.store(true, std::memory_order_relaxed);
    return false;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

}  // namespace orrery
