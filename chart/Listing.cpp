/*
 * Sorts the children of one folder by a chosen key, and gathers the highest-ranking files of a
 * whole subtree, both in slices of work that stop at a deadline. Each class is driven by calling
 * its Step until it returns false; true means there is more to do, and the members hold the place
 * to resume from. The listing first gathers keys while a bounded heap picks the leading rows, so
 * Row can serve those from first_ while later steps sort runs and merge them into order_. Rows are
 * kept as child indices and files as pointers into the tree.
 */
#include "chart/Listing.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace orrery {

namespace {

// Items between two looks at the clock: some microseconds.
constexpr std::size_t kClockEvery = 1024;
// Runs sorted whole before the merges: each a fraction of a millisecond.
constexpr std::size_t kRun = 4096;

// Doubles as 64-bit integers of the same order (dates; a NaN sorts beside the infinities).
std::int64_t OrderedBits(double d) {
  const auto bits = std::bit_cast<std::int64_t>(d);
  // Negative doubles grow as integers when their magnitude grows, so all bits but the sign are
  // flipped: -0.0 becomes -1, just below 0.0 at 0.
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

}  // namespace

// The row count is capped so that every child index fits the 32-bit Index; children past the cap
// are not listed.
TFolderListing::TFolderListing(const TTreeElement& folder, TListKey key, bool descending,
                               TSizeKind sizes, const TComparison* comparison)
    : folder_(folder),
      key_(key),
      descending_(descending),
      sizes_(folder, sizes),
      comparison_(comparison),
      rows_(std::min<std::size_t>(folder.ChildCount(), std::numeric_limits<std::uint32_t>::max())) {
}

std::int64_t TFolderListing::KeyOf(std::uint32_t index) const {
  const TTreeElement& e = folder_.Children()[index];
  std::int64_t key = 0;
  switch (key_) {
    case TListKey::Name:
      key = index;
      break;
    case TListKey::Size:
      key = sizes_(e);
      break;
    case TListKey::Entries:
      key = e.Count();
      break;
    case TListKey::LastWrite:
      key = OrderedBits(e.Date);
      break;
    case TListKey::Change:
      key = comparison_ != nullptr ? comparison_->Of(e).SizeChange() : 0;
      break;
  }
  // Keys 5 and 9 become -6 and -10, so 9 comes first; plain negation would overflow on the
  // smallest value.
  return descending_ ? ~key : key;  // ~ reverses the order and never overflows
}

bool TFolderListing::Step(TClock::time_point deadline) {
  const auto late = [&](std::size_t done) {
    return done % kClockEvery == 0 && TClock::now() >= deadline;
  };
  if (phase_ == TPhase::Whole) return false;
  std::size_t done = 1;
  if (phase_ == TPhase::Gather) {
    if (key_ == TListKey::Name) {
      // The folder's own order, or its reverse: nothing to compare.
      order_.resize(rows_);
      for (std::size_t i = 0; i < rows_; ++i)
        order_[i] = static_cast<std::uint32_t>(descending_ ? rows_ - 1 - i : i);
      first_.assign(order_.begin(),
                    order_.begin() + static_cast<std::ptrdiff_t>(std::min(rows_, kFirstRows)));
      phase_ = TPhase::Whole;
      return false;
    }
    items_.resize(rows_);
    for (; next_ < rows_; ++next_, ++done) {
      const TItem item{KeyOf(static_cast<std::uint32_t>(next_)), static_cast<std::uint32_t>(next_)};
      items_[next_] = item;
      // The heap's front is the last-placed of the rows kept so far, so a newcomer only has to
      // beat that one to replace it.
      if (heap_.size() < kFirstRows) {
        heap_.push_back(item);
        std::push_heap(heap_.begin(), heap_.end());
      } else if (item < heap_.front()) {
        std::pop_heap(heap_.begin(), heap_.end());
        heap_.back() = item;
        std::push_heap(heap_.begin(), heap_.end());
      }
      if (late(done)) {
        // The return skips the loop's own increment; without this one the item would enter the
        // heap twice.
        ++next_;
        return true;
      }
    }
    EndGather();
    if (Whole()) return false;
    next_ = 0;
    // Returns even with time left, so that the caller can show the first rows before the full sort
    // starts.
    return true;
  }
  if (phase_ == TPhase::Runs) {
    for (; next_ < rows_; next_ += kRun) {
      std::sort(items_.begin() + static_cast<std::ptrdiff_t>(next_),
                items_.begin() + static_cast<std::ptrdiff_t>(std::min(rows_, next_ + kRun)));
      // Checked after the sort, so each call finishes at least one run even when the deadline has
      // already passed.
      if (TClock::now() >= deadline) {
        next_ += kRun;
        return true;
      }
    }
    phase_ = TPhase::Merge;
    scratch_.resize(rows_);
    width_ = kRun;
    lo_ = 0;
    pairOpen_ = false;
  }
  // Bottom-up merges of neighbouring runs, from items_ into scratch_, a pass at a time.
  while (width_ < rows_) {
    while (lo_ < rows_) {
      const std::size_t mid = std::min(rows_, lo_ + width_);
      const std::size_t hi = std::min(rows_, lo_ + 2 * width_);
      // An open pair was interrupted by the deadline: left_, right_ and out_ still hold its place,
      // while mid and hi follow again from lo_ and width_.
      if (!pairOpen_) {
        left_ = lo_;
        right_ = mid;
        out_ = lo_;
        pairOpen_ = true;
      }
      while (out_ < hi) {
        // Equal items come from the left run first. With 10000 rows the first pass merges 0-4095
        // with 4096-8191 and copies 8192-9999, whose right run is empty; the second merges both
        // results.
        if (right_ >= hi || (left_ < mid && !(items_[right_] < items_[left_])))
          scratch_[out_++] = items_[left_++];
        else
          scratch_[out_++] = items_[right_++];
        if (late(++done)) return true;
      }
      pairOpen_ = false;
      lo_ = hi;
    }
    items_.swap(scratch_);
    width_ *= 2;
    lo_ = 0;
  }
  Finish();
  return false;
}

void TFolderListing::EndGather() {
  std::sort_heap(heap_.begin(), heap_.end());
  first_.resize(heap_.size());
  for (std::size_t i = 0; i < heap_.size(); ++i) first_[i] = heap_[i].Index;
  heap_ = {};
  // The heap held every row, so its order is already the full one and the later phases are
  // skipped.
  if (rows_ <= kFirstRows) {
    order_ = first_;
    items_ = {};
    phase_ = TPhase::Whole;
    return;
  }
  phase_ = TPhase::Runs;
}

void TFolderListing::Finish() {
  order_.resize(rows_);
  for (std::size_t i = 0; i < rows_; ++i) order_[i] = items_[i].Index;
  items_ = {};
  scratch_ = {};
  phase_ = TPhase::Whole;
}

// Until the listing is whole, i must lie within first_, which stays empty until gathering ends.
const TTreeElement& TFolderListing::Row(std::size_t i) const {
  const std::uint32_t index = Whole() ? order_[i] : first_[i];
  return folder_.Children()[index];
}

// Gives nothing for an element that is not a listed child of this folder, or whose row is not
// among the first ones while sorting goes on. The search is linear in the rows available.
std::optional<std::size_t> TFolderListing::RowOf(const TTreeElement& child) const {
  const std::span<TTreeElement> children = folder_.Children();
  if (&child < children.data() || &child >= children.data() + rows_) return std::nullopt;
  const auto index = static_cast<std::uint32_t>(&child - children.data());
  const std::vector<std::uint32_t>& rows = Whole() ? order_ : first_;
  const auto at = std::find(rows.begin(), rows.end(), index);
  if (at == rows.end()) return std::nullopt;
  return static_cast<std::size_t>(at - rows.begin());
}

TLargestFiles::TLargestFiles(const TTreeElement& top, TSizeKind sizes)
    : top_(top), sizes_(top, sizes) {
  open_.push_back({&top, 0});
}

// Walks depth first with its own stack, so deep trees cannot exhaust the call stack. files_ is
// filled only once the walk has ended.
bool TLargestFiles::Step(TClock::time_point deadline) {
  if (whole_) return false;
  std::size_t done = 0;
  while (!open_.empty()) {
    TOpen& open = open_.back();
    const std::span<TTreeElement> children = open.Folder->Children();
    if (open.Next >= children.size()) {
      open_.pop_back();
      continue;
    }
    // Next moves on before the push below, which may reallocate open_ and leave `open` dangling;
    // `child` lives in the tree and stays valid.
    const TTreeElement& child = children[open.Next++];
    ++seen_;
    if (child.IsFolder()) {
      open_.push_back({&child, 0});
    } else {
      const TFound found{sizes_(child), seen_, &child};
      if (heap_.size() < kCount) {
        heap_.push_back(found);
        std::push_heap(heap_.begin(), heap_.end());
      } else if (found < heap_.front()) {
        std::pop_heap(heap_.begin(), heap_.end());
        heap_.back() = found;
        std::push_heap(heap_.begin(), heap_.end());
      }
    }
    if (++done % kClockEvery == 0 && TClock::now() >= deadline) return true;
  }
  std::sort_heap(heap_.begin(), heap_.end());
  files_.clear();
  for (const TFound& f : heap_) files_.push_back(f.File);
  heap_ = {};
  whole_ = true;
  return false;
}

}  // namespace orrery
