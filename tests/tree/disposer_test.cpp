// What the window lets go of is freed on the disposer's thread, in the order handed over, and
// nothing handed over outlives the disposer.
#include "tree/Disposer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tree/HandBuilt.h"
#include "tree/TreeElement.h"

namespace orrery {
namespace {

// Where and in which order the things handed over were destroyed.
struct TLog {
  std::mutex Lock;
  std::vector<int> Order;
  std::vector<std::thread::id> Threads;
};

struct TRecorded {
  TRecorded(TLog& log, int id) : Log(&log), Id(id) {}
  TRecorded(TRecorded&& other) noexcept : Log(std::exchange(other.Log, nullptr)), Id(other.Id) {}
  TRecorded& operator=(TRecorded&&) = delete;
  ~TRecorded() {
    if (Log == nullptr) return;  // moved from
    const std::lock_guard guard(Log->Lock);
    Log->Order.push_back(Id);
    Log->Threads.push_back(std::this_thread::get_id());
  }
  TLog* Log;
  int Id;
};

TEST(Disposer, FreesOffTheCallersThreadInTheOrderHandedOver) {
  TLog log;
  TDisposer disposer;
  disposer.Wait();  // nothing handed over: nothing to wait for
  for (int i = 0; i < 50; ++i) disposer.Dispose(std::make_unique<TRecorded>(log, i));
  disposer.Dispose(TRecorded(log, 50));
  disposer.Wait();
  const std::lock_guard guard(log.Lock);
  ASSERT_EQ(log.Order.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(log.Order[static_cast<std::size_t>(i)], i);
  for (const std::thread::id id : log.Threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(Disposer, WhatIsLeftGoesWithIt) {
  TLog log;
  {
    TDisposer disposer;
    for (int i = 0; i < 20; ++i) disposer.Dispose(std::make_shared<TRecorded>(log, i));
  }
  EXPECT_EQ(log.Order.size(), 20u);
}

TEST(Disposer, TakesTheLastOwnerOfABigTree) {
  auto tree = std::make_unique<TFolderTree>();
  SetRootPath(*tree, "/t");
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("f" + std::to_string(i));
  const std::vector<std::string_view> views(names.begin(), names.end());
  MakeChildren(*tree, tree->Root(), views);
  std::thread::id freedOn;
  std::shared_ptr<const TFolderTree> shared(tree.release(), [&](const TFolderTree* t) {
    freedOn = std::this_thread::get_id();
    std::default_delete<const TFolderTree>()(t);
  });
  TDisposer disposer;
  std::shared_ptr<const TFolderTree> kept = shared;
  disposer.Dispose(std::move(shared));
  disposer.Wait();
  EXPECT_EQ(freedOn, std::thread::id());  // another owner remains
  EXPECT_EQ(kept->Root().ChildCount(), 10000u);
  disposer.Dispose(std::move(kept));
  disposer.Wait();
  EXPECT_NE(freedOn, std::thread::id());
  EXPECT_NE(freedOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace orrery
