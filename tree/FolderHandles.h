// How walks of the file system share the process's open files. A walk keeps the handles of
// the folders on its way down open, so that it can go back up without a path; on many threads
// and deep trees that is many handles at once, and the usual soft limit of 1,024 is far below
// what the system allows. So the programs raise the limit at start, each scan sizes its
// threads' windows of open folders from what the limit leaves (with a reserve for the rest of
// the process: the window's toolkit, its settings file, an export), and a walk that still
// finds no handle free closes its oldest ones and tries again: running out of handles is never
// a folder's own fault.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "tree/FileDescriptor.h"

namespace orrery {

// Raises the soft limit on open files to the hard limit. For a program's start, before its
// threads; best effort: a limit that cannot be raised stays as it is.
void RaiseOpenFileLimit();

// One scan's share of the process's handles, drawn when the scan starts and given back when
// it ends: how many threads walk, and how many folders each keeps open on its way down (at
// most kMaxWindow). Scans at the same time (the sources of a chart) share what is left.
class TFolderHandleShare {
 public:
  static constexpr std::size_t kMaxWindow = 64;
  // Fewest handles a walk can go down and back up with: its folder and the one being opened.
  static constexpr std::size_t kMinWindow = 2;
  // Beyond its window a walk holds for a moment a folder being reopened, and a folder it hands
  // to another thread waits with its handle open.
  static constexpr std::size_t kBeyondWindow = 2;

  // For a scan that would run `threads` threads (at least one).
  explicit TFolderHandleShare(unsigned threads);
  ~TFolderHandleShare();
  TFolderHandleShare(const TFolderHandleShare&) = delete;
  TFolderHandleShare& operator=(const TFolderHandleShare&) = delete;

  // No more than asked; fewer when the handles left would give each less than its minimum
  // window (the tree is the same for any number of threads).
  unsigned Threads() const { return threads_; }
  std::size_t Window() const { return window_; }

 private:
  unsigned threads_ = 1;
  std::size_t window_ = kMinWindow;
  long drawn_ = 0;
};

// The errors of an open that say the process or the system has no handle left.
inline bool OutOfHandles(int error) {
  return error == EMFILE || error == ENFILE;
}

// How long the opens of one walk (of all the threads of one scan) wait for other threads to
// close handles. A shortage that lasts longer is no passing one: the opens after it fail at
// once instead of each waiting again, until one succeeds.
class THandlePatience {
 public:
  // One more try after an open found no handle free; `tries` counts this open's waits.
  bool Wait(int& tries);
  // An open succeeded: handles are there again.
  void Opened() {
    if (exhausted_.load(std::memory_order_relaxed))
      exhausted_.store(false, std::memory_order_relaxed);
  }

 private:
  std::atomic<bool> exhausted_{false};
};

// `open()` (a call that returns a new descriptor, or -1 and errno) as a walk makes it: while it
// fails for want of handles, `release()` closes one of the caller's own that it can do without
// (false when none is left), and else the caller waits for other threads to close theirs, as
// long as `patience` allows. The error that ends it is left in errno.
template <class TOpen, class TRelease>
TFileDescriptor OpenWithHandles(TOpen open, TRelease release, THandlePatience& patience) {
  int tries = 0;
  for (;;) {
    TFileDescriptor fd(open());
    if (fd) {
      patience.Opened();
      return fd;
    }
    if (!OutOfHandles(errno)) return fd;
    const int error = errno;
    if (!release() && !patience.Wait(tries)) {
      errno = error;
      return fd;
    }
  }
}

}  // namespace orrery
