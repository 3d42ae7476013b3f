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
  struct Inode {
    std::uint32_t links = 0;
    std::uint32_t found = 0;
    std::int64_t allocated = 0;
    const TTreeElement* common = nullptr;  // the lowest node holding every occurrence found
  };
  std::map<std::pair<std::uint64_t, std::uint64_t>, Inode> inodes;
  const auto add = [this, &top](const TTreeElement* from, std::int64_t bytes) {
    for (const TTreeElement* a = from; a != nullptr; a = a->Parent()) {
      correction_[a] += bytes;
      if (a == &top) break;
    }
  };
  std::vector<const TTreeElement*> stack{&top};
  while (!stack.empty()) {
    const TTreeElement* e = stack.back();
    stack.pop_back();
    for (const TTreeElement& c : e->Children()) stack.push_back(&c);
    const std::optional<TFileLink> link = e->Link();
    if (!link) continue;
    const std::int64_t allocated = e->Allocated();
    // The inode counts here in DiskUsage; whether it frees anything is settled below.
    if (e->CountsLink()) add(e, -allocated);
    Inode& inode = inodes[{link->Device, link->Inode}];
    inode.links = link->Links;
    inode.allocated = allocated;
    inode.common = inode.found++ == 0 ? e : CommonAncestor(inode.common, e, &top);
  }
  for (const auto& [id, inode] : inodes)
    if (inode.links > 1 && inode.found >= inode.links) add(inode.common, inode.allocated);
}

std::int64_t TFreedSizes::Of(const TTreeElement& e) const {
  const auto it = correction_.find(&e);
  const std::int64_t disk = e.DiskUsage();
  if (it == correction_.end()) return disk;
  return std::clamp<std::int64_t>(disk + it->second, 0, kMaxSize);
}

std::int64_t FreedIfDeleted(const TTreeElement& e) {
  TFreedSizeWalk walk(e);
  walk.Step(SIZE_MAX);
  return walk.Freed();
}

TFreedSizeWalk::TFreedSizeWalk(const TTreeElement& e) : element_(e) {}

void TFreedSizeWalk::Meet(const TTreeElement& e) {
  if (e.ChildCount() > 0) open_.push_back({&e, 0});
  const std::optional<TFileLink> link = e.Link();
  if (!link) return;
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
  // Both terms lie in [0, kMaxSize]: the difference cannot wrap, nor can adding to a negative.
  const std::int64_t less = element_.DiskUsage() - counted_;
  return std::max<std::int64_t>(
      less < 0 ? less + allLinksBelow_ : SaturatingAdd(less, allLinksBelow_), 0);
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

TSizeReader::TSizeReader(const TTreeElement& top, TSizeKind kind) : kind_(kind) {
  if (kind == TSizeKind::Freed) freed_.emplace(top);
}

}  // namespace orrery
