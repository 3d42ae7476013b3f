#include "tree/Disposer.h"

#include <system_error>

namespace orrery {

TDisposer::~TDisposer() {
  if (!thread_.joinable()) return;
  Wait();
  thread_.request_stop();
  thread_.join();
}

void TDisposer::Hand(std::unique_ptr<THeld> held) {
  try {
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    const std::lock_guard guard(lock_);
    queue_.push_back(std::move(held));
    ++handed_;
  } catch (const std::exception&) {
    return;  // no thread, or no room in the queue: `held` goes here
  }
  wake_.notify_all();
}

void TDisposer::Wait() {
  std::unique_lock guard(lock_);
  wake_.wait(guard, [this] { return freed_ == handed_; });
}

void TDisposer::Run(std::stop_token stop) {
  std::unique_lock guard(lock_);
  for (;;) {
    if (!wake_.wait(guard, stop, [this] { return !queue_.empty(); })) return;
    std::unique_ptr<THeld> next = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    next.reset();  // the freeing itself, with the queue open to more
    guard.lock();
    ++freed_;
    wake_.notify_all();
  }
}

}  // namespace orrery
