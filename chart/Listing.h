// What the list beside the chart shows: the children of one folder in the order of a column,
// and the largest files below a folder. A folder may hold millions of children, so both are
// worked out a step at a time on the caller's thread (each Step ends by a deadline), and the
// first rows of a listing come before the whole order: no thread reads the tree, so nothing
// waits for one when the tree changes. Plain C++, no Qt.
//
// Memory: a listing holds 16 bytes per child while it sorts, 4 once the order is whole; the
// largest files hold a frame per folder open on the way down and the files kept.
// Lifetime: both read the tree (and a listing the comparison it was given) at every Step and
// every row; the caller drops them when either changes (a removal, another tree: see
// TChart::TreeVersion). Nodes are read, never written.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "compare/Compare.h"
#include "tree/Sizes.h"
#include "tree/TreeElement.h"

namespace orrery {

// What a listing is sorted by. Name is the folder's own order (folders first, then names as
// the locale collates them: the order the rings go round in), which costs no comparison.
enum class TListKey : std::uint8_t { Name, Size, Entries, LastWrite, Change };

class TFolderListing {
 public:
  using TClock = std::chrono::steady_clock;
  // Rows put in order before the rest: more than a list shows at once.
  static constexpr std::size_t kFirstRows = 256;

  // `folder`'s children by `key`, smallest first unless `descending` (equal keys in the
  // folder's own order, either way). Sizes in `sizes` (Freed walks the subtree here, at
  // once); Change keys from `comparison`, all equal without one.
  TFolderListing(const TTreeElement& folder, TListKey key, bool descending, TSizeKind sizes,
                 const TComparison* comparison);

  // Works until `deadline` (at least a few rows); true while more is left, and nothing once
  // the listing is whole.
  bool Step(TClock::time_point deadline);
  bool Whole() const { return phase_ == TPhase::Whole; }
  const TTreeElement& Folder() const { return folder_; }
  TListKey Key() const { return key_; }
  bool Descending() const { return descending_; }
  // The children when the listing began.
  std::size_t Rows() const { return rows_; }
  // Rows whose place is known: none, then the first kFirstRows, then all.
  std::size_t Ready() const { return Whole() ? rows_ : first_.size(); }
  // Row `i` (below Ready()).
  const TTreeElement& Row(std::size_t i) const;
  // The row of `child` among the ready ones, if it is one.
  std::optional<std::size_t> RowOf(const TTreeElement& child) const;

 private:
  enum class TPhase : std::uint8_t { Gather, Runs, Merge, Whole };
  struct TItem {
    std::int64_t Key;
    std::uint32_t Index;
    friend bool operator<(const TItem& a, const TItem& b) {
      return a.Key != b.Key ? a.Key < b.Key : a.Index < b.Index;
    }
  };
  std::int64_t KeyOf(std::uint32_t index) const;
  void EndGather();
  void Finish();

  const TTreeElement& folder_;
  TListKey key_;
  bool descending_;
  TSizeReader sizes_;
  const TComparison* comparison_;
  std::size_t rows_;
  TPhase phase_ = TPhase::Gather;
  std::size_t next_ = 0;
  std::vector<TItem> items_, scratch_;
  // The first rows: a heap of the least items while gathering, then their indices in order.
  std::vector<TItem> heap_;
  std::vector<std::uint32_t> first_;
  // The merge under way: pairs of runs `width_` long, the pair at `lo_`, and where it stands.
  std::size_t width_ = 0, lo_ = 0, left_ = 0, right_ = 0, out_ = 0;
  bool pairOpen_ = false;
  std::vector<std::uint32_t> order_;  // once whole
};

// The `kCount` largest files below `top`, found in a walk taken in steps; largest first,
// equal sizes in the walk's order (a folder's children in their order, each before what lies
// below the next).
class TLargestFiles {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::size_t kCount = 100;

  TLargestFiles(const TTreeElement& top, TSizeKind sizes);
  bool Step(TClock::time_point deadline);
  bool Whole() const { return whole_; }
  const TTreeElement& Top() const { return top_; }
  // Once whole.
  const std::vector<const TTreeElement*>& Files() const { return files_; }

 private:
  struct TFound {
    std::int64_t Size;
    std::uint64_t Seen;
    const TTreeElement* File;
    // The heap keeps the least wanted on top: smaller, or later in the walk.
    friend bool operator<(const TFound& a, const TFound& b) {
      return a.Size != b.Size ? a.Size > b.Size : a.Seen < b.Seen;
    }
  };
  struct TOpen {
    const TTreeElement* Folder;
    std::size_t Next;
  };
  const TTreeElement& top_;
  TSizeReader sizes_;
  std::vector<TOpen> open_;
  std::vector<TFound> heap_;
  std::uint64_t seen_ = 0;
  bool whole_ = false;
  std::vector<const TTreeElement*> files_;
};

}  // namespace orrery
