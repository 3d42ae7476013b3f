#include "tree/TreeBuilder.h"

#include <algorithm>
#include <numeric>

namespace orrery {

TTreeBuilder::TTreeBuilder(TFolderTree& tree, const NameCollator& collator)
    : tree_(tree), collator_(collator) {}

TTreeElement& TTreeBuilder::SetRoot(std::string_view path) {
  TTreeElement& root = tree_.Root();
  root.name_ = tree_.StoreName(tree_.ownLane_, path);
  root.isFolder_ = 1;
  return root;
}

std::span<TTreeElement> TTreeBuilder::TWriter::AddListing(TTreeElement& folder,
                                                          std::span<const TListingEntry> entries,
                                                          bool keepOrder) {
  folder.isFolder_ = 1;
  if (entries.size() > kMaxChildren) {
    entries = entries.first(kMaxChildren);
    folder.unreadable_ = 1;
  }
  if (entries.empty()) return {};
  Adopt(folder, MakeChildren(entries, keepOrder));
  return folder.Children();
}

std::span<TTreeElement> TTreeBuilder::TWriter::AddDetachedListing(
    std::span<const TListingEntry> entries) {
  return MakeChildren(entries.first(std::min(entries.size(), kMaxChildren)), false);
}

void TTreeBuilder::TWriter::Adopt(TTreeElement& folder, std::span<TTreeElement> children) {
  folder.isFolder_ = 1;
  if (children.empty()) return;
  for (TTreeElement& child : children) child.parent_ = &folder;
  folder.children_ = children.data();
  folder.childCount_ = static_cast<std::uint32_t>(children.size()) & kMaxChildren;
}

std::span<TTreeElement> TTreeBuilder::TWriter::MakeChildren(std::span<const TListingEntry> entries,
                                                            bool keepOrder) {
  TFolderTree& tree = builder_->tree_;
  const std::size_t n = entries.size();
  if (n == 0) return {};
  order_.resize(n);
  std::iota(order_.begin(), order_.end(), 0u);
  if (!keepOrder && n > 1) Sort(entries);

  TTreeElement* children = tree.AllocateRange(*lane_, n);
  for (std::size_t slot = 0; slot < n; ++slot) {
    const std::uint32_t i = order_[slot];
    const TListingEntry& e = entries[i];
    TTreeElement& child = children[slot];
    child.name_ = tree.StoreName(*lane_, e.Name);
    child.Date = e.Date;
    if (!keepOrder) child.Color = i;  // the listing index, until the colours
    switch (e.Kind) {
      case TEntryKind::Leaf:
        child.Size = e.Size;
        break;
      case TEntryKind::ClosedFolder:
        child.unreadable_ = 1;
        [[fallthrough]];
      case TEntryKind::Folder:
        child.isFolder_ = 1;
        break;
    }
  }
  return {children, n};
}

// Folders first, then names by the collator through keys made once per entry: for plain ASCII
// names (the usual case) the collator's own per-character ranks, otherwise ICU's sort keys.
// Names the collator calls equal keep a fixed order by their bytes.
void TTreeBuilder::TWriter::Sort(std::span<const TListingEntry> entries) {
  const NameCollator& collator = builder_->collator_;
  const bool ascii = collator.HasAsciiOrder() &&
                     std::all_of(entries.begin(), entries.end(), [](const TListingEntry& e) {
                       return std::all_of(e.Name.begin(), e.Name.end(), [](char c) {
                         return static_cast<unsigned char>(c) < 0x80;
                       });
                     });
  keys_.clear();
  keyOffsets_.assign(1, 0);
  for (const TListingEntry& e : entries) {
    if (ascii) {
      collator.AppendAsciiKey(e.Name, keys_);
    } else {
      collator.AppendSortKey(e.Name, keys_);
    }
    keyOffsets_.push_back(keys_.size());
  }
  const auto key = [&](std::uint32_t i) {
    return std::basic_string_view<std::uint8_t>(keys_.data() + keyOffsets_[i],
                                                keyOffsets_[i + 1] - keyOffsets_[i]);
  };
  const auto isFolder = [&](std::uint32_t i) { return entries[i].Kind != TEntryKind::Leaf; };
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (isFolder(a) != isFolder(b)) return isFolder(a);
    const int c = key(a).compare(key(b));
    if (c != 0) return c < 0;
    return entries[a].Name < entries[b].Name;
  });
}

std::span<TTreeElement> TTreeBuilder::AddListingInOrder(TTreeElement& folder,
                                                        std::span<const TListingEntry> entries) {
  TWriter writer(*this, tree_.ownLane_);
  return writer.AddListing(folder, entries, /*keepOrder=*/true);
}

TTreeTotals TTreeBuilder::CloseFolders() {
  return SumFolders(tree_.Root());
}

TTreeTotals TTreeBuilder::SumFolders(TTreeElement& element) {
  // Post-order without recursion: a folder is summed after all its children are.
  TTreeTotals totals;
  struct Item {
    TTreeElement* e;
    bool childrenDone;
  };
  std::vector<Item> stack{{&element, false}};
  while (!stack.empty()) {
    Item& it = stack.back();
    TTreeElement* e = it.e;
    if (!e->IsFolder()) {
      e->Height = 1;
      stack.pop_back();
      continue;
    }
    if (!it.childrenDone) {
      it.childrenDone = true;
      if (e->CouldNotBeRead()) ++totals.UnreadableFolders;
      for (TTreeElement& c : e->Children())
        if (c.IsFolder()) stack.push_back({&c, false});
      continue;
    }
    stack.pop_back();
    std::int64_t size = 0;
    std::int64_t count = static_cast<std::int64_t>(e->ChildCount());
    std::int32_t below = 0;
    for (TTreeElement& c : e->Children()) {
      if (!c.IsFolder()) c.Height = 1;  // folders had theirs on the way up
      size = SaturatingAdd(size, c.Size);
      count = TTreeElement::HeldCount(count + c.Count);  // both below 2^40: no overflow
      below = std::max<std::int32_t>(below, c.Height);
    }
    e->Size = size;
    e->Count = count & kMaxCount;  // held there already
    e->Height = TTreeElement::HeldHeight(std::int64_t{below} + 1) & kMaxHeight;
  }
  totals.Size = element.Size;
  totals.Count = element.Count;
  return totals;
}

void TTreeBuilder::AssignColors(TRandom& random) {
  // Each frame walks one folder's children in listing order; `order` holds, per open folder,
  // the child slot of each listing index.
  struct Frame {
    TTreeElement* folder;
    std::size_t first;  // into order
    std::size_t next;   // listing index
  };
  std::vector<std::uint32_t> order;
  std::vector<Frame> stack;
  const auto open = [&](TTreeElement& folder) {
    const std::size_t first = order.size();
    const std::span<TTreeElement> children = folder.Children();
    constexpr std::uint32_t kUnset = UINT32_MAX;
    order.resize(first + children.size(), kUnset);
    bool permutation = true;
    for (std::uint32_t slot = 0; slot < children.size() && permutation; ++slot) {
      const std::uint32_t i = ListingIndex(children[slot]);
      permutation = i < children.size() && order[first + i] == kUnset;
      if (permutation) order[first + i] = slot;
    }
    // Indices that are no listing's (a listing kept in its order) mean the sibling order.
    if (!permutation)
      std::iota(order.begin() + static_cast<std::ptrdiff_t>(first), order.end(), 0u);
    stack.push_back({&folder, first, 0});
  };
  open(tree_.Root());
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.folder->ChildCount()) {
      order.resize(f.first);
      stack.pop_back();
      continue;
    }
    TTreeElement& child = f.folder->Children()[order[f.first + f.next++]];
    child.Color = RandomColor(random);
    if (child.ChildCount() > 0) open(child);  // f is invalid from here on
  }
}

}  // namespace orrery
