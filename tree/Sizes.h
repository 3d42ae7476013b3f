// The three sizes an element can be shown by, and the one way to read any of them.
//
// Apparent and disk usage are kept for every node (Size, and DiskUsage in the name arena).
// What deleting would free depends on where each linked inode's other links are, so it is not
// kept: TFreedSizes works it out for a whole subtree in one walk (what a chart, a listing or
// a status bar asks for), and FreedIfDeleted for a single element. For a subtree without
// linked files it equals the disk usage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tree/TreeElement.h"

namespace orrery {

enum class TSizeKind : std::uint8_t {
  Apparent,  // st_size; a folder the sum of its children (Size)
  Disk,      // allocated blocks, each inode once, folders' own blocks included (DiskUsage)
  Freed,     // what moving the element out of the file system would give back
};

// "apparent", "disk", "freed": the names the command lines take.
std::optional<TSizeKind> ParseSizeKind(std::string_view name);
std::string_view SizeKindName(TSizeKind kind);

// Freed-if-deleted for every node of one subtree: the blocks of every inode below the node
// (its own included) all of whose links lie below it. A linked inode with a link elsewhere,
// inside or outside the tree, frees nothing; Links unknown (0) counts as elsewhere.
// Computed as the blocks below the node that are no linked file's, plus the linked inodes
// whose every link lies below it (at the lowest folder holding them all): only nodes on the
// way up from a linked file hold a correction, so the memory stays with the links. Every sum
// is held at kMaxSize, as DiskUsage is: crafted sizes never wrap, and a node whose DiskUsage
// is held there still frees what lies below it.
// Valid until the tree changes.
class TFreedSizes {
 public:
  explicit TFreedSizes(const TTreeElement& top);
  // For `top` and nodes below it.
  std::int64_t Of(const TTreeElement& e) const;

 private:
  struct TCorrection {
    // The blocks below the node, its own included, that are no linked file's; -1: none of
    // the linked inodes below counts there, so they are its DiskUsage.
    std::int64_t Unlinked = -1;
    std::int64_t AllLinksBelow = 0;  // the linked inodes whose every link lies below it
  };
  std::unordered_map<const TTreeElement*, TCorrection> correction_;
};

// One element's freed-if-deleted size: a walk of its subtree.
std::int64_t FreedIfDeleted(const TTreeElement& e);

// FreedIfDeleted taken in steps, for a subtree too big to walk between two events: nothing is
// written, and the tree must not change until the walk is done or dropped. Memory: a frame per
// folder open on the way down, and an entry per linked inode met. A step meets `nodes` nodes
// at most, whatever the folders hold: the children of a folder of millions of files are met
// a step's worth at a time.
class TFreedSizeWalk {
 public:
  explicit TFreedSizeWalk(const TTreeElement& e);
  // Walks the next `nodes` nodes at most; true once done.
  bool Step(std::size_t nodes);
  const TTreeElement& Element() const { return element_; }
  // Once Step said true: FreedIfDeleted(Element()).
  std::int64_t Freed() const;
  // Folders open on the way down (what the walk holds besides the inodes).
  std::size_t OpenFolders() const { return open_.size(); }

 private:
  struct TOpen {
    const TTreeElement* Folder;
    std::size_t Next;  // the child met next
  };
  void Meet(const TTreeElement& e);

  struct TInode {
    std::uint32_t Links = 0;
    std::uint32_t Found = 0;
    std::int64_t Allocated = 0;
  };
  const TTreeElement& element_;
  bool started_ = false;
  std::vector<TOpen> open_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, TInode> inodes_;
  // The linked inodes met below the element change its disk usage into what it frees: less
  // the blocks of each that counts below it, plus those of each whose every link was met.
  std::int64_t counted_ = 0, allLinksBelow_ = 0;
  // A DiskUsage held at kMaxSize says nothing of what is left once the links are taken out:
  // the blocks that are no linked file's are then summed one by one instead.
  bool heldDisk_ = false;
  std::int64_t unlinked_ = 0;
};

// A linked inode below an element with links beyond it, which FreedIfDeleted leaves out:
// whether its blocks go with the element depends on where those other links are.
struct TLinksBeyond {
  TFileLink Link;           // Links: the inode's link count
  std::uint32_t Below = 0;  // how many of them lie below the element
  std::int64_t Allocated = 0;
};

// Every such inode below `e` whose link count is known (a walk of its subtree), in no
// particular order.
std::vector<TLinksBeyond> LinksBeyond(const TTreeElement& e);

// The element's size in `kind` (Freed: a walk of its subtree; use TFreedSizes for many).
std::int64_t SizeIn(const TTreeElement& e, TSizeKind kind);

// One kind of size for many elements of one subtree, each read in constant time: for Freed
// the subtree is walked once, at construction. Valid until the tree changes; reading is safe
// from several threads at once.
class TSizeReader {
 public:
  TSizeReader(const TTreeElement& top, TSizeKind kind);
  TSizeKind Kind() const { return kind_; }
  // For `top` and nodes below it.
  std::int64_t operator()(const TTreeElement& e) const {
    switch (kind_) {
      case TSizeKind::Apparent:
        return e.Size;
      case TSizeKind::Disk:
        return e.DiskUsage();
      case TSizeKind::Freed:
        return freed_->Of(e);
    }
    return e.Size;
  }

 private:
  TSizeKind kind_;
  std::optional<TFreedSizes> freed_;
};

}  // namespace orrery
