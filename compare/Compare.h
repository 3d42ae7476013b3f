// What changed between a baseline (an earlier scan or an export) and the tree on show.
//
// Elements are matched by their path below the root, name by name as raw bytes, so a baseline
// taken under another root (a copy on another disk, another server's export) compares as
// well as one of the same folder. A folder matches only a folder and a file only a file: a
// name that changed kind is one element gone and another new. Names that occur twice in one
// folder (an export may hold them) pair up in the order they are listed.
//
// The comparison keeps one pointer per element of the new tree and a few words per folder,
// never a copy of either tree: it reads both trees, which must outlive it and stay unchanged
// (a removal from either means comparing again).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tree/Sizes.h"
#include "tree/TreeElement.h"

namespace orrery {

enum class TChangeStatus : std::uint8_t {
  Same,    // matched, and its size in the chosen kind is what it was
  Grown,   // matched, larger now
  Shrunk,  // matched, smaller now
  New,     // nothing at its path in the baseline
  Gone,    // in the baseline only
};

// "same", "grown", "shrunk", "new", "gone": the words the command line prints.
std::string_view ChangeStatusName(TChangeStatus status);

// One element's change, sizes in the comparison's kind. Sizes are never negative, so the
// differences cannot overflow.
struct TChange {
  TChangeStatus Status = TChangeStatus::Same;
  std::int64_t OldSize = 0;  // 0 for a new element
  std::int64_t NewSize = 0;  // 0 for a gone one
  std::int64_t OldCount = 0;
  std::int64_t NewCount = 0;
  // Baseline entries below a folder, at every depth, with nothing at their path now, and
  // their size; a vanished folder counts once with everything that was below it.
  std::int64_t GoneEntries = 0;
  std::int64_t GoneBytes = 0;

  std::int64_t SizeChange() const { return NewSize - OldSize; }
  std::int64_t CountChange() const { return NewCount - OldCount; }
};

class TComparison {
 public:
  // Matches every element below `now` with `before`'s, the roots with each other whatever
  // their paths. One walk of both trees; sizes read in `kind`.
  TComparison(const TTreeElement& now, const TTreeElement& before, TSizeKind kind);
  // The same walk taken a step at a time (Step), so that a thread with other work waits for
  // no whole walk; the answers below hold once it is Whole, and are the one walk's.
  struct TInSteps {};
  TComparison(const TTreeElement& now, const TTreeElement& before, TSizeKind kind, TInSteps);
  ~TComparison();
  TComparison(const TComparison&) = delete;
  TComparison& operator=(const TComparison&) = delete;

  // Matches about `nodes` more elements of the new tree (at least one); true once all are.
  // Neither tree may change between the steps.
  bool Step(std::size_t nodes);
  bool Whole() const { return walk_ == nullptr; }

  TSizeKind Kind() const { return newSizes_.Kind(); }
  const TTreeElement& NowRoot() const { return now_; }
  const TTreeElement& BeforeRoot() const { return before_; }

  // The baseline's element at `e`'s path, or null: `e` is new (or of another tree).
  const TTreeElement* Before(const TTreeElement& e) const;
  // The change of an element of the new tree.
  TChange Of(const TTreeElement& e) const;
  // The change of a baseline element with nothing at its path now (status Gone).
  TChange OfGone(const TTreeElement& old) const;

  // The baseline's children of `folder`'s match that have nothing at their path now, in the
  // baseline's order; empty for a new folder.
  std::vector<const TTreeElement*> GoneChildren(const TTreeElement& folder) const;

  // Pairs of (new child, its match or null) of a new-tree folder and its match, by the
  // matching rule; `gone` receives the unmatched baseline children in the baseline's order.
  // `old` may be null (every child new).
  static void MatchChildren(const TTreeElement& folder, const TTreeElement* old,
                            std::vector<const TTreeElement*>& matches,
                            std::vector<const TTreeElement*>* gone);

  // Bytes the comparison holds beside the two trees.
  std::size_t BytesUsed() const;

 private:
  // Where the matches of one folder's children start in matches_.
  struct TRange {
    const TTreeElement* Begin;
    std::size_t Base;
  };
  // A folder with something gone below it, by its index.
  struct TGone {
    std::size_t Index;
    std::int64_t Entries;
    std::int64_t Bytes;
  };
  // e's place in matches_, or SIZE_MAX for an element of no folder matched here.
  std::size_t IndexOf(const TTreeElement& e) const;
  // The walk while it is under way: its stack and scratch.
  struct TWalk;
  void Open(const TTreeElement& folder, const TTreeElement* old, std::size_t index);
  void End();

  const TTreeElement& now_;
  const TTreeElement& before_;
  TSizeReader newSizes_;
  TSizeReader oldSizes_;
  std::vector<const TTreeElement*> matches_;  // by index; index 0 is the root
  std::vector<TRange> ranges_;                // sorted by Begin
  std::vector<TGone> gone_;                   // sorted by Index
  std::unique_ptr<TWalk> walk_;               // null once Whole
};

// Every element of both trees once, depth-first in pre-order from the new root (depth 0): a
// folder's present children in their order, then its children that are gone, in the
// baseline's order; a gone folder is followed by everything that was below it, all gone.
// `visit(element, change, depth)` sees new-tree elements with Of's change and baseline
// elements with OfGone's.
template <typename Visit>
void WalkChanges(const TComparison& comparison, Visit&& visit) {
  struct TItem {
    const TTreeElement* Element;
    std::int32_t Depth;
    bool Gone;
  };
  std::vector<TItem> stack{{&comparison.NowRoot(), 0, false}};
  std::vector<const TTreeElement*> matches, gone;
  while (!stack.empty()) {
    const TItem item = stack.back();
    stack.pop_back();
    const TTreeElement& e = *item.Element;
    visit(e, item.Gone ? comparison.OfGone(e) : comparison.Of(e), item.Depth);
    const std::span<const TTreeElement> children = e.Children();
    if (!item.Gone) {
      TComparison::MatchChildren(e, comparison.Before(e), matches, &gone);
      for (auto g = gone.rbegin(); g != gone.rend(); ++g)
        stack.push_back({*g, item.Depth + 1, true});
    }
    for (auto c = children.rbegin(); c != children.rend(); ++c)
      stack.push_back({&*c, item.Depth + 1, item.Gone});
  }
}

// The element's path below the root of its tree, names joined by '/'; empty for the root.
std::string RelativePath(const TTreeElement& e);

}  // namespace orrery
