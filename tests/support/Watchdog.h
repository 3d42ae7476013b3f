// A bound on work that would crawl for minutes on a regression: the work runs on a thread of
// its own, and when it has not ended within the bound the test process ends at once, failed,
// saying what took too long. Nothing can stop such work from outside, and waiting for it is
// the hang this guards against; each test runs in a process of its own, so only the test
// that overran fails. The bound is generous (seconds where the work takes milliseconds): it
// catches a cost that grew by orders, never a slow machine.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace orrery::testing {

template <typename Work>
void WithinOrFail(std::chrono::seconds bound, const std::string& what, Work&& work) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::jthread thread([&] {
    work();
    const std::lock_guard lock(mutex);
    done = true;
    ended.notify_all();
  });
  std::unique_lock lock(mutex);
  if (!ended.wait_for(lock, bound, [&] { return done; })) {
    std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", what.c_str(),
                 static_cast<long long>(bound.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
}

}  // namespace orrery::testing
