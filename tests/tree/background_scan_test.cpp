// The scan behind "Open" on threads of its own: it ends once with the same tree as a scan on
// the caller's thread, its progress can be read while it runs, and a stop or the object's end
// cuts it short at any point without a race. Run under ThreadSanitizer too.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ScanOptions.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "tree/BackgroundScan.h"

namespace orrery {
namespace {

using testing::Threads;

// 30 folders of 20 files each, two levels deep.
void MakeFolders(const testing::TempFolder& tmp) {
  for (int d = 0; d < 30; ++d)
    for (int f = 0; f < 20; ++f)
      tmp.File("d" + std::to_string(d) + "/sub/f" + std::to_string(f),
               std::string(static_cast<std::size_t>(f + 1), 'x'));
}

// Waits for `onDone` without a timed assertion: the scan always ends.
class DoneSignal {
 public:
  std::function<void()> Callback() {
    return [this] {
      const std::lock_guard lock(mutex_);
      ++calls_;
      changed_.notify_all();
    };
  }
  int Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return calls_ > 0; });
    return calls_;
  }
  int Calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
};

TEST(BackgroundScan, EndsOnceWithTheTreeOfAPlainScanForAnyThreadCount) {
  testing::TempFolder tmp;
  MakeFolders(tmp);
  TFolderTree plain;
  ReadFolderTree(plain, tmp.path(), UserCollator(), Threads(1));
  for (const unsigned threads : {1u, 2u, 4u, 0u}) {
    SCOPED_TRACE(threads);
    DoneSignal done;
    TBackgroundScan scan(tmp.path(), Threads(threads), done.Callback());
    // Read the progress while the scan's threads write it, as the window's timer does.
    while (!scan.Done()) {
      (void)scan.Progress().Entries();
      (void)scan.Progress().CurrentFolder();
      (void)scan.Seconds();
      std::this_thread::yield();
    }
    EXPECT_EQ(done.Wait(), 1);
    const std::unique_ptr<TFolderTree> tree = scan.TakeTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(scan.TakeTree(), nullptr) << "the tree is given away once";
    EXPECT_FALSE(scan.Result().Stopped);
    EXPECT_EQ(scan.Result().UnreadableFolders, 0);
    EXPECT_EQ(tree->Root().Size, plain.Root().Size);
    EXPECT_EQ(tree->Root().Count(), plain.Root().Count());
    EXPECT_EQ(scan.Progress().Entries(), plain.Root().Count());
    testing::ExpectTotalsAreSums(tree->Root());
    EXPECT_EQ(done.Calls(), 1);
  }
}

// Stop at the start, part-way and after the end; and an object that goes while its scan runs.
TEST(BackgroundScan, StopOrTheEndOfTheObjectCutsTheScanShort) {
  testing::TempFolder tmp;
  MakeFolders(tmp);
  const struct {
    const char* name;
    int stopAtFolder;  // the scan is stopped as this folder is about to be listed; -1: never
  } cases[] = {{"before the first folder", 0}, {"part-way", 12}, {"never", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> folders{0};
    std::atomic<TBackgroundScan*> self{nullptr};
    std::mutex started;
    std::unique_lock hold(started);  // the scan waits at its first folder until `self` is set
    TScanOptions options = Threads(2);
    options.BeforeFolder = [&] {
      { const std::lock_guard wait(started); }
      if (folders.fetch_add(1) == c.stopAtFolder) self.load()->Stop();
    };
    DoneSignal done;
    TBackgroundScan scan(tmp.path(), options, done.Callback());
    self = &scan;
    hold.unlock();
    done.Wait();
    ASSERT_TRUE(scan.Done());
    EXPECT_EQ(scan.Result().Stopped, c.stopAtFolder >= 0);
    const std::unique_ptr<TFolderTree> tree = scan.TakeTree();
    ASSERT_NE(tree, nullptr);
    testing::ExpectTotalsAreSums(tree->Root());
    if (c.stopAtFolder < 0) {
      EXPECT_EQ(tree->Root().Count(), 30 * 22);
    } else {
      EXPECT_LT(tree->Root().Count(), 30 * 22);
    }
  }
  // The window drops a running scan when a new "Open" comes: the object's end stops it and
  // waits for its threads, whatever they were doing.
  for (int k = 0; k < 20; ++k) {
    DoneSignal done;
    auto scan = std::make_unique<TBackgroundScan>(tmp.path(), Threads(2), done.Callback());
    for (int i = 0; i < k; ++i) std::this_thread::yield();
    scan.reset();
    EXPECT_EQ(done.Calls(), 1) << "onDone has run before the object is gone";
  }
}

// Stop while a folder of thousands of entries is being listed: the listing ends part-way, the
// scan reports itself stopped, and the folder does not count as unreadable.
TEST(BackgroundScan, StopInTheMiddleOfABigFolderIsAStopNotAnUnreadableFolder) {
  testing::TempFolder tmp;
  constexpr int kFiles = 5000;
  for (int i = 0; i < kFiles; ++i) tmp.File("big/f" + std::to_string(i));
  std::atomic<int> folders{0};
  std::atomic<TBackgroundScan*> self{nullptr};
  std::mutex started;
  std::unique_lock hold(started);
  TScanOptions options = Threads(1);
  options.BeforeFolder = [&] {
    { const std::lock_guard wait(started); }
    if (folders.fetch_add(1) == 1) self.load()->Stop();  // as "big" is about to be listed
  };
  DoneSignal done;
  TBackgroundScan scan(tmp.path(), options, done.Callback());
  self = &scan;
  hold.unlock();
  done.Wait();
  EXPECT_TRUE(scan.Result().Stopped);
  EXPECT_EQ(scan.Result().UnreadableFolders, 0);
  const std::unique_ptr<TFolderTree> tree = scan.TakeTree();
  ASSERT_EQ(tree->Root().ChildCount(), 1u);
  const TTreeElement& big = tree->Root().Children()[0];
  EXPECT_FALSE(big.CouldNotBeRead());
  EXPECT_LT(big.ChildCount(), static_cast<std::size_t>(kFiles)) << "the listing ends part-way";
  testing::ExpectTotalsAreSums(tree->Root());
}

// The first `n` cores of `from`.
cpu_set_t FirstCores(const cpu_set_t& from, int n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && n > 0; ++cpu)
    if (CPU_ISSET(cpu, &from)) {
      CPU_SET(cpu, &set);
      --n;
    }
  return set;
}

// "Open" leaves the thread count at its default: one thread per core of the machine, also
// where the process may run on fewer (a scan waits on the disk more than it computes), so the
// count is taken as the test runs, on one and on two cores too (the threads the scan starts
// inherit the test thread's affinity). Each folder's listing takes a few milliseconds longer
// than it would, long enough for every thread to be handed folders to read; the threads seen
// reading are counted.
TEST(BackgroundScan, TheDefaultReadsWithOneThreadPerCore) {
  testing::TempFolder tmp;
  MakeFolders(tmp);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t expected = std::min(cores, 61u);  // 61 folders to read
  cpu_set_t own;
  ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
  std::vector<int> affinities = {0};  // 0: as the test runs
  for (const int n : {1, 2})
    if (n < CPU_COUNT(&own)) affinities.push_back(n);
  for (const int n : affinities) {
    SCOPED_TRACE(n == 0 ? "every core" : std::to_string(n) + " core(s)");
    if (n > 0) {
      const cpu_set_t few = FirstCores(own, n);
      ASSERT_EQ(::sched_setaffinity(0, sizeof few, &few), 0);
    }
    std::mutex lock;
    std::condition_variable arrived;
    std::set<std::thread::id> threads;
    TScanOptions options;  // as the window's: Threads 0
    // Each folder below the start folder (whose listing holds 30) waits, a moment at most, for
    // every thread to have one, so that on a machine of many cores, or a busy one, no thread
    // finds the folders all taken before it starts.
    bool first = true;
    options.BeforeFolder = [&] {
      std::unique_lock hold(lock);
      threads.insert(std::this_thread::get_id());
      arrived.notify_all();
      if (!std::exchange(first, false))
        arrived.wait_for(hold, std::chrono::milliseconds(200),
                         [&] { return threads.size() >= expected; });
    };
    DoneSignal done;
    TBackgroundScan scan(tmp.path(), options, done.Callback());
    done.Wait();
    ASSERT_EQ(::sched_setaffinity(0, sizeof own, &own), 0);
    EXPECT_EQ(threads.size(), expected);
    EXPECT_EQ(scan.TakeTree()->Root().Count(), 30 * 22);
  }
}

}  // namespace
}  // namespace orrery
