#include "tree/TreePasses.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "tree/Random.h"

namespace orrery {

namespace {

// The listing indices of `folder`'s children as the builder kept them (see the top of
// tree/TreeBuilder.h, and TTreeBuilder::TWriter::EncodeOrder), empty when the children are in
// their listing order.
std::span<const char> KeptOrder(const TTreeElement& folder, std::uint8_t& width) {
  const TTreeElement& child = folder.Children()[0];
  const char* first = child.Name().data() - child.SizeBytes();
  width = static_cast<std::uint8_t>(first[-1]);
  const std::size_t bytes = folder.ChildCount() * width;
  return {first - 1 - bytes, bytes};
}

// A slot of TListingOrderWalk's order not read yet.
constexpr std::uint32_t kUnsetSlot = UINT32_MAX;

std::uint32_t ReadIndex(const char* at, std::uint8_t width) {
  std::uint8_t b1;
  std::uint16_t b2;
  std::uint32_t b4;
  switch (width) {
    case 1:
      std::memcpy(&b1, at, 1);
      return b1;
    case 2:
      std::memcpy(&b2, at, 2);
      return b2;
    default:
      std::memcpy(&b4, at, 4);
      return b4;
  }
}

}  // namespace

TFolderSums::TFolderSums(TTreeElement& top) : top_(top), stack_{{&top}} {}

bool TFolderSums::Step(std::size_t nodes) {
  // Post-order without recursion: a folder is summed after all its children are. A folder
  // costs its children twice (pushing its subfolders, summing them all), at most what is left
  // of the step's nodes at a time: the sums run over the children in their order whatever the
  // steps, so they are those of one walk.
  std::size_t visited = 0;
  while (!stack_.empty() && visited < nodes) {
    const std::size_t top = stack_.size() - 1;
    TTreeElement* e = stack_[top].E;
    ++visited;
    if (!e->IsFolder()) {
      e->SetHeight(1);
      stack_.pop_back();
      continue;
    }
    const std::span<TTreeElement> children = e->Children();
    if (!stack_[top].Opened) {
      TItem& it = stack_[top];
      it.Opened = true;
      // A folder totalled before (SumTotals again) keeps its own blocks as the difference.
      it.Disk = e->Allocated();
      it.Count = static_cast<std::int64_t>(children.size());
      if (e->CouldNotBeRead()) ++totals_.UnreadableFolders;
    }
    // At least a child a visit, so that steps of any size go on.
    const std::size_t first = stack_[top].Next;
    const std::size_t take = std::min(children.size() - first,
                                      std::max<std::size_t>(nodes - std::min(nodes, visited), 1));
    const std::size_t last = first + take;
    visited += take;
    if (!stack_[top].ChildrenDone) {
      stack_[top].Next = last;
      if (last == children.size()) {
        stack_[top].ChildrenDone = true;
        stack_[top].Next = 0;
      }
      for (std::size_t i = first; i < last; ++i)
        if (children[i].IsFolder()) stack_.push_back({&children[i]});  // invalidates references
      continue;
    }
    TItem& it = stack_[top];
    for (std::size_t i = first; i < last; ++i) {
      TTreeElement& c = children[i];
      if (!c.IsFolder()) c.SetHeight(1);  // folders had theirs on the way up
      it.Size = SaturatingAdd(it.Size, c.Size);
      it.Disk = SaturatingAdd(it.Disk, c.DiskShare());
      it.Count = std::min(it.Count + c.Count(), kMaxCount);  // both below 2^40: no overflow
      it.Below = std::max<std::int32_t>(it.Below, c.Height());
    }
    it.Next = last;
    if (last < children.size()) continue;
    e->Size = it.Size;
    e->SetSlot(it.Disk);
    e->SetCount(it.Count);
    e->SetHeight(std::int64_t{it.Below} + 1);
    stack_.pop_back();
  }
  if (!stack_.empty()) return false;
  totals_.Size = top_.Size;
  totals_.Count = top_.Count();
  return true;
}

TListingOrderWalk::TListingOrderWalk(TFolderTree& tree)
    : listingOrders_(tree.ColorsPending() && !tree.listingOrdersLost_) {
  Open(tree.Root());
}

void TListingOrderWalk::Open(TTreeElement& folder) {
  const std::size_t first = order_.size();
  order_.resize(first + folder.ChildCount(), kUnsetSlot);
  stack_.push_back({&folder, first, 0});
}

bool TListingOrderWalk::ReadOrder(TFrame& f, std::size_t* reads) {
  const std::span<TTreeElement> children = f.Folder->Children();
  std::uint8_t width = 0;
  const std::span<const char> kept =
      listingOrders_ && !children.empty() ? KeptOrder(*f.Folder, width) : std::span<const char>();
  const std::size_t end =
      width == 0 ? 0
                 : f.Read + std::min(children.size() - f.Read, reads ? *reads : children.size());
  const std::size_t start = f.Read;
  bool permutation = width != 0;
  for (; f.Read < end && permutation; ++f.Read) {
    const std::uint32_t i = ReadIndex(kept.data() + f.Read * width, width);
    permutation = i < children.size() && order_[f.First + i] == kUnsetSlot;
    if (permutation) order_[f.First + i] = static_cast<std::uint32_t>(f.Read);
  }
  if (reads != nullptr) *reads -= std::min(*reads, f.Read - start);
  if (permutation && f.Read < children.size()) return false;
  // No listing order kept (a listing in sibling order, a tree built by hand): the siblings'.
  if (!permutation)
    std::iota(order_.begin() + static_cast<std::ptrdiff_t>(f.First), order_.end(), 0u);
  f.Known = true;
  return true;
}

TTreeElement* TListingOrderWalk::Next(std::size_t* reads) {
  while (!stack_.empty()) {
    TFrame& f = stack_.back();
    if (!f.Known && !ReadOrder(f, reads)) return nullptr;
    if (f.Next == f.Folder->ChildCount()) {
      order_.resize(f.First);
      stack_.pop_back();
      continue;
    }
    TTreeElement& child = f.Folder->Children()[order_[f.First + f.Next++]];
    if (child.ChildCount() > 0) Open(child);  // f is invalid from here on
    return &child;
  }
  return nullptr;
}

TScanColorPass::TScanColorPass(TFolderTree& tree, TRandom& random, TRecolor recolor)
    : tree_(tree), random_(random), walk_(tree), recolor_(std::move(recolor)) {
  tree_.colorsDrawnFrom_ = std::make_unique<TRandom>(random);
}

bool TScanColorPass::Step(std::size_t nodes) {
  // A step reads the listing order of as many children as it colours nodes at most.
  std::size_t reads = nodes;
  for (; !done_ && nodes > 0; --nodes) {
    TTreeElement* child = walk_.Next(&reads);
    if (child == nullptr) {
      if (!walk_.Done()) break;
      tree_.colorsPending_.store(false, std::memory_order_relaxed);
      tree_.listingOrdersLost_ = false;
      done_ = true;
      break;
    }
    const TColor32 colour = RandomColor(random_);
    child->Color = recolor_ ? recolor_(*child) : colour;
  }
  return done_;
}

TLinkCountPass::TLinkCountPass(TFolderTree& tree) : walk_(tree), done_(!tree.hasLinks_.load()) {}

bool TLinkCountPass::Step(std::size_t nodes) {
  std::size_t reads = nodes;
  for (; !done_ && nodes > 0; --nodes) {
    TTreeElement* child = walk_.Next(&reads);
    if (child == nullptr) {
      done_ = walk_.Done();
      break;
    }
    TLinkRecord r;
    if (!child->ReadLinkRecord(r)) continue;
    r.Order = order_ & 0x7FFFFFFFu;
    if (order_ < 0x7FFFFFFFu) ++order_;
    r.Counted = seen_.insert({r.Link.Device, r.Link.Inode}).second ? 1 : 0;
    child->WriteLinkRecord(r);
  }
  return done_;
}

}  // namespace orrery
