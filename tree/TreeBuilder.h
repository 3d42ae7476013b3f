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
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tree/Collation.h"
#include "tree/TreeElement.h"
#include "tree/TreePasses.h"

namespace orrery {

class TLiveListings;
class TRandom;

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
  // TLinkCountPass in one go.
  void CountLinks();

  TFolderTree& tree_;
  const NameCollator& collator_;
  TLiveListings* live_ = nullptr;
};

}  // namespace orrery
