/*
 * Pairs each entry of a current tree with its counterpart in a baseline tree, by name and kind
 * within matched folders, so that changes can be looked up per element. The walk opens a folder,
 * stores its children's matches as one run in a flat array, and adds up what is gone while going
 * back up. It can be done at once or in steps. Lookups turn an element's address into its index in
 * that array by binary search, so they need the finished walk, which sorts the tables. The tables
 * point into both trees, which must stay alive and unmoved.
 */
#include "compare/Compare.h"

#include <algorithm>
#include <cstdint>

namespace orrery {

namespace {

// A file replaced by a folder of the same name, or the reverse, is no match: the old one counts as
// gone and the present one as new.
bool SameKind(const TTreeElement& a, const TTreeElement& b) {
  return a.IsFolder() == b.IsFolder();
}

// Scratch of one matching, kept between folders so a walk allocates only when a folder has
// more children than any before it.
struct TScratch {
  // Both hold child indices in name order, not names, and are refilled by each matching that has
  // to sort.
  std::vector<std::uint32_t> now;
  std::vector<std::uint32_t> old;
  std::vector<std::uint32_t> gone;
};

// Indices 0..n-1 of `children`, sorted by name bytes; equal names keep their order.
void SortByName(std::span<const TTreeElement> children, std::vector<std::uint32_t>& order) {
  order.resize(children.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stability decides how duplicate names pair: the first in one list goes with the first in the
  // other, and a surplus one stays unmatched.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return children[a].Name() < children[b].Name();
  });
}

// Fills matches[i] with the match of now's child i; the unmatched children of `old` go to
// scratch.gone in the baseline's order.
void Match(const TTreeElement& now, const TTreeElement* old, const TTreeElement** matches,
           TScratch& scratch) {
  const std::span<const TTreeElement> nows = now.Children();
  const std::span<const TTreeElement> olds =
      old != nullptr && old->IsFolder() ? old->Children() : std::span<const TTreeElement>();
  scratch.gone.clear();
  std::fill(matches, matches + nows.size(), nullptr);
  if (olds.empty()) return;
  if (nows.empty()) {
    for (std::uint32_t o = 0; o < olds.size(); ++o) scratch.gone.push_back(o);
    return;
  }
  // A rescan of the same folder lists its names in the same order: pair them off in one pass
  // as long as they agree, and sort only what is left after the first difference.
  std::size_t same = 0;
  const std::size_t common = std::min(nows.size(), olds.size());
  while (same < common && nows[same].Name() == olds[same].Name()) ++same;
  if (same == nows.size() && same == olds.size()) {
    for (std::size_t i = 0; i < same; ++i)
      if (SameKind(nows[i], olds[i])) {
        matches[i] = &olds[i];
      } else {
        scratch.gone.push_back(static_cast<std::uint32_t>(i));
      }
    return;
  }
  SortByName(nows, scratch.now);
  SortByName(olds, scratch.old);
  std::size_t i = 0, j = 0;
  // A merge of the two sorted lists. With b, c now and a, b, d before: a is gone, the two b pair,
  // c keeps its null match and d is gone, so gone holds 0 and 2.
  while (i < scratch.now.size() || j < scratch.old.size()) {
    if (j == scratch.old.size()) {
      ++i;
      continue;
    }
    const std::uint32_t o = scratch.old[j];
    if (i == scratch.now.size()) {
      scratch.gone.push_back(o);
      ++j;
      continue;
    }
    const std::uint32_t n = scratch.now[i];
    const int order = nows[n].Name().compare(olds[o].Name());
    if (order < 0) {
      ++i;
    } else if (order > 0) {
      scratch.gone.push_back(o);
      ++j;
    } else {
      if (SameKind(nows[n], olds[o])) {
        matches[n] = &olds[o];
      } else {
        scratch.gone.push_back(o);
      }
      ++i;
      ++j;
    }
  }
  // The merge found them in name order; sorting the indices restores the baseline's order.
  std::sort(scratch.gone.begin(), scratch.gone.end());
}

// Compares sizes alone, so Same does not mean equal contents; New and Gone are decided by the
// callers.
TChangeStatus StatusOf(std::int64_t oldSize, std::int64_t newSize) {
  if (newSize > oldSize) return TChangeStatus::Grown;
  if (newSize < oldSize) return TChangeStatus::Shrunk;
  return TChangeStatus::Same;
}

}  // namespace

std::string_view ChangeStatusName(TChangeStatus status) {
  switch (status) {
    case TChangeStatus::Same:
      return "same";
    case TChangeStatus::Grown:
      return "grown";
    case TChangeStatus::Shrunk:
      return "shrunk";
    case TChangeStatus::New:
      return "new";
    case TChangeStatus::Gone:
      return "gone";
  }
  return "same";
}

// The walk's state lives in an explicit stack, so it can pause between steps and a deep tree does
// not use up the call stack.
struct TComparison::TWalk {
  struct TFrame {
    const TTreeElement* Now;
    const TTreeElement* Old;
    std::size_t Index;  // of Now
    std::size_t Base;   // of Now's children
    std::size_t Next;   // the next child to descend into
    // Sums over the folder's own vanished children and, once they are finished, its subfolders.
    std::int64_t GoneEntries;
    std::int64_t GoneBytes;
  };
  TScratch Scratch;
  std::vector<TFrame> Stack;
};

TComparison::TComparison(const TTreeElement& now, const TTreeElement& before, TSizeKind kind)
    : TComparison(now, before, kind, TInSteps{}) {
  Step(SIZE_MAX);
}

TComparison::TComparison(const TTreeElement& now, const TTreeElement& before, TSizeKind kind,
                         TInSteps)
    : now_(now),
      before_(before),
      newSizes_(now, kind),
      oldSizes_(before, kind),
      walk_(std::make_unique<TWalk>()) {
  // Count is every entry below the root: the matches take exactly that, plus the root.
  matches_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(now_.Count(), 1 << 30)) + 1);
  // Slot 0 belongs to the root, which is paired with the baseline's root whatever their names.
  matches_.push_back(&before_);
  Open(now_, &before_, 0);
}

// Defined here, where TWalk is complete, as destroying walk_ requires.
TComparison::~TComparison() = default;

void TComparison::Open(const TTreeElement& folder, const TTreeElement* old, std::size_t index) {
  const std::size_t base = matches_.size();
  const std::size_t n = folder.ChildCount();
  // This may reallocate the array, so frames and ranges keep an index as their base, not a
  // pointer.
  matches_.resize(base + n);
  TScratch& scratch = walk_->Scratch;
  Match(folder, old, matches_.data() + base, scratch);
  if (n > 0) ranges_.push_back({folder.Children().data(), base});
  TWalk::TFrame frame{&folder, old, index, base, 0, 0, 0};
  for (const std::uint32_t g : scratch.gone) {
    const TTreeElement& gone = old->Children()[g];
    // The vanished entry itself plus all below it: a gone folder with 3 entries adds 4.
    frame.GoneEntries = SaturatingAdd(frame.GoneEntries, gone.Count() + 1);
    frame.GoneBytes = SaturatingAdd(frame.GoneBytes, oldSizes_(gone));
  }
  walk_->Stack.push_back(frame);
}

// Returns true once the walk is finished, and at once on later calls. The budget is approximate,
// since a folder is matched whole: opening one with 1,000 children can overrun it by that many.
bool TComparison::Step(std::size_t nodes) {
  if (!walk_) return true;
  // A folder's children are matched when it is opened: they count then, with its own visit.
  std::size_t done = 0;
  std::vector<TWalk::TFrame>& stack = walk_->Stack;
  while (!stack.empty()) {
    if (done >= nodes) return false;
    TWalk::TFrame& top = stack.back();
    const std::span<const TTreeElement> children = top.Now->Children();
    bool descended = false;
    while (top.Next < children.size()) {
      const std::size_t i = top.Next++;
      ++done;
      const TTreeElement& child = children[i];
      const TTreeElement* match = matches_[top.Base + i];
      // A folder that is empty now is still opened if its match had children, or their loss would
      // go uncounted. Other childless entries have nothing to match below them.
      if (child.IsFolder() && (child.ChildCount() > 0 || (match && match->ChildCount() > 0))) {
        done += child.ChildCount();
        Open(child, match, top.Base + i);  // may move `top`: leave at once
        descended = true;
        break;
      }
      if (done >= nodes) break;
    }
    // Either a child was opened and is handled first, or the budget ran out with children left,
    // and the check at the top of the loop returns.
    if (descended || top.Next < children.size()) continue;
    const TWalk::TFrame ended = stack.back();
    stack.pop_back();
    // Recorded only where something vanished, and after the subfolders, so the indices arrive out
    // of order until End sorts them.
    if (ended.GoneEntries > 0) gone_.push_back({ended.Index, ended.GoneEntries, ended.GoneBytes});
    if (!stack.empty()) {
      stack.back().GoneEntries = SaturatingAdd(stack.back().GoneEntries, ended.GoneEntries);
      stack.back().GoneBytes = SaturatingAdd(stack.back().GoneBytes, ended.GoneBytes);
    }
  }
  End();
  return true;
}

void TComparison::End() {
  // An empty walk_ is what tells Step that the work is done.
  walk_.reset();
  std::sort(ranges_.begin(), ranges_.end(),
            [](const TRange& a, const TRange& b) { return a.Begin < b.Begin; });
  std::sort(gone_.begin(), gone_.end(),
            [](const TGone& a, const TGone& b) { return a.Index < b.Index; });
  matches_.shrink_to_fit();
  ranges_.shrink_to_fit();
  gone_.shrink_to_fit();
}

// The root is 0. For others, the first sibling's address finds the run's base and the distance
// from it is added: the third child of a run based at 5 has index 7. Elements outside the current
// tree give SIZE_MAX.
std::size_t TComparison::IndexOf(const TTreeElement& e) const {
  if (&e == &now_) return 0;
  const TTreeElement* parent = e.Parent();
  if (parent == nullptr || parent->ChildCount() == 0) return SIZE_MAX;
  const TTreeElement* begin = parent->Children().data();
  const auto at =
      std::lower_bound(ranges_.begin(), ranges_.end(), begin,
                       [](const TRange& r, const TTreeElement* b) { return r.Begin < b; });
  if (at == ranges_.end() || at->Begin != begin) return SIZE_MAX;
  return at->Base + static_cast<std::size_t>(&e - begin);
}

const TTreeElement* TComparison::Before(const TTreeElement& e) const {
  const std::size_t index = IndexOf(e);
  return index == SIZE_MAX ? nullptr : matches_[index];
}

TChange TComparison::Of(const TTreeElement& e) const {
  TChange change;
  change.NewSize = newSizes_(e);
  change.NewCount = e.Count();
  const std::size_t index = IndexOf(e);
  const TTreeElement* old = index == SIZE_MAX ? nullptr : matches_[index];
  if (old == nullptr) {
    change.Status = TChangeStatus::New;
    return change;
  }
  change.OldSize = oldSizes_(*old);
  change.OldCount = old->Count();
  change.Status = StatusOf(change.OldSize, change.NewSize);
  const auto gone = std::lower_bound(gone_.begin(), gone_.end(), index,
                                     [](const TGone& g, std::size_t i) { return g.Index < i; });
  // No record means nothing vanished below. The record is independent of the status: a lost file
  // replaced by a new one of equal size leaves the folder Same, with one entry gone.
  if (gone != gone_.end() && gone->Index == index) {
    change.GoneEntries = gone->Entries;
    change.GoneBytes = gone->Bytes;
  }
  return change;
}

TChange TComparison::OfGone(const TTreeElement& old) const {
  TChange change;
  change.Status = TChangeStatus::Gone;
  change.OldSize = oldSizes_(old);
  change.OldCount = old.Count();
  // Only what lay below the element, without itself, unlike the sums kept for a surviving folder;
  // a file therefore has zero for both.
  change.GoneEntries = old.Count();
  change.GoneBytes = old.IsFolder() ? change.OldSize : 0;
  return change;
}

void TComparison::MatchChildren(const TTreeElement& folder, const TTreeElement* old,
                                std::vector<const TTreeElement*>& matches,
                                std::vector<const TTreeElement*>* gone) {
  TScratch scratch;
  matches.resize(folder.ChildCount());
  Match(folder, old, matches.data(), scratch);
  if (gone == nullptr) return;
  gone->clear();
  for (const std::uint32_t g : scratch.gone) gone->push_back(&old->Children()[g]);
}

// The walk keeps only totals of what vanished, so the folder is matched again here to find the
// entries. A folder without a counterpart gives an empty list.
std::vector<const TTreeElement*> TComparison::GoneChildren(const TTreeElement& folder) const {
  std::vector<const TTreeElement*> gone;
  const TTreeElement* old = Before(folder);
  if (old == nullptr) return gone;
  std::vector<const TTreeElement*> matches;
  MatchChildren(folder, old, matches, &gone);
  return gone;
}

std::string RelativePath(const TTreeElement& e) {
  return e.PathBelow();
}

// Counts reserved capacity of the three tables, leaving out the size readers and any walk still
// under way.
std::size_t TComparison::BytesUsed() const {
  return matches_.capacity() * sizeof(matches_[0]) + ranges_.capacity() * sizeof(TRange) +
         gone_.capacity() * sizeof(TGone);
}

}  // namespace orrery
