// The folder tree: one node per scanned file or folder, with its totals, colour, date and the
// ring geometry of both chart layers.
//
// Memory matters here: a scan of millions of entries keeps one node per entry, so nodes are
// compact and live in pools owned by a TFolderTree rather than one heap object each.
//  - A folder's children are one contiguous range of nodes, so iterating them is a span.
//  - Names live NUL-terminated in a byte arena owned by the tree.
//  - A folder's Path is derived from the root's path and the names on the way down.
//  - Geometry is held only where it can be drawn, hit or carried into a later frame: the
//    detail layer's for nodes a detail layout has reached, the main layer's for the levels a
//    main layout was asked to keep (see LayoutRings). Every other node reads all zeros there.
//  - Count and Height are narrower than their types, saturating (kMaxCount, kMaxHeight);
//    Level is the node's depth, found by walking up.
//  - Disk usage has no room in the node: it lives in the name arena, in a slot just ahead of
//    each name, so a walk by apparent size touches nothing more. A file's allocated bytes
//    take one byte there when they are fewer than 128 blocks of 512 (most files), two below
//    8 MiB, else nine, as do every folder's (its total is written again when it changes): a
//    scan pays about two bytes an entry. An entry with more than one link also keeps its
//    device, inode and link count there (TLinkRecord); the rest pay for none of it.
// Node addresses are stable for the whole life of the tree, so plain pointers (Parent,
// Hovered, DetailRoot, ...) stay valid until the tree is destroyed.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tree/Color32.h"
#include "tree/Geometry.h"

namespace orrery {

class TFolderTree;
class TTreeBuilder;
class TLiveListings;
class TRandom;

// The most children one folder can hold; a listing beyond it ends there.
inline constexpr std::size_t kMaxChildren = (std::size_t{1} << 27) - 1;

// The largest Count a node keeps (entries below it; a tree that large would need some 35 TB
// of nodes) and the largest Height (levels): larger values are held there.
inline constexpr std::int64_t kMaxCount = (std::int64_t{1} << 39) - 1;
inline constexpr std::int32_t kMaxHeight = (std::int32_t{1} << 23) - 1;

// The largest size a total can show: sums saturate here instead of wrapping.
inline constexpr std::int64_t kMaxSize = INT64_MAX;

// How many nodes one step of a walk taken in stretches (the closing pass of a tree on show, its
// colours, a big subtree's freed size) visits: some milliseconds of the thread that shows the
// tree, whatever its size, so that a window's events wait no longer for any one step than for
// a frame.
inline constexpr std::size_t kStepNodes = std::size_t{1} << 16;

// a + b for sizes that are never negative, held at kMaxSize instead of wrapping.
constexpr std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  return a > kMaxSize - b ? kMaxSize : a + b;
}

// An entry with more than one link, as the scan (or an import) found it. Folders never have
// one: a folder's links are its subfolders' "..", not other names of it.
struct TFileLink {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  // The link count; 0 when the source said only "more than one" (ncdu 1.x's `hlnkc`).
  std::uint32_t Links = 0;
  friend bool operator==(const TFileLink&, const TFileLink&) = default;
};

// What the name arena holds ahead of a linked entry's slot: its link, its allocated bytes
// and where its inode counts. Counted: the occurrence that carries the inode's blocks in the
// disk-usage totals (the first in listing order, or the next one once that one is removed);
// Order: the occurrence's place among all linked entries in listing order, which says which
// occurrence is next.
struct TLinkRecord {
  TFileLink Link;
  std::uint32_t Order : 31 = 0;
  std::uint32_t Counted : 1 = 0;
  std::int64_t Allocated = 0;
};

// One cache line each: a walk over a folder's children touches one line per child.
class alignas(64) TTreeElement {
 public:
  TTreeElement() = default;
  ~TTreeElement() { ReleaseGeometry(); }
  TTreeElement(const TTreeElement&) = delete;
  TTreeElement& operator=(const TTreeElement&) = delete;
  // A moved node takes its geometry along (siblings shift when an entry is removed).
  TTreeElement(TTreeElement&& other) noexcept { TakeFrom(other); }
  TTreeElement& operator=(TTreeElement&& other) noexcept {
    if (this != &other) {
      ReleaseGeometry();
      TakeFrom(other);
    }
    return *this;
  }

  // The entry's name as the listing gave it (raw file-system bytes); empty for the root.
  std::string_view Name() const { return parent_ ? std::string_view(name_) : std::string_view(); }

  // For a scanned folder: the path it was scanned under (the root: exactly the text handed to
  // the scan; below it: parent's Path + "/" + Name). Empty for files and folders not descended.
  // Costs one walk to the root.
  std::string Path() const;
  // The names from below `top` (an ancestor; null: the tree's root) down to this element,
  // joined by '/' (raw bytes, as the names are); empty for `top` itself. For files too.
  std::string PathBelow(const TTreeElement* top = nullptr) const;

  bool IsFolder() const { return isFolder_ != 0; }
  // A folder whose listing could not be read, or only in part (no access, vanished, failed
  // part-way, or entries that could not be examined for want of search permission). It holds
  // what was read, maybe nothing. A leaf: listed, but it could not be examined itself (an I/O
  // error), so its size and date are unknown.
  bool CouldNotBeRead() const { return unreadable_ != 0; }
  TTreeElement* Parent() const { return parent_; }
  std::span<TTreeElement> Children() const { return {children_, childCount_}; }
  std::size_t ChildCount() const { return childCount_; }
  // Depth below the root (the root 0). Costs one walk to the root.
  std::int32_t Level() const;

  // Geometry of layer 0 (main) or 1 (detail). Reading never allocates: a node without
  // geometry in a layer reads all zeros there.
  const LayerGeom& Geometry(int layer) const {
    if (!HasGeometry(layer)) return kNoGeometry;
    return geometry_[layer == kMainLayer ? 0 : hasMain_];
  }
  bool HasGeometry(int layer) const { return (layer == kMainLayer ? hasMain_ : hasDetail_) != 0; }
  // True when this node or a node below it has detail-layer geometry. Walks of the detail
  // layer skip whole subtrees without it: everything there reads all zeros. (In the main
  // layer, geometry below a node implies the node's own.)
  bool HasDetailBelow() const { return detailBelow_ != 0; }
  // Writable geometry. The first write to a layer gives the node its record there (all zeros),
  // and in the main layer every ancestor without one a record too, so that a node without main
  // geometry has none below it; in the detail layer it marks the way up (HasDetailBelow).
  // Allocates. Threads may edit at once the nodes of separate subtrees whose tops have their
  // record in the layer already, since then nothing above them is touched. Moves GeometryEpoch
  // on.
  LayerGeom& EditGeometry(int layer);
  // The existing record of a layer the node has geometry in (HasGeometry), for writers that
  // must not allocate. Moves GeometryEpoch on.
  LayerGeom& MutableGeometry(int layer) {
    GeometryChanged();
    return geometry_[layer == kMainLayer ? 0 : hasMain_];
  }
  // The record of a layer for a frame's walk, empty where the node has none.
  TFrameRecord FrameGeometry(int layer) {
    return TFrameRecord(HasGeometry(layer) ? &geometry_[layer == kMainLayer ? 0 : hasMain_]
                                           : nullptr);
  }

  // Bytes: a file's st_size; a scanned folder the sum over its children, held at kMaxSize.
  std::int64_t Size = 0;
  // Entries at every depth below the node, held at kMaxCount; 0 for files.
  std::int64_t Count() const { return count_; }
  // Levels of the subtree, the node included (a leaf has 1), held at kMaxHeight; written by
  // the totals pass (SumTotals, the end of a scan or an import) and by every layout, 0 before.
  std::int32_t Height() const { return height_; }
  // Writers give the true value, however large or damaged: it is held in 0..kMaxCount
  // (0..kMaxHeight). Count and Height share one eight-byte word, so a write is a plain
  // read-modify-write of it: threads may write separate nodes at once, never one node.
  void SetCount(std::int64_t count) {
    count_ = std::clamp<std::int64_t>(count, 0, kMaxCount) & kMaxCount;
  }
  void SetHeight(std::int64_t height) {
    height_ =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(height, 0, kMaxHeight)) & kMaxHeight;
  }
  // Last-write time, local, in days since 1899-12-30 plus the fraction of the day; 0 for the root.
  double Date = 0;
  TColor32 Color = 0;

  // Disk usage, in bytes of allocated blocks (st_blocks × 512; a source without them gives 0):
  //  - a folder: its own blocks plus its children's DiskUsage, held at kMaxSize;
  //  - a file with one link: its blocks;
  //  - a file with more links: its blocks where its inode counts (the first occurrence in the
  //    tree's listing order), 0 at every other occurrence, so each inode counts once.
  // Written by the builder's closing pass; 0 for nodes no builder made.
  std::int64_t DiskUsage() const;
  // A file's own allocated bytes, counted or not (Allocated < Size: a sparse file). For a
  // folder, its own blocks alone: DiskUsage less what its children count.
  std::int64_t Allocated() const;
  // The entry's link, when it has more than one.
  std::optional<TFileLink> Link() const {
    TLinkRecord r;
    if (!ReadLinkRecord(r)) return std::nullopt;
    return r.Link;
  }
  // What the name arena holds ahead of the name for the sizes (slot and link record): the
  // builder finds the listing order it keeps in front of that.
  std::size_t SizeBytes() const;
  // True for a linked file whose inode counts here (its DiskUsage is its blocks).
  bool CountsLink() const {
    TLinkRecord r;
    return ReadLinkRecord(r) && r.Counted != 0;
  }

 private:
  friend class TFolderTree;
  friend class TTreeBuilder;
  friend class TFolderSums;
  friend class TLiveListings;
  friend class TLinkCountPass;
  friend class TElementRemoval;
  static const LayerGeom kNoGeometry;

  void ReleaseGeometry() noexcept;
  void AddRecord(int layer);
  // Moves GeometryEpoch on.
  static void GeometryChanged() noexcept;
  void TakeFrom(TTreeElement& other) noexcept;

  // The slot ahead of the name (see the top of this file): for a folder its DiskUsage once
  // totalled, or ~(own blocks) before (negative: not yet totalled); for a file its
  // allocated bytes, or kLinked when a TLinkRecord lies ahead of the slot. The byte just
  // before the name says the slot's width: 0xxxxxxx one byte, x blocks of 512; 10xxxxxx two,
  // with the byte before it the low eight bits of the blocks; 11000000 nine, the slot's
  // eight bytes before it. Only a nine-byte slot can be written again.
  static constexpr std::int64_t kLinked = -1;
  static constexpr unsigned char kWideSlot = 0xC0;
  std::int64_t Slot() const;
  void SetSlot(std::int64_t value);
  // A folder's own allocated bytes, before it is totalled (never negative).
  void SetOwnDisk(std::int64_t bytes) { SetSlot(~std::max<std::int64_t>(bytes, 0)); }
  // Bytes of the slot.
  std::size_t SlotBytes() const;
  // The record sits unaligned among the names: it is copied in and out.
  bool ReadLinkRecord(TLinkRecord& record) const;
  void WriteLinkRecord(const TLinkRecord& record);
  // What the node adds to its folder's DiskUsage.
  std::int64_t DiskShare() const;

  std::uint32_t childCount_ : 27 = 0;
  std::uint32_t isFolder_ : 1 = 0;
  std::uint32_t unreadable_ : 1 = 0;
  std::uint32_t detailBelow_ : 1 = 0;
  // Which layers have a record in geometry_: the main layer's first, then the detail layer's.
  std::uint32_t hasMain_ : 1 = 0;
  std::uint32_t hasDetail_ : 1 = 0;
  // Count and Height share eight bytes (see SetCount), a memory location apart from the
  // flags above (the empty field), so that writing them never touches the flags' word, as
  // when they stood ahead of Date.
  std::uint64_t : 0;
  std::int64_t count_ : 40 = 0;
  std::int32_t height_ : 24 = 0;
  // One or two records from the process's geometry pool, owned by the node; null without any.
  LayerGeom* geometry_ = nullptr;
  TTreeElement* children_ = nullptr;
  TTreeElement* parent_ = nullptr;
  // NUL-terminated, in the tree's arena. For the root it holds the root's Path instead,
  // since the root has no name of its own.
  const char* name_ = kUnnamed + 1;
  // A name with a one-byte zero slot ahead of it, for nodes that no builder named.
  static const char kUnnamed[2];
};

// A count that moves on whenever, anywhere, geometry is written other than a frame's Current
// (see FrameGeometry), a node gains or loses geometry records, is moved or removed, or a tree
// is destroyed: whenever the nodes a layer walk would visit, the records it would find there or
// what they hold may differ. Totals and colours leave it alone, and so does building a tree
// (a scan runs beside the chart of another, and no tree is drawn before it is built). Frame
// renderers keep what they learnt of a walk between frames and learn it anew when this moves.
// Any thread may read it.
// A shortcut keeps layouts cheap: a write moves the count only when someone read it since it
// last moved. That is sound when every write and every read whose value is acted on are
// ordered with each other: on one thread (the chart's), or across threads only through a
// hand-over that orders them (a lock, a join, the frame workers' start and end). A writer on
// another thread, unordered with the reader, may miss the read and leave the count where the
// reader saw it.
std::uint64_t GeometryEpoch();

// The child at a zero-based index; an index outside the list throws std::out_of_range.
TTreeElement& ChildAt(const TTreeElement& node, std::size_t index);

// Where one producer thread takes its nodes and names from: the rest of a chunk it holds
// alone, so building needs a lock only when a chunk runs out. Owned by a TTreeBuilder.
// A lane's first chunks are small and each one after twice the last, up to the pools' full
// chunk, so a lane that writes a few entries (one small source of many in a chart, one thread
// of a small scan) holds little more than those entries.
struct TTreeLane {
  TTreeElement* Nodes = nullptr;
  std::size_t NodesLeft = 0;
  char* Names = nullptr;
  std::size_t NamesLeft = 0;
  // The least size of the lane's next chunk of each kind (nodes, bytes); 0 before its first.
  std::size_t NextNodeChunk = 0;
  std::size_t NextNameChunk = 0;
};

// Owns every node and name of one scan. A default-constructed tree holds an empty root that
// was never scanned: no children, not a folder, empty Path, all totals and geometry 0.
// Written only through a TTreeBuilder (tree/HandBuilt.h has thin ways into one).
class TFolderTree {
 public:
  TFolderTree();
  ~TFolderTree();
  TFolderTree(const TFolderTree&) = delete;
  TFolderTree& operator=(const TFolderTree&) = delete;

  TTreeElement& Root() { return *root_; }
  const TTreeElement& Root() const { return *root_; }

  // Bytes held by the tree's pools (nodes and names), for memory figures.
  std::size_t ReservedBytes() const;

  // True while the tree holds listings of a producer (a scan, an import) whose random colours
  // have not been drawn yet (TTreeBuilder::AssignColors). Until then every Color is 0.
  bool ColorsPending() const { return colorsPending_.load(std::memory_order_relaxed); }
  // The generator as it was when the colours were drawn in listing order, null before (and
  // for trees coloured otherwise): replaying it finds the listing order again (an export).
  const TRandom* ColorsDrawnFrom() const { return colorsDrawnFrom_.get(); }

 private:
  friend class TTreeBuilder;
  friend class TListingOrderWalk;
  friend class TScanColorPass;
  friend class TLinkCountPass;
  friend class TElementRemoval;
  // `n` fresh nodes at consecutive addresses. Safe from several threads, each with its lane.
  TTreeElement* AllocateRange(TTreeLane& lane, std::size_t n);
  // A NUL-terminated copy that lives as long as the tree; same threading as AllocateRange.
  // `before` is stored just ahead of the name, in the same piece of the arena.
  // `meta` follows `before` (the slot and link record ahead of the name, see TTreeElement).
  const char* StoreName(TTreeLane& lane, std::string_view name, std::string_view before = {},
                        std::string_view meta = {});

  std::mutex chunksLock_;  // guards the chunk lists and byte counts, not the nodes
  std::vector<std::unique_ptr<TTreeElement[]>> nodeChunks_;
  std::vector<std::unique_ptr<char[]>> nameChunks_;
  std::size_t nodeBytesReserved_ = 0;
  std::size_t nameBytesReserved_ = 0;
  TTreeLane ownLane_;  // MakeChildren's and the root's
  TTreeElement* root_ = nullptr;
  std::atomic<bool> colorsPending_ = false;
  // A removal while the colours were pending moved names away from the listing orders kept
  // before them (see TTreeBuilder): the colours then follow the sibling order.
  bool listingOrdersLost_ = false;
  // Some entry has a TLinkRecord: the closing pass must find where each inode counts.
  std::atomic<bool> hasLinks_ = false;
  std::unique_ptr<TRandom> colorsDrawnFrom_;
};

}  // namespace orrery
