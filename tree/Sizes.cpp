#include "tree/Sizes.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace orrery {

std::optional<TSizeKind> ParseSizeKind(std::string_view name) {
  if (name == "apparent") return TSizeKind::Apparent;
  if (name == "disk") return TSizeKind::Disk;
  if (name == "freed") return TSizeKind::Freed;
  return std::nullopt;
}

std::string_view SizeKindName(TSizeKind kind) {
  switch (kind) {
    case TSizeKind::Apparent:
      return "apparent";
    case TSizeKind::Disk:
      return "disk";
    case TSizeKind::Freed:
      return "freed";
  }
  return "apparent";
}

namespace {

// Levels from `e` up to `top` (0 for top itself).
std::size_t DepthBelow(const TTreeElement* e, const TTreeElement* top) {
  std::size_t depth = 0;
  for (; e != top && e != nullptr; e = e->Parent()) ++depth;
  return depth;
}

// The deeper node climbs first until both are equally far below `top`, then the two climb together
// until they meet. With a at depth 5 and b at depth 3, a goes up two levels before the joint
// climb. Both must lie at or below `top`.
const TTreeElement* CommonAncestor(const TTreeElement* a, const TTreeElement* b,
                                   const TTreeElement* top) {
  std::size_t da = DepthBelow(a, top);
  std::size_t db = DepthBelow(b, top);
  for (; da > db; --da) a = a->Parent();
  for (; db > da; --db) b = b->Parent();
  while (a != b) {
    a = a->Parent();
    b = b->Parent();
  }
  return a;
}

}  // namespace

TFreedSizes::TFreedSizes(const TTreeElement& top) {
  struct TFound {
    std::uint32_t Links = 0;
    std::uint32_t Found = 0;
    std::int64_t Allocated = 0;
    const TTreeElement* Common = nullptr;  // the lowest node holding every occurrence found
  };
  std::map<std::pair<std::uint64_t, std::uint64_t>, TFound> inodes;
  std::vector<const TTreeElement*> stack{&top};
  while (!stack.empty()) {
    const TTreeElement* e = stack.back();
    stack.pop_back();
    for (const TTreeElement& c : e->Children()) stack.push_back(&c);
    const std::optional<TFileLink> link = e->Link();
    if (!link) continue;
    const std::int64_t allocated = e->Allocated();
    // The inode counts here in DiskUsage, so every node up from here needs its blocks that
    // are no linked file's counted apart (above a node marked before, all are).
    if (e->CountsLink())
      for (const TTreeElement* a = e; a != nullptr; a = a->Parent()) {
        const auto [at, added] = correction_.try_emplace(a);
        if (!added) break;
        at->second.Unlinked = 0;
        if (a == &top) break;
      }
    TFound& inode = inodes[{link->Device, link->Inode}];
    inode.Links = link->Links;
    inode.Allocated = allocated;
    inode.Common = inode.Found++ == 0 ? e : CommonAncestor(inode.Common, e, &top);
  }
  // Those blocks, from the leaves up through the marked nodes alone: an unmarked child counts
  // no linked inode, so its DiskUsage is all blocks of that kind. Summed rather than taken
  // from DiskUsage less the links, which would say nothing where DiskUsage is held.
  const auto marked = [this](const TTreeElement& e) { return correction_.contains(&e); };
  if (marked(top)) {
    std::vector<std::pair<const TTreeElement*, bool>> order{{&top, false}};
    while (!order.empty()) {
      auto& [e, childrenDone] = order.back();
      if (!childrenDone) {
        childrenDone = true;
        const TTreeElement* const folder = e;
        for (const TTreeElement& c : folder->Children())
          if (marked(c)) order.emplace_back(&c, false);
        continue;
      }
      const TTreeElement* const done = e;
      order.pop_back();
      if (done->Link()) continue;  // a linked file: none of its blocks are of that kind
      std::int64_t unlinked = done->Allocated();
      for (const TTreeElement& c : done->Children()) {
        const auto it = correction_.find(&c);
        unlinked =
            SaturatingAdd(unlinked, it == correction_.end() ? c.DiskUsage() : it->second.Unlinked);
      }
      correction_[done].Unlinked = unlinked;
    }
  }
  for (const auto& [id, inode] : inodes) {
    if (inode.Links <= 1 || inode.Found < inode.Links) continue;
    for (const TTreeElement* a = inode.Common; a != nullptr; a = a->Parent()) {
      std::int64_t& below = correction_[a].AllLinksBelow;
      below = SaturatingAdd(below, inode.Allocated);
      if (a == &top) break;
    }
  }
}

std::int64_t TFreedSizes::Of(const TTreeElement& e) const {
  const auto it = correction_.find(&e);
  const std::int64_t disk = e.DiskUsage();
  if (it == correction_.end()) return disk;
  const TCorrection& c = it->second;
  return SaturatingAdd(c.Unlinked < 0 ? disk : c.Unlinked, c.AllLinksBelow);
}

std::int64_t FreedIfDeleted(const TTreeElement& e) {
  TFreedSizeWalk walk(e);
  walk.Step(SIZE_MAX);
  return walk.Freed();
}

TFreedSizeWalk::TFreedSizeWalk(const TTreeElement& e)
    : element_(e), heldDisk_(e.DiskUsage() == kMaxSize) {}

void TFreedSizeWalk::Meet(const TTreeElement& e) {
  if (e.ChildCount() > 0) open_.push_back({&e, 0});
  const std::optional<TFileLink> link = e.Link();
  if (!link) {
    if (heldDisk_) unlinked_ = SaturatingAdd(unlinked_, e.Allocated());
    return;
  }
  const std::int64_t allocated = e.Allocated();
  if (e.CountsLink()) counted_ = SaturatingAdd(counted_, allocated);
  TInode& inode = inodes_[{link->Device, link->Inode}];
  inode.Links = link->Links;
  inode.Allocated = allocated;
  ++inode.Found;
}

bool TFreedSizeWalk::Step(std::size_t nodes) {
  // TFreedSizes for the element alone: every occurrence met lies below it, so every
  // correction reaches it, and no folder between needs one of its own.
  if (!started_ && nodes > 0) {
    started_ = true;
    Meet(element_);
    --nodes;
  }
  while (!open_.empty() && nodes > 0) {
    TOpen& o = open_.back();
    if (o.Next == o.Folder->ChildCount()) {
      open_.pop_back();
      continue;
    }
    const TTreeElement& child = o.Folder->Children()[o.Next++];
    Meet(child);  // o is invalid from here on
    --nodes;
  }
  if (!started_ || !open_.empty()) return false;
  for (const auto& [id, inode] : inodes_)
    if (inode.Links > 1 && inode.Found >= inode.Links)
      allLinksBelow_ = SaturatingAdd(allLinksBelow_, inode.Allocated);
  inodes_.clear();
  return true;
}

std::int64_t TFreedSizeWalk::Freed() const {
  if (heldDisk_) return SaturatingAdd(unlinked_, allLinksBelow_);
  // Both terms lie in [0, kMaxSize]: the difference cannot wrap, nor can adding to a negative.
  const std::int64_t less = element_.DiskUsage() - counted_;
  return std::max<std::int64_t>(
      less < 0 ? less + allLinksBelow_ : SaturatingAdd(less, allLinksBelow_), 0);
}

std::vector<TLinksBeyond> LinksBeyond(const TTreeElement& e) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, TLinksBeyond> inodes;
  std::vector<const TTreeElement*> stack{&e};
  while (!stack.empty()) {
    const TTreeElement* n = stack.back();
    stack.pop_back();
    for (const TTreeElement& c : n->Children()) stack.push_back(&c);
    const std::optional<TFileLink> link = n->Link();
    if (!link || link->Links <= 1) continue;
    TLinksBeyond& inode = inodes[{link->Device, link->Inode}];
    inode.Link = *link;
    inode.Allocated = n->Allocated();
    ++inode.Below;
  }
  std::vector<TLinksBeyond> beyond;
  for (const auto& [id, inode] : inodes)
    if (inode.Below < inode.Link.Links) beyond.push_back(inode);
  return beyond;
}

std::int64_t SizeIn(const TTreeElement& e, TSizeKind kind) {
  switch (kind) {
    case TSizeKind::Apparent:
      return e.Size;
    case TSizeKind::Disk:
      return e.DiskUsage();
    case TSizeKind::Freed:
      return FreedIfDeleted(e);
  }
  return e.Size;
}

// The walk is paid for only when Freed is asked for; operator() reads freed_ for that kind alone.
TSizeReader::TSizeReader(const TTreeElement& top, TSizeKind kind) : kind_(kind) {
  if (kind == TSizeKind::Freed) freed_.emplace(top);
}

}  // namespace orrery
