// The matches of a filter in a tree: a bit per node, their count and their total size, and the
// folders that hold matches below them. Found by a pass over the tree that can run on its own
// threads (TFindPass) while the window goes on. Plain C++, no Qt.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "find/Filter.h"
#include "tree/TreeElement.h"

namespace orrery {

// Numbers the nodes of a tree without touching them: the root is 0, and each folder's children,
// one contiguous range of nodes, get consecutive numbers (a run). A node's number is then its
// run's first number plus its place in the run, found from its address. Good while the tree's
// listings stay as they are: a removal or a new tree wants a new index.
class TNodeIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct TRun {
    const TTreeElement* First;
    std::size_t Count;
    std::size_t Index;      // the number of First
    std::size_t Parent;     // the number of the folder whose children these are
    std::size_t ParentRun;  // the run that holds that folder; the root's children: 0 too
  };

  // Numbers the tree below `root`; `stop`, when set meanwhile, ends the work early and leaves
  // the index incomplete (fit for nothing but being dropped).
  explicit TNodeIndex(const TTreeElement& root, const std::atomic<bool>* stop = nullptr);
  bool Complete() const { return complete_; }
  const TTreeElement& Root() const { return *root_; }
  std::size_t Size() const { return size_; }
  // The node's number, or kNone for a node of another tree.
  std::size_t IndexOf(const TTreeElement& node) const;
  // Every run; a folder's run comes after the run that holds the folder.
  std::span<const TRun> Runs() const { return runs_; }

 private:
  const TTreeElement* root_;
  std::size_t size_ = 1;
  bool complete_ = true;
  std::vector<TRun> runs_;
  std::vector<std::uint32_t> byAddress_;  // places in runs_, by First's address
};

class TMatches {
 public:
  // `sizes`: the size in use, as the pass read it; it reads the same tree as `index`.
  TMatches(std::shared_ptr<const TNodeIndex> index, std::shared_ptr<const TSizeReader> sizes,
           std::vector<std::uint64_t> bits);

  const std::shared_ptr<const TNodeIndex>& Index() const { return index_; }
  // Every matching element (the root is never one).
  std::int64_t Count() const { return count_; }
  // Their size in the size in use, each byte once: a match inside a matching folder adds
  // nothing more.
  std::int64_t Size() const { return size_; }
  // The size in use of `element` (the index's root or a node below it), as Size counts it.
  std::int64_t SizeOf(const TTreeElement& element) const { return (*sizes_)(element); }
  TSizeKind SizeKind() const { return sizes_->Kind(); }
  bool Contains(const TTreeElement& element) const { return Test(match_, element); }
  // A match lies somewhere below `folder`.
  bool HoldsBelow(const TTreeElement& folder) const { return Test(below_, folder); }

  // Every match, largest first (by SizeOf; equal sizes in the index's order).
  std::vector<const TTreeElement*> LargestFirst() const;
  // The match after `from` in that order (before it when backwards), round at the ends;
  // from nullptr (or an element that is no match) the first (last) of all. Null without any.
  const TTreeElement* Next(const TTreeElement* from, bool backwards) const;

 private:
  static bool Bit(const std::vector<std::uint64_t>& bits, std::size_t i) {
    return ((bits[i / 64] >> (i % 64)) & 1) != 0;
  }
  bool Test(const std::vector<std::uint64_t>& bits, const TTreeElement& e) const {
    const std::size_t i = index_->IndexOf(e);
    return i != TNodeIndex::kNone && Bit(bits, i);
  }
  // Calls visit(element, index) for every match, in index order.
  template <typename Visit>
  void EachMatch(Visit&& visit) const;

  std::shared_ptr<const TNodeIndex> index_;
  std::shared_ptr<const TSizeReader> sizes_;
  std::vector<std::uint64_t> match_;
  std::vector<std::uint64_t> below_;
  std::int64_t count_ = 0;
  std::int64_t size_ = 0;
};

// Matches `filter` against every element below `index`'s root, on `threads` threads (the
// caller's included; 0: one per core), sizes read in `sizes` (for Freed the tree is walked
// once more first). Null when `stop` was set before the pass ended.
std::unique_ptr<TMatches> FindMatches(std::shared_ptr<const TNodeIndex> index,
                                      const TFilter& filter, TSizeKind sizes, unsigned threads,
                                      const std::atomic<bool>* stop = nullptr);

// One pass of FindMatches on threads of its own, from construction until it ends or the pass
// goes (which stops it and waits). Indexes the tree first when no index is given. The tree
// must hold still meanwhile: no removal, no new tree, no layout (which writes bits beside the
// ones the pass reads); drawing frames and recolouring are fine.
class TFindPass {
 public:
  TFindPass(const TTreeElement& root, std::shared_ptr<const TFilter> filter,
            std::shared_ptr<const TNodeIndex> index, TSizeKind sizes, unsigned threads);
  ~TFindPass();
  TFindPass(const TFindPass&) = delete;
  TFindPass& operator=(const TFindPass&) = delete;

  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Asks the threads to stop and goes on at once: they end within some names, the result
  // null, and the pass waits for them only when it goes (or in Take).
  void Stop();
  // Waits for the end and hands over the result (once; null afterwards).
  std::unique_ptr<TMatches> Take();

 private:
  std::shared_ptr<const TFilter> filter_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> done_ = false;
  std::unique_ptr<TMatches> result_;
  std::jthread thread_;
};

}  // namespace orrery
