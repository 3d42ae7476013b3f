/*
 * Moves listings from the writers' queue into the tree, then totals the finished tree in steps.
 * Take hands out queued listings under the lock; Link writes them into their folders without it,
 * so it belongs on the reader's thread. CloseStep drains the queue through both before its two
 * passes run.
 */
#include "tree/LiveTree.h"

#include <algorithm>

namespace orrery {

std::vector<TPublishedListing> TLiveListings::Take(std::size_t listings, std::size_t children) {
  std::vector<TPublishedListing> taken;
  const std::lock_guard lock(lock_);
  if (first_ == 0 && listings >= pending_.size() && children == SIZE_MAX) {
    taken.swap(pending_);
    return taken;
  }
  // With limits of 10 listings and 6 children, waiting counts 3, 4, 5 give two listings: 3 is
  // still below 6, and 7 ends the loop.
  std::size_t end = first_, reached = 0;
  while (end < pending_.size() && end - first_ < listings && reached < children &&
         pending_[end].Count <= children)
    reached += pending_[end++].Count;
  taken.assign(pending_.begin() + static_cast<std::ptrdiff_t>(first_),
               pending_.begin() + static_cast<std::ptrdiff_t>(end));
  first_ = end;
  // What was taken goes once it is the larger part, so the list stays as long as what waits.
  if (first_ * 2 >= pending_.size()) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
  return taken;
}

void TLiveListings::Link(const TPublishedListing& listing) {
  TTreeElement& folder = *listing.Folder;
  if (listing.Unreadable) folder.unreadable_ = 1;
  if (listing.OwnDisk >= 0) folder.SetOwnDisk(listing.OwnDisk);
  // A record that brings only a flag or blocks must not wipe children linked earlier.
  if (listing.Count == 0) return;
  folder.children_ = listing.Children;
  folder.childCount_ = listing.Count & kMaxChildren;
}

// Where the closing pass of a live tree stands between its steps.
struct TLiveTree::TClosing {
  explicit TClosing(TFolderTree& tree) : links(tree), sums(tree.Root()) {}
  TLinkCountPass links;
  TFolderSums sums;
};

TLiveTree::TLiveTree() = default;
TLiveTree::~TLiveTree() = default;

bool TLiveTree::CloseStep(TTreeTotals& totals, std::size_t nodes) {
  // Only the first call drains the queue, whatever `nodes` says, so the writers must have ended
  // before it.
  if (!closing_) {
    for (const TPublishedListing& listing : Listings.Take()) TLiveListings::Link(listing);
    closing_ = std::make_unique<TClosing>(*Tree);
  }
  nodes = std::max<std::size_t>(nodes, 1);
  if (!closing_->links.Step(nodes)) return false;
  if (!closing_->sums.Step(nodes)) return false;
  totals = closing_->sums.Totals();
  return true;
}

}  // namespace orrery
