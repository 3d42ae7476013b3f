// The passes over a whole tree once its listings are in: the listing-order walk, where each
// linked inode counts, the totals and the random colours, each one taken in bounded steps so
// that the thread that shows a big tree can take them in turn with its other events.
//
// The rule: a pass owns none of the tree and runs on the one thread that owns it; no listing is
// added and no element removed while a pass is under way. The memory: a stack as deep as the tree
// (a frame per open folder, an index per child of each for the walk) and, for the link count, one
// entry per distinct linked inode. The lifetime: the tree (and the generator of a colour pass) must
// outlive the pass; a pass dropped before Done leaves the tree summed, counted or coloured in part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tree/Color32.h"
#include "tree/TreeElement.h"

namespace orrery {

class TRandom;

// What the closing pass found: the root's totals and how many folders could not be read.
struct TTreeTotals {
  std::int64_t Size = 0;
  std::int64_t Count = 0;
  std::int64_t UnreadableFolders = 0;
};

// Every node of a tree but the root, in the order AssignColors draws them (each entry in its
// folder's listing order, then its subtree, then the next entry; sibling order for a tree built
// by hand), one at a time, so that a walk of a big tree can be taken in stretches between
// other work. The tree must not change while it is walked. Memory: a frame per open folder
// and an index per child of each.
class TListingOrderWalk {
 public:
  explicit TListingOrderWalk(TFolderTree& tree);
  // The next node; null once every node was met (Done). With `reads`, the walk reads the
  // listing order of a folder's children at most that many children a call, taking them off
  // `reads`: null then also when they ran out before the order of the folder it opened was read
  // whole (a folder of millions of children), the next call going on with it.
  TTreeElement* Next(std::size_t* reads = nullptr);
  bool Done() const { return stack_.empty(); }

 private:
  struct TFrame {
    TTreeElement* Folder;
    std::size_t First;  // into order_
    std::size_t Next;   // listing index
    // Children whose listing index was read so far, and whether the order is known: the
    // indices read make a permutation so far (or there are none).
    std::size_t Read = 0;
    bool Known = false;
  };
  void Open(TTreeElement& folder);
  // Reads the frame's order on as far as `reads` allow; true once it is known.
  bool ReadOrder(TFrame& f, std::size_t* reads);

  bool listingOrders_;
  // Per open folder, the child slot of each listing index.
  std::vector<std::uint32_t> order_;
  std::vector<TFrame> stack_;
};

// Where each linked inode counts: marks the first occurrence of every linked inode, in listing
// order, as the one it counts at, and numbers the occurrences (TLinkRecord::Order); walks
// nothing for a tree without linked files.
class TLinkCountPass {
 public:
  explicit TLinkCountPass(TFolderTree& tree);
  // Visits the next `nodes` nodes at most; true once every occurrence is numbered.
  bool Step(std::size_t nodes);

 private:
  struct TInodeHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
      return std::hash<std::uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
  };
  TListingOrderWalk walk_;
  bool done_;
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, TInodeHash> seen_;
  std::uint32_t order_ = 0;
};

// AssignColors taken in steps: the random colour of every node but the root, drawn from
// `random` (not owned; it must outlive the pass, and nothing else may draw from it meanwhile)
// in listing order. The generator's state before the draws is kept in the tree at once. Until
// the pass is done the tree is coloured in part: the nodes not reached yet keep the colours
// they had. With `recolor` the draws are made (the generator ends where AssignColors leaves
// it) but each node takes the colour `recolor` gives it instead: a tree shown in another
// scheme. The tree must not change meanwhile.
class TScanColorPass {
 public:
  using TRecolor = std::function<TColor32(const TTreeElement&)>;
  TScanColorPass(TFolderTree& tree, TRandom& random, TRecolor recolor = {});
  // Colours the next `nodes` nodes at most; true once every node has its colour, the tree no
  // longer waiting for them (ColorsPending false).
  bool Step(std::size_t nodes);
  bool Done() const { return done_; }

 private:
  TFolderTree& tree_;
  TRandom& random_;
  TListingOrderWalk walk_;
  TRecolor recolor_;
  bool done_ = false;
};

// SumFolders taken in steps: a folder is summed once all its children are, so between steps
// the folders below are summed and those above wait. A folder of more children than a step's
// has them looked at and summed a step's worth at a time.
class TFolderSums {
 public:
  explicit TFolderSums(TTreeElement& top);
  // Visits the next `nodes` nodes at most; true once `top` is summed.
  bool Step(std::size_t nodes);
  // Complete once Step said true.
  const TTreeTotals& Totals() const { return totals_; }

 private:
  struct TItem {
    TTreeElement* E;
    bool ChildrenDone = false;  // every subfolder handed to the stack
    bool Opened = false;
    // The next child to hand over or to sum, and the sums of those before it (Disk from the
    // folder's own blocks, read before its children change).
    std::size_t Next = 0;
    std::int64_t Size = 0, Disk = 0, Count = 0;
    std::int32_t Below = 0;
  };
  TTreeElement& top_;
  std::vector<TItem> stack_;
  TTreeTotals totals_;
};

}  // namespace orrery
