// The one writer of a folder tree. Producers (the file-system scan with one thread or many,
// an importer) hand it one folder's complete listing at a time; it sorts the entries into the
// sibling order, allocates the children side by side, stores their names and remembers each
// entry's place in the listing. When every producer is done, it totals the folders and draws
// the random colours in listing order, so the finished tree does not depend on the order in
// which folders were listed, nor on how many threads listed them.
//
// Where the listing order waits for the colours: in the name arena, just ahead of each
// folder's first name, one index per child at the narrowest width that holds the listing
// (a byte for the usual folder of fewer than 256 entries), then a byte saying the width (0:
// the listing was in sibling order already). The node has no room left, and an array of
// four bytes per node would raise the peak memory of a scan by that much. Between that byte and
// the name lie the first child's disk slot and link record (TTreeElement::SizeBytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tree/Collation.h"
#include "tree/Random.h"
#include "tree/TreeElement.h"

namespace orrery {

enum class TEntryKind : std::uint8_t {
  // A leaf: a file, a link, a device, and any directory that is not descended into (mount
  // points, repeats of an ancestor). IsFolder stays false.
  Leaf,
  // A folder whose own listing follows through AddListing (or never comes: it then stays an
  // empty folder, as one not yet read when a scan stops).
  Folder,
  // A directory that cannot be listed from here (its parent lets us list names but not look
  // inside): a folder with no children, flagged as could-not-be-read, size 0.
  ClosedFolder,
};

// One entry of a listing. Size (bytes) counts for leaves only; Date is days since 1899-12-30.
// Disk: allocated bytes (st_blocks × 512), a folder's own blocks included. Link: for a leaf
// with more than one link (Links > 1, or 0 for "more than one, how many unknown"), its
// device and inode; left at its default otherwise, and for folders ignored. Unexamined: a
// leaf that was listed but could not be looked at (an I/O error on it): flagged
// could-not-be-read itself, while its folder was read.
struct TListingEntry {
  std::string_view Name;
  std::int64_t Size = 0;
  double Date = 0;
  TEntryKind Kind = TEntryKind::Leaf;
  std::int64_t Disk = 0;
  std::optional<TFileLink> Link = std::nullopt;
  bool Unexamined = false;
};

// What the closing pass found: the root's totals and how many folders could not be read.
struct TTreeTotals {
  std::int64_t Size = 0;
  std::int64_t Count = 0;
  std::int64_t UnreadableFolders = 0;
};

// What a live tree's writers made and its reader has not linked into the tree yet: a listing
// (the children, made and filled, whose folder does not hold them yet), a folder found
// unreadable, or the root's own blocks.
struct TPublishedListing {
  TTreeElement* Folder = nullptr;
  TTreeElement* Children = nullptr;
  std::uint32_t Count = 0;
  bool Unreadable = false;
  std::int64_t OwnDisk = -1;  // the folder's own allocated bytes; -1: none given here
};

// The hand-over between the writers of a tree that is read and shown at once (a live scan)
// and the one thread that shows it. The writers never write a node the reader may see: a
// folder's children are made apart and only the reader links them to their folder, when it
// takes the listing (the lock orders the writes that made the children before the reads).
// So the reader owns every node it can reach and may lay out, colour and total them as the
// tree grows, without a lock, while the writers go on.
class TLiveListings {
 public:
  // The writers.
  void Add(const TPublishedListing& listing) {
    const std::lock_guard lock(lock_);
    pending_.push_back(listing);
  }
  // The reader: the listings made and not taken yet, in the order they were made (a folder's
  // listing before its subfolders'): all of them, or the first of them up to `listings` of
  // them whose children reach `children` (the listing that reaches it included), so that a
  // reader can take in a big tree's listings a bounded step at a time. A listing of more than
  // `children` children is not taken so: it stops the listings taken before it, and waits
  // first for a reader that looks at it (First) in steps of its own.
  std::vector<TPublishedListing> Take(std::size_t listings = SIZE_MAX,
                                      std::size_t children = SIZE_MAX);
  // The reader: the first listing not taken yet, left waiting; none when none waits.
  std::optional<TPublishedListing> First() {
    const std::lock_guard lock(lock_);
    if (first_ == pending_.size()) return std::nullopt;
    return pending_[first_];
  }
  // How many listings wait.
  std::size_t Waiting() {
    const std::lock_guard lock(lock_);
    return pending_.size() - first_;
  }
  // The reader: links one listing into the tree (children to their folder, the flag, the
  // root's blocks). The children's totals and colours are the reader's to write.
  static void Link(const TPublishedListing& listing);

 private:
  std::mutex lock_;
  std::vector<TPublishedListing> pending_;
  std::size_t first_ = 0;  // pending_ before it is taken
};

// A tree that grows on screen while it is read: the tree, its root named before any writer
// starts, and the listings not yet linked. Shared by the scan that writes it and the chart
// that shows it, so neither outlives the tree under the other.
struct TLiveTree {
  TLiveTree();
  ~TLiveTree();
  std::unique_ptr<TFolderTree> Tree = std::make_unique<TFolderTree>();
  TLiveListings Listings;
  // Once its last writer ended: links what is left and totals the tree as CloseFolders does,
  // at most about `nodes` nodes a step (where the linked inodes count, then the totals), so
  // that the thread that shows the tree can take them in turn with its other events. The
  // totals only write again what the growth summed (sizes, counts, heights), and the disk
  // usage of folders, which the growing chart does not show. True once the tree is totalled,
  // `totals` then holding CloseFolders' result.
  bool CloseStep(TTreeTotals& totals, std::size_t nodes = kStepNodes);

 private:
  struct TClosing;
  std::unique_ptr<TClosing> closing_;
};

// Every node of a tree but the root, in the order AssignColors draws them (each entry in its
// folder's listing order, then its subtree, then the next entry; sibling order for a tree built
// by hand), one at a time, so that a walk of a big tree can be taken in stretches between
// other work. The tree must not change while it is walked. Memory: a frame per open folder
// and an index per child of each.
class TListingOrderWalk {
 public:
  explicit TListingOrderWalk(TFolderTree& tree);
  // The next node; null once every node was met (Done). With `reads`, the walk reads the
  // listing order of a folder's children at most that many children a call, taking them off
  // `reads`: null then also when they ran out before the order of the folder it opened was read
  // whole (a folder of millions of children), the next call going on with it.
  TTreeElement* Next(std::size_t* reads = nullptr);
  bool Done() const { return stack_.empty(); }

 private:
  struct TFrame {
    TTreeElement* Folder;
    std::size_t First;  // into order_
    std::size_t Next;   // listing index
    // Children whose listing index was read so far, and whether the order is known: the
    // indices read make a permutation so far (or there are none).
    std::size_t Read = 0;
    bool Known = false;
  };
  void Open(TTreeElement& folder);
  // Reads the frame's order on as far as `reads` allow; true once it is known.
  bool ReadOrder(TFrame& f, std::size_t* reads);

  bool listingOrders_;
  // Per open folder, the child slot of each listing index.
  std::vector<std::uint32_t> order_;
  std::vector<TFrame> stack_;
};

// AssignColors taken in steps: the random colour of every node but the root, drawn from
// `random` (not owned; it must outlive the pass, and nothing else may draw from it meanwhile)
// in listing order. The generator's state before the draws is kept in the tree at once. Until
// the pass is done the tree is coloured in part: the nodes not reached yet keep the colours
// they had. With `recolor` the draws are made (the generator ends where AssignColors leaves
// it) but each node takes the colour `recolor` gives it instead: a tree shown in another
// scheme. The tree must not change meanwhile.
class TScanColorPass {
 public:
  using TRecolor = std::function<TColor32(const TTreeElement&)>;
  TScanColorPass(TFolderTree& tree, TRandom& random, TRecolor recolor = {});
  // Colours the next `nodes` nodes at most; true once every node has its colour, the tree no
  // longer waiting for them (ColorsPending false).
  bool Step(std::size_t nodes);
  bool Done() const { return done_; }

 private:
  TFolderTree& tree_;
  TRandom& random_;
  TListingOrderWalk walk_;
  TRecolor recolor_;
  bool done_ = false;
};

// SumFolders taken in steps: a folder is summed once all its children are, so between steps
// the folders below are summed and those above wait. A folder of more children than a step's
// has them looked at and summed a step's worth at a time.
class TFolderSums {
 public:
  explicit TFolderSums(TTreeElement& top);
  // Visits the next `nodes` nodes at most; true once `top` is summed.
  bool Step(std::size_t nodes);
  // Complete once Step said true.
  const TTreeTotals& Totals() const { return totals_; }

 private:
  struct TItem {
    TTreeElement* E;
    bool ChildrenDone = false;  // every subfolder handed to the stack
    bool Opened = false;
    // The next child to hand over or to sum, and the sums of those before it (Disk from the
    // folder's own blocks, read before its children change).
    std::size_t Next = 0;
    std::int64_t Size = 0, Disk = 0, Count = 0;
    std::int32_t Below = 0;
  };
  TTreeElement& top_;
  std::vector<TItem> stack_;
  TTreeTotals totals_;
};

class TTreeBuilder {
 public:
  // The tree must be fresh (as constructed); the collator gives the sibling order and must
  // outlive the builder.
  TTreeBuilder(TFolderTree& tree, const NameCollator& collator);

  // Names the root: its Path becomes `path` (bytes as given) and it becomes a folder.
  TTreeElement& SetRoot(std::string_view path);
  // From now on the writers publish their listings to `listings` instead of linking them
  // (see TLiveListings); set before any writer starts.
  void PublishTo(TLiveListings& listings) { live_ = &listings; }

  // What one producer thread writes through. Writers may run on several threads at once as
  // long as each folder is written by one of them only; each keeps its own pool lane and
  // sorting scratch. A folder's node must have reached the writer's thread through a proper
  // hand-over (a lock or an atomic), as it does when it came from an earlier listing.
  class TWriter {
   public:
    explicit TWriter(TTreeBuilder& builder) : builder_(&builder) {}
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    // Makes `folder` (a folder without children so far) hold `entries`, sorted into the
    // sibling order unless `keepOrder` (then the listing's order is the children's order).
    // Beyond kMaxChildren entries the listing ends there, and the folder is flagged.
    // Returns the children; ListingIndex tells where each stood in `entries`.
    std::span<TTreeElement> AddListing(TTreeElement& folder, std::span<const TListingEntry> entries,
                                       bool keepOrder = false);
    // For a producer that finishes a folder's listing before the folder's own node exists (an
    // import reads a folder's entries, its subfolders' included, before the listing that holds
    // the folder ends): the children as AddListing makes them (at most kMaxChildren), held by
    // no folder yet. Adopt then makes `folder` hold them, once.
    std::span<TTreeElement> AddDetachedListing(std::span<const TListingEntry> entries);
    static void Adopt(TTreeElement& folder, std::span<TTreeElement> children);
    // The folder could not be read, or only in part.
    static void MarkUnreadable(TTreeElement& folder) { folder.unreadable_ = 1; }
    // The folder's own allocated bytes, for a folder that no listing holds (the root).
    static void SetOwnDisk(TTreeElement& folder, std::int64_t bytes);
    // MarkUnreadable and SetOwnDisk through this writer: published when the tree is live.
    void Unreadable(TTreeElement& folder);
    void OwnDisk(TTreeElement& folder, std::int64_t bytes);
    // Gives the linked files below `top` devices of their own, numbered in `domain` (not 0):
    // for a subtree read from an export, whose devices and inodes are another machine's (or
    // another day's) and must not meet those of the rest of the tree. Each distinct device of
    // the subtree becomes kForeignDevice | domain << 32 | its number in the order met.
    static void SeparateLinks(TTreeElement& top, std::uint32_t domain);
    static constexpr std::uint64_t kForeignDevice = std::uint64_t{1} << 63;
    // Where child `slot` of the last listing made through this writer stood in its entries.
    std::uint32_t ListingIndex(std::size_t slot) const { return order_[slot]; }

   private:
    friend class TTreeBuilder;
    TWriter(TTreeBuilder& builder, TTreeLane& lane) : builder_(&builder), lane_(&lane) {}
    // The children of one listing, sorted unless `keepOrder`, not yet linked to their folder.
    std::span<TTreeElement> MakeChildren(std::span<const TListingEntry> entries, bool keepOrder);
    void Sort(std::span<const TListingEntry> entries);
    // order_ as it is kept ahead of the first name (see the top of this file).
    std::string_view EncodeOrder(bool keepOrder);
    // The slot (and link record) stored ahead of the entry's name.
    std::string_view Meta(const TListingEntry& e, bool keepOrder);

    TTreeBuilder* builder_;
    TTreeLane ownLane_;
    TTreeLane* lane_ = &ownLane_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint8_t> keys_;
    std::vector<std::size_t> keyOffsets_;
    std::vector<char> encodedOrder_;
    std::string meta_;
  };

  // AddListing in the given order through the tree's own lane (hand-built trees).
  std::span<TTreeElement> AddListingInOrder(TTreeElement& folder,
                                            std::span<const TListingEntry> entries);

  // After the last listing: where each linked inode counts (its first occurrence in listing
  // order, as AssignColors walks), then every folder's Size, DiskUsage and Count from its
  // children (sizes saturate at kMaxSize), and every node's Height, from the leaves up,
  // without recursion.
  TTreeTotals CloseFolders();
  // Draws a random colour for every node but the root, in the order a depth-first scan meets
  // them (each entry in its folder's listing order, then its subtree, then the next entry;
  // sibling order for a tree built by hand), and keeps the generator's state from before the
  // draws in the tree (ColorsDrawnFrom). The root keeps colour 0.
  void AssignColors(TRandom& random);

  // The closing pass for any tree (SumTotals): totals below and including `element`.
  static TTreeTotals SumFolders(TTreeElement& element);

 private:
  // Marks the first occurrence of every linked inode, in listing order, as the one it
  // counts at, and numbers the occurrences (TLinkRecord::Order); walks nothing for a tree
  // without linked files. TLinkCount does it in steps (a live tree's closing pass).
  class TLinkCount;
  void CountLinks();
  friend struct TLiveTree;

  TFolderTree& tree_;
  const NameCollator& collator_;
  TLiveListings* live_ = nullptr;
};

}  // namespace orrery
