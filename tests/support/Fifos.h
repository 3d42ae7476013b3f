// Feeding a FIFO a test made in its own folder, as a writer that comes once and goes.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace orrery::testing {

// A FIFO's reader may go while a test's thread writes to it (the window cancels a read): the
// write then fails on that thread instead of SIGPIPE ending the whole test program. Call it
// on the writing thread, never on one that starts programs (they would inherit the mask).
inline void NoPipeSignalOnThisThread() {
  sigset_t pipe;
  ::sigemptyset(&pipe);
  ::sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// Writes `bytes` into the FIFO `path` once a reader has it open and `ready` holds, then closes
// it; gives up, unwritten, as soon as `giveUp` holds first. Whether every byte went. Runs on a
// writer thread of its own (see NoPipeSignalOnThisThread).
inline bool FeedOnce(const std::string& path, const std::string& bytes,
                     const std::function<bool()>& ready, const std::function<bool()>& giveUp) {
  NoPipeSignalOnThisThread();
  int fd = -1;
  while (!ready() || (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    if (giveUp()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::fcntl(fd, F_SETFL, 0);  // blocking writes: the reader takes the bytes as it goes
  bool whole = true;
  for (std::size_t at = 0; at < bytes.size() && whole;) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    whole = n > 0;
    if (whole) at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return whole;
}

}  // namespace orrery::testing
