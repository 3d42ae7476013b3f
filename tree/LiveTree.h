// A tree shown while it is still being read: the hand-over of listings from the writers (a
// scan's threads) to the one thread that shows the tree, and the closing pass once the
// writers are done.
//
// The rule: writers only Add; one reader takes, links and closes, and owns every node it can
// reach. The memory: one small record per listing waiting, dropped as it is taken; the nodes
// are the tree's. The lifetime: a TLiveTree is shared (std::shared_ptr) by the scan that
// writes it and the chart that shows it, and goes with the last of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tree/TreeElement.h"
#include "tree/TreePasses.h"

namespace orrery {

// What a live tree's writers made and its reader has not linked into the tree yet: a listing
// (the children, made and filled, whose folder does not hold them yet), a folder found
// unreadable, or the root's own blocks.
struct TPublishedListing {
  TTreeElement* Folder = nullptr;
  TTreeElement* Children = nullptr;
  std::uint32_t Count = 0;
  bool Unreadable = false;
  std::int64_t OwnDisk = -1;  // the folder's own allocated bytes; -1: none given here
};

// The hand-over between the writers of a tree that is read and shown at once (a live scan)
// and the one thread that shows it. The writers never write a node the reader may see: a
// folder's children are made apart and only the reader links them to their folder, when it
// takes the listing (the lock orders the writes that made the children before the reads).
// So the reader owns every node it can reach and may lay out, colour and total them as the
// tree grows, without a lock, while the writers go on.
class TLiveListings {
 public:
  // The writers.
  void Add(const TPublishedListing& listing) {
    const std::lock_guard lock(lock_);
    pending_.push_back(listing);
  }
  // The reader: the listings made and not taken yet, in the order they were made (a folder's
  // listing before its subfolders'): all of them, or the first of them up to `listings` of
  // them whose children reach `children` (the listing that reaches it included), so that a
  // reader can take in a big tree's listings a bounded step at a time. A listing of more than
  // `children` children is not taken so: it stops the listings taken before it, and waits
  // first for a reader that looks at it (First) in steps of its own.
  std::vector<TPublishedListing> Take(std::size_t listings = SIZE_MAX,
                                      std::size_t children = SIZE_MAX);
  // The reader: the first listing not taken yet, left waiting; none when none waits.
  std::optional<TPublishedListing> First() {
    const std::lock_guard lock(lock_);
    if (first_ == pending_.size()) return std::nullopt;
    return pending_[first_];
  }
  // How many listings wait.
  std::size_t Waiting() {
    const std::lock_guard lock(lock_);
    return pending_.size() - first_;
  }
  // The reader: links one listing into the tree (children to their folder, the flag, the
  // root's blocks). The children's totals and colours are the reader's to write.
  static void Link(const TPublishedListing& listing);

 private:
  std::mutex lock_;
  std::vector<TPublishedListing> pending_;
  std::size_t first_ = 0;  // pending_ before it is taken
};

// A tree that grows on screen while it is read: the tree, its root named before any writer
// starts, and the listings not yet linked. Shared by the scan that writes it and the chart
// that shows it, so neither outlives the tree under the other.
struct TLiveTree {
  TLiveTree();
  ~TLiveTree();
  std::unique_ptr<TFolderTree> Tree = std::make_unique<TFolderTree>();
  TLiveListings Listings;
  // Once its last writer ended: links what is left and totals the tree as CloseFolders does,
  // at most about `nodes` nodes a step (where the linked inodes count, then the totals), so
  // that the thread that shows the tree can take them in turn with its other events. The
  // totals only write again what the growth summed (sizes, counts, heights), and the disk
  // usage of folders, which the growing chart does not show. True once the tree is totalled,
  // `totals` then holding CloseFolders' result.
  bool CloseStep(TTreeTotals& totals, std::size_t nodes = kStepNodes);

 private:
  struct TClosing;
  std::unique_ptr<TClosing> closing_;
};

}  // namespace orrery
