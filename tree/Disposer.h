// Frees what a thread that must stay quick lets go of, on a thread of its own: a tree of
// millions of nodes takes tens of milliseconds to free, which no event of the window should
// wait for.
//
// Whatever is handed over belongs to the disposer from then on, and is destroyed on its
// thread, in the order handed over; the thread starts with the first hand-over. The disposer
// owns it all until then: its destructor frees what is left and joins its thread, so nothing
// handed over outlives it. What is handed over must need nothing from the thread that handed
// it over (the last owner of a tree, say, whose readers are gone first).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace orrery {

class TDisposer {
 public:
  TDisposer() = default;
  // Frees everything handed over, then joins the thread.
  ~TDisposer();
  TDisposer(const TDisposer&) = delete;
  TDisposer& operator=(const TDisposer&) = delete;

  // `thing` (a unique_ptr, a shared_ptr, a vector: anything movable) is destroyed on the
  // disposer's thread. Should that thread not start, or the queue not grow, it is destroyed
  // here instead, as it would have been without a disposer.
  template <typename T>
  void Dispose(T thing) {
    std::unique_ptr<THeld> held;
    try {
      held = std::make_unique<THeldAs<T>>(std::move(thing));
    } catch (...) {
      return;  // `thing` goes here
    }
    Hand(std::move(held));
  }

  // Waits until everything handed over so far is destroyed.
  void Wait();

 private:
  struct THeld {
    virtual ~THeld() = default;
  };
  template <typename T>
  struct THeldAs final : THeld {
    explicit THeldAs(T thing) : Thing(std::move(thing)) {}
    T Thing;
  };
  void Hand(std::unique_ptr<THeld> held);
  void Run(std::stop_token stop);

  std::mutex lock_;  // guards the queue and the counts
  std::condition_variable_any wake_;
  std::deque<std::unique_ptr<THeld>> queue_;
  std::size_t handed_ = 0;
  std::size_t freed_ = 0;
  std::jthread thread_;  // last: it ends before the queue it takes from goes
};

}  // namespace orrery
