/*
 * Finds the elements of a tree that a filter matches and answers questions about them. TNodeIndex
 * numbers the tree breadth first, one run per folder with children, the root being 0. FindMatches
 * tests the numbered elements on several threads and sets one bit per match, from which TMatches
 * derives counts, sizes and orders. TFindPass does both on a thread of its own, with a shared stop
 * flag, and hands the result over through Take. Index and matches point into the tree, so it must
 * outlive them unchanged.
 */
#include "find/Matches.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <optional>

#include "tree/Cores.h"

namespace orrery {

namespace {

std::uintptr_t Address(const TTreeElement* e) {
  return reinterpret_cast<std::uintptr_t>(e);
}

void SetBit(std::vector<std::uint64_t>& bits, std::size_t i) {
  bits[i / 64] |= std::uint64_t{1} << (i % 64);
}

bool GetBit(const std::vector<std::uint64_t>& bits, std::size_t i) {
  return ((bits[i / 64] >> (i % 64)) & 1) != 0;
}

// The bits [first, end) of word w, in place.
std::uint64_t WordPart(const std::vector<std::uint64_t>& bits, std::size_t w, std::size_t first,
                       std::size_t end) {
  // Word w must overlap the range, which keeps both shifts below 64. For [70, 130), word 1 loses
  // its bits 0 to 5 and word 2 keeps only bits 0 and 1.
  std::uint64_t word = bits[w];
  const std::size_t lo = w * 64;
  if (first > lo) word &= ~std::uint64_t{0} << (first - lo);
  if (end < lo + 64) word &= (std::uint64_t{1} << (end - lo)) - 1;
  return word;
}

bool AnyBit(const std::vector<std::uint64_t>& bits, std::size_t first, std::size_t end) {
  if (first >= end) return false;
  for (std::size_t w = first / 64; w <= (end - 1) / 64; ++w)
    if (WordPart(bits, w, first, end) != 0) return true;
  return false;
}

// visit(i) for every set bit i in [first, end), in order.
template <typename Visit>
void EachBit(const std::vector<std::uint64_t>& bits, std::size_t first, std::size_t end,
             Visit&& visit) {
  if (first >= end) return;
  for (std::size_t w = first / 64; w <= (end - 1) / 64; ++w)
    for (std::uint64_t word = WordPart(bits, w, first, end); word != 0; word &= word - 1)
      visit(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
}

// Nodes per piece of work: a whole number of 64-bit words, so that no two threads ever write
// the same word of the match bits.
constexpr std::size_t kBlock = 4096;
// Nodes between two looks at the stop: a filter's cost per name is bounded, so a stopped
// pass ends within this many names, not a block's worth (which took seconds with a long set).
constexpr std::size_t kStopEvery = 16;

}  // namespace

TNodeIndex::TNodeIndex(const TTreeElement& root, const std::atomic<bool>* stop) : root_(&root) {
  if (root.ChildCount() > 0) {
    runs_.push_back({root.Children().data(), root.ChildCount(), 1, 0, 0});
    size_ += root.ChildCount();
  }
  // Breadth first: a folder's run is made while its own run is read, so it comes after it.
  for (std::size_t k = 0; k < runs_.size(); ++k) {
    if (stop != nullptr && k % 1024 == 0 && stop->load(std::memory_order_relaxed)) {
      // byAddress_ is still empty here, so an index that gave up cannot look up its nodes;
      // complete_ says so.
      complete_ = false;
      return;
    }
    // A copy, since push_back below may move runs_ and leave a reference dangling.
    const TRun run = runs_[k];
    for (std::size_t j = 0; j < run.Count; ++j) {
      const TTreeElement& c = run.First[j];
      if (c.ChildCount() == 0) continue;
      // size_ is the next free number. If the root's children are 1 to 3 and number 2 is the first
      // with children, those start at 4, and their run records parent 2 in run 0.
      runs_.push_back({c.Children().data(), c.ChildCount(), size_, run.Index + j, k});
      size_ += c.ChildCount();
    }
  }
  byAddress_.resize(runs_.size());
  std::iota(byAddress_.begin(), byAddress_.end(), 0u);
  std::sort(byAddress_.begin(), byAddress_.end(), [this](std::uint32_t a, std::uint32_t b) {
    return Address(runs_[a].First) < Address(runs_[b].First);
  });
}

std::size_t TNodeIndex::IndexOf(const TTreeElement& node) const {
  if (&node == root_) return 0;
  const std::uintptr_t at = Address(&node);
  const auto after = std::upper_bound(
      byAddress_.begin(), byAddress_.end(), at,
      [this](std::uintptr_t a, std::uint32_t r) { return a < Address(runs_[r].First); });
  if (after == byAddress_.begin()) return kNone;
  // Each run is one array, so only the last one starting at or before the address can hold the
  // node. The offset test then rejects an address past its end, such as an element of another
  // tree.
  const TRun& run = runs_[*(after - 1)];
  const std::size_t offset = (at - Address(run.First)) / sizeof(TTreeElement);
  return offset < run.Count ? run.Index + offset : kNone;
}

TMatches::TMatches(std::shared_ptr<const TNodeIndex> index,
                   std::shared_ptr<const TSizeReader> sizes, std::vector<std::uint64_t> bits)
    : index_(std::move(index)),
      sizes_(std::move(sizes)),
      match_(std::move(bits)),
      below_(match_.size()) {
  for (const std::uint64_t w : match_) count_ += std::popcount(w);
  const std::span<const TNodeIndex::TRun> runs = index_->Runs();
  // Deepest runs first: a folder's flag is complete before its own run is read.
  for (auto r = runs.rbegin(); r != runs.rend(); ++r) {
    const std::size_t end = r->Index + r->Count;
    if (AnyBit(match_, r->Index, end) || AnyBit(below_, r->Index, end)) SetBit(below_, r->Parent);
  }
  // Runs whose folder is a match or lies in one, from the top down: a match there adds no bytes.
  std::vector<bool> covered(runs.size());
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const TNodeIndex::TRun& r = runs[k];
    // The parent run stands earlier, so its flag is final. If a 10 GB folder and a 2 GB file in it
    // both match, size_ gains 10 GB while count_ counts both. Run 0 names itself as its parent
    // run, hence k > 0.
    covered[k] = k > 0 && (GetBit(match_, r.Parent) || covered[r.ParentRun]);
    if (covered[k]) continue;
    EachBit(match_, r.Index, r.Index + r.Count,
            [&](std::size_t i) { size_ = SaturatingAdd(size_, SizeOf(r.First[i - r.Index])); });
  }
}

template <typename Visit>
void TMatches::EachMatch(Visit&& visit) const {
  for (const TNodeIndex::TRun& r : index_->Runs())
    EachBit(match_, r.Index, r.Index + r.Count,
            [&](std::size_t i) { visit(r.First[i - r.Index], i); });
}

std::vector<const TTreeElement*> TMatches::LargestFirst() const {
  std::vector<std::pair<const TTreeElement*, std::size_t>> all;
  all.reserve(static_cast<std::size_t>(count_));
  EachMatch([&](const TTreeElement& e, std::size_t i) { all.emplace_back(&e, i); });
  std::sort(all.begin(), all.end(), [this](const auto& a, const auto& b) {
    // Equal sizes fall back on the number, which no two elements share, so the order is total and
    // is the one Next follows.
    const std::int64_t sa = SizeOf(*a.first), sb = SizeOf(*b.first);
    return sa != sb ? sa > sb : a.second < b.second;
  });
  std::vector<const TTreeElement*> out;
  out.reserve(all.size());
  for (const auto& m : all) out.push_back(m.first);
  return out;
}

const TTreeElement* TMatches::Next(const TTreeElement* from, bool backwards) const {
  struct TKey {
    std::int64_t Size;
    std::size_t Index;
    // Comes earlier in the order: larger first, then by number.
    bool Before(const TKey& o) const { return Size != o.Size ? Size > o.Size : Index < o.Index; }
  };
  // One pass over the matches finds the neighbour without sorting. Among sizes 30, 20 and 10,
  // forwards from 20 gives 10, and from 10 goes round to 30. When `from` is null or no match,
  // start stays empty and the answer is the first match, or the last when going backwards; without
  // matches it is null.
  std::optional<TKey> start;
  if (from != nullptr && Contains(*from)) start = TKey{SizeOf(*from), index_->IndexOf(*from)};
  const TTreeElement* best = nullptr;  // the nearest beyond `start` the way we go
  const TTreeElement* end = nullptr;   // the first (last) of all, for going round
  TKey bestKey{}, endKey{};
  EachMatch([&](const TTreeElement& e, std::size_t i) {
    const TKey key{SizeOf(e), i};
    const auto nearer = [&](const TKey& a, const TKey& b) {
      return backwards ? b.Before(a) : a.Before(b);
    };
    if (end == nullptr || nearer(key, endKey)) {
      end = &e;
      endKey = key;
    }
    const bool beyond = start && (backwards ? key.Before(*start) : start->Before(key));
    if (beyond && (best == nullptr || nearer(key, bestKey))) {
      best = &e;
      bestKey = key;
    }
  });
  return best != nullptr ? best : end;
}

std::unique_ptr<TMatches> FindMatches(std::shared_ptr<const TNodeIndex> index,
                                      const TFilter& filter, TSizeKind sizes, unsigned threads,
                                      const std::atomic<bool>* stop) {
  const auto reader = std::make_shared<const TSizeReader>(index->Root(), sizes);
  const std::size_t size = index->Size();
  std::vector<std::uint64_t> bits((size + 63) / 64);
  const std::span<const TNodeIndex::TRun> runs = index->Runs();
  const std::size_t blocks = (size + kBlock - 1) / kBlock;
  std::atomic<std::size_t> nextBlock = 0;
  std::atomic<bool> stopped = false;
  const auto work = [&](const TFilter& matcher) {
    const auto stopping = [&] {
      // `stopped` is set only by a thread that gives up, so a stop that comes after the last look
      // does not discard a complete result.
      if (stop == nullptr || !stop->load(std::memory_order_relaxed)) return false;
      stopped.store(true, std::memory_order_relaxed);
      return true;
    };
    for (std::size_t b; (b = nextBlock.fetch_add(1, std::memory_order_relaxed)) < blocks;) {
      const std::size_t first = std::max<std::size_t>(b * kBlock, 1);  // never the root
      const std::size_t end = std::min(size, (b + 1) * kBlock);
      // A tree of only a root has size 1 and no runs; the search below would then step before the
      // first run.
      if (first >= end) continue;
      auto r = std::upper_bound(
                   runs.begin(), runs.end(), first,
                   [](std::size_t i, const TNodeIndex::TRun& run) { return i < run.Index; }) -
               1;
      for (std::size_t i = first; i < end; ++i) {
        if ((i - first) % kStopEvery == 0 && stopping()) return;
        if (i >= r->Index + r->Count) ++r;  // runs number the nodes without gaps
        if (matcher.Matches(r->First[i - r->Index], *reader)) SetBit(bits, i);
      }
    }
  };
  if (threads == 0) threads = UsableCores();
  {
    // The jthreads join at the end of this scope, so `bits` and `stopped` are read only after the
    // last write; that join is also why relaxed atomics suffice.
    std::vector<std::jthread> helpers;
    // The calling thread works too, so 3 blocks and 8 threads start 2 helpers.
    for (unsigned t = 1; t < threads && t < blocks; ++t)
      helpers.emplace_back([&work, own = filter.Copy()] { work(*own); });
    work(filter);
  }
  if (stopped.load(std::memory_order_relaxed)) return nullptr;
  return std::make_unique<TMatches>(std::move(index), reader, std::move(bits));
}

TFindPass::TFindPass(const TTreeElement& root, std::shared_ptr<const TFilter> filter,
                     std::shared_ptr<const TNodeIndex> index, TSizeKind sizes, unsigned threads)
    : filter_(std::move(filter)) {
  // Started in the body, once the members are set. The thread holds `this` and a reference to
  // `root`, so the pass must stay where it is and the tree must live until the thread has ended.
  thread_ = std::jthread([this, &root, index = std::move(index), sizes, threads]() mutable {
    if (!index) index = std::make_shared<const TNodeIndex>(root, &stop_);
    if (index->Complete() && !stop_.load(std::memory_order_relaxed))
      result_ = FindMatches(std::move(index), *filter_, sizes, threads, &stop_);
    // Set last and with release, so whoever reads true with acquire sees result_ too. It is set
    // after a stop as well, when result_ may be null.
    done_.store(true, std::memory_order_release);
  });
}

TFindPass::~TFindPass() {
  stop_.store(true, std::memory_order_relaxed);
  // Joined before the members go, since the thread still uses filter_, stop_ and result_.
  if (thread_.joinable()) thread_.join();
}

void TFindPass::Stop() {
  stop_.store(true, std::memory_order_relaxed);
}

std::unique_ptr<TMatches> TFindPass::Take() {
  // Waits for the pass to end. A second call gives null, as the first has moved the result out.
  if (thread_.joinable()) thread_.join();
  return std::move(result_);
}

}  // namespace orrery
