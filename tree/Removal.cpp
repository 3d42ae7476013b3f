#include "tree/Removal.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace orrery {

// The node's and the tree's private parts that a removal rewrites.
class TElementRemoval {
 public:
  static bool Remove(TFolderTree& tree, TTreeElement& element,
                     std::span<TTreeElement** const> refs);

 private:
  // The links whose inode counts in `element`'s subtree, and handing each inode's count to its
  // next occurrence in the tree's listing order (if any is left).
  static std::vector<TFileLink> CountedLinksBelow(const TFolderTree& tree,
                                                  const TTreeElement& element);
  static void CountAtNextOccurrence(TFolderTree& tree, std::span<const TFileLink> links);
};

namespace {

std::int64_t SubtractSaturated(std::int64_t total, std::int64_t part) {
  std::int64_t result = 0;
  if (__builtin_sub_overflow(total, part, &result))
    result = part < 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  return std::max<std::int64_t>(result, 0);
}

std::int64_t AddSaturated(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (__builtin_add_overflow(a, b, &result))
    result =
        b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return result;
}

bool InSubtree(const TTreeElement* node, const TTreeElement& top) {
  for (; node != nullptr; node = node->Parent())
    if (node == &top) return true;
  return false;
}

}  // namespace

bool TElementRemoval::Remove(TFolderTree& tree, TTreeElement& element,
                             std::span<TTreeElement** const> refs) {
  TTreeElement* folder = element.parent_;
  if (folder == nullptr || !InSubtree(folder, *tree.root_)) return false;
  TTreeElement::GeometryChanged();
  if (tree.ColorsPending()) tree.listingOrdersLost_ = true;

  // Where the references go, decided while the nodes still stand where they were found.
  TTreeElement* const first = &element;
  TTreeElement* const end = folder->children_ + folder->childCount_;
  for (TTreeElement** ref : refs) {
    TTreeElement*& p = *ref;
    if (p == nullptr) continue;
    if (InSubtree(p, element))
      p = nullptr;
    else if (std::less<>{}(first, p) && std::less<>{}(p, end))
      --p;  // a later sibling: it moves down one place below
  }

  const std::int64_t size = element.Size;
  const std::int64_t disk = element.DiskShare();
  const std::int64_t count = AddSaturated(element.Count(), 1);  // the element and all below it
  std::vector<TFileLink> countedLinks = CountedLinksBelow(tree, element);
  std::rotate(first, first + 1, end);  // the removed node goes last, out of the range
  folder->childCount_ = static_cast<std::uint32_t>(folder->ChildCount() - 1) & kMaxChildren;
  // Moved nodes keep their subtrees, whose parent links must follow them (the removed one
  // too, so its detached subtree stays a consistent tree).
  for (TTreeElement* moved = first; moved != end; ++moved)
    for (TTreeElement& child : moved->Children()) child.parent_ = moved;
  (end - 1)->parent_ = nullptr;

  for (TTreeElement* a = folder; a != nullptr; a = a->parent_) {
    if (a->Size == kMaxSize) {
      // A saturated total does not know by how much it overflowed: its children do (the
      // ones below it on this path are already up to date).
      a->Size = 0;
      for (const TTreeElement& c : a->Children()) a->Size = SaturatingAdd(a->Size, c.Size);
    } else {
      a->Size = SubtractSaturated(a->Size, size);
    }
    // Disk totals held at kMaxSize would need 8 EiB of blocks: subtracting is good enough.
    if (a->Slot() >= 0) a->SetSlot(SubtractSaturated(a->Slot(), disk));
    a->SetCount(SubtractSaturated(a->Count(), count));  // never above the old count
    if (a->Height() > 0) {
      std::int64_t below = 0;
      for (const TTreeElement& c : a->Children()) below = std::max<std::int64_t>(below, c.Height());
      a->SetHeight(below + 1);
    }
  }
  if (!countedLinks.empty()) CountAtNextOccurrence(tree, countedLinks);
  return true;
}

std::vector<TFileLink> TElementRemoval::CountedLinksBelow(const TFolderTree& tree,
                                                          const TTreeElement& element) {
  std::vector<TFileLink> links;
  if (!tree.hasLinks_.load(std::memory_order_relaxed)) return links;
  std::vector<const TTreeElement*> stack{&element};
  while (!stack.empty()) {
    const TTreeElement* e = stack.back();
    stack.pop_back();
    TLinkRecord r;
    if (e->ReadLinkRecord(r) && r.Counted) links.push_back(r.Link);
    for (const TTreeElement& c : e->Children()) stack.push_back(&c);
  }
  return links;
}

void TElementRemoval::CountAtNextOccurrence(TFolderTree& tree, std::span<const TFileLink> links) {
  const auto sameInode = [](const TFileLink& a, const TFileLink& b) {
    return a.Device == b.Device && a.Inode == b.Inode;
  };
  // The earliest remaining occurrence of each inode, in the listing order kept at closing.
  std::vector<TTreeElement*> next(links.size(), nullptr);
  std::vector<std::uint32_t> nextOrder(links.size(), UINT32_MAX);
  std::vector<TTreeElement*> stack{tree.root_};
  while (!stack.empty()) {
    TTreeElement* e = stack.back();
    stack.pop_back();
    TLinkRecord r;
    if (e->ReadLinkRecord(r)) {
      for (std::size_t i = 0; i < links.size(); ++i) {
        if (sameInode(r.Link, links[i]) && r.Order < nextOrder[i]) {
          next[i] = e;
          nextOrder[i] = r.Order;
        }
      }
    }
    for (TTreeElement& c : e->Children()) stack.push_back(&c);
  }
  for (TTreeElement* e : next) {
    if (e == nullptr) continue;
    TLinkRecord r;
    e->ReadLinkRecord(r);
    if (r.Counted) continue;  // the same inode twice in `links`
    r.Counted = 1;
    e->WriteLinkRecord(r);
    for (TTreeElement* a = e->parent_; a != nullptr; a = a->parent_)
      if (a->Slot() >= 0) a->SetSlot(SaturatingAdd(a->Slot(), r.Allocated));
  }
}

bool RemoveElement(TFolderTree& tree, TTreeElement& element, std::span<TTreeElement** const> refs) {
  return TElementRemoval::Remove(tree, element, refs);
}

}  // namespace orrery
