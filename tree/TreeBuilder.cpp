/*
 * Turns flat directory listings into nodes in sibling order, then runs the passes that count
 * links, total folders and draw colours. Each listing goes through MakeChildren, which sorts an
 * array of indexes rather than the entries, takes adjacent nodes from the writer's lane and stores
 * each name with its disk slot just ahead of it. The children are then linked by Adopt or, when
 * live_ is set, published as a record and left for the reader to link. A writer's scratch buffers
 * are reused from listing to listing, so one writer must not be shared between threads.
 */
#include "tree/TreeBuilder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>
#include <vector>

#include "tree/LiveTree.h"
#include "tree/Random.h"

namespace orrery {

TTreeBuilder::TTreeBuilder(TFolderTree& tree, const NameCollator& collator)
    : tree_(tree), collator_(collator) {}

TTreeElement& TTreeBuilder::SetRoot(std::string_view path) {
  TTreeElement& root = tree_.Root();
  // The name goes first: SetSlot writes into the bytes just ahead of name_, so a slot set earlier
  // would stay with the old name.
  root.name_ = tree_.StoreName(tree_.ownLane_, path);
  root.SetSlot(~std::int64_t{0});  // a folder not yet totalled, no blocks of its own so far
  root.isFolder_ = 1;
  return root;
}

std::span<TTreeElement> TTreeBuilder::TWriter::AddListing(TTreeElement& folder,
                                                          std::span<const TListingEntry> entries,
                                                          bool keepOrder) {
  TLiveListings* const live = builder_->live_;
  if (live == nullptr) folder.isFolder_ = 1;  // a live folder is one already: see Unreadable
  if (entries.size() > kMaxChildren) {
    entries = entries.first(kMaxChildren);
    Unreadable(folder);
  }
  if (entries.empty()) return {};
  const std::span<TTreeElement> children = MakeChildren(entries, keepOrder);
  if (live == nullptr) {
    Adopt(folder, children);
    return folder.Children();
  }
  // The children are the writer's until the reader takes them; their parent link is set now,
  // so the writers can name their paths, and the folder is left to the reader.
  for (TTreeElement& child : children) child.parent_ = &folder;
  // The last two fields say this record carries children only: not unreadable, and -1 for no own
  // disk size. Unreadable and OwnDisk send the reverse, no children and one of those two set.
  live->Add({&folder, children.data(), static_cast<std::uint32_t>(children.size()), false, -1});
  return children;
}

void TTreeBuilder::TWriter::Unreadable(TTreeElement& folder) {
  if (builder_->live_ == nullptr) {
    MarkUnreadable(folder);
  } else {
    builder_->live_->Add({&folder, nullptr, 0, true, -1});
  }
}

void TTreeBuilder::TWriter::OwnDisk(TTreeElement& folder, std::int64_t bytes) {
  if (builder_->live_ == nullptr) {
    SetOwnDisk(folder, bytes);
  } else {
    // Raised to at least 0, because -1 in this field marks a record without a disk size.
    builder_->live_->Add({&folder, nullptr, 0, false, std::max<std::int64_t>(bytes, 0)});
  }
}

std::span<TTreeElement> TTreeBuilder::TWriter::AddDetachedListing(
    std::span<const TListingEntry> entries) {
  return MakeChildren(entries.first(std::min(entries.size(), kMaxChildren)), false);
}

void TTreeBuilder::TWriter::SetOwnDisk(TTreeElement& folder, std::int64_t bytes) {
  folder.SetOwnDisk(bytes);
}

void TTreeBuilder::TWriter::SeparateLinks(TTreeElement& top, std::uint32_t domain) {
  std::map<std::uint64_t, std::uint64_t> devices;
  std::vector<TTreeElement*> stack{&top};
  while (!stack.empty()) {
    TTreeElement* e = stack.back();
    stack.pop_back();
    for (TTreeElement& c : e->Children()) stack.push_back(&c);
    TLinkRecord r;
    if (!e->ReadLinkRecord(r)) continue;
    // The size is taken before the insertion, so distinct devices are numbered 0, 1, 2 and a
    // repeated one keeps its number. In domain 3 the second device met becomes kForeignDevice | 3
    // << 32 | 1; inodes stay as they are.
    const auto [at, added] = devices.try_emplace(r.Link.Device, devices.size());
    r.Link.Device = kForeignDevice | std::uint64_t{domain} << 32 | at->second;
    e->WriteLinkRecord(r);
  }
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
  // Returns before order_ is touched, so after an empty listing ListingIndex still answers for the
  // one before.
  if (n == 0) return {};
  order_.resize(n);
  std::iota(order_.begin(), order_.end(), 0u);
  if (!keepOrder && n > 1) Sort(entries);

  if (!keepOrder) tree.colorsPending_.store(true, std::memory_order_relaxed);
  TTreeElement* children = tree.AllocateRange(*lane_, n);
  for (std::size_t slot = 0; slot < n; ++slot) {
    const std::uint32_t i = order_[slot];
    const TListingEntry& e = entries[i];
    TTreeElement& child = children[slot];
    // EncodeOrder and Meta return views into two separate buffers, so both stay valid until
    // StoreName has copied them. The order is stored once per listing, ahead of the first child's
    // name.
    child.name_ =
        tree.StoreName(*lane_, e.Name, slot == 0 ? EncodeOrder(keepOrder) : "", Meta(e, keepOrder));
    child.Date = e.Date;
    switch (e.Kind) {
      case TEntryKind::Leaf:
        child.Size = e.Size;
        if (e.Unexamined) child.unreadable_ = 1;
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

// Builds the bytes read backwards from the name: the last one is a tag telling how wide the slot
// is, and a link record, if there is one, lies ahead of the slot.
std::string_view TTreeBuilder::TWriter::Meta(const TListingEntry& e, bool keepOrder) {
  const std::int64_t disk = std::max<std::int64_t>(e.Disk, 0);
  std::int64_t slot = disk;
  meta_.clear();
  if (e.Kind != TEntryKind::Leaf) {
    // The complement is negative even for 0 blocks (~0 is -1), which a plain minus sign would not
    // give; 4096 is kept as -4097. A negative slot is how DiskUsage knows the folder is not
    // totalled yet.
    slot = ~disk;  // a folder's own blocks, until the closing pass totals it
  } else if (e.Link) {
    TLinkRecord record;
    record.Link = *e.Link;
    record.Allocated = disk;
    meta_.append(reinterpret_cast<const char*>(&record), sizeof record);
    slot = TTreeElement::kLinked;
    builder_->tree_.hasLinks_.store(true, std::memory_order_relaxed);
  } else if (!keepOrder && disk % 512 == 0 && disk / 512 < (1 << 14)) {
    // A narrow slot: a hand-built tree (keepOrder) may make a leaf a folder later, which
    // needs a wide one.
    const auto blocks = static_cast<std::uint32_t>(disk / 512);
    // Below 128 blocks the tag is the count itself: 4096 bytes are 8 blocks, one byte 0x08.
    // Otherwise the low byte comes first and the tag holds the upper six bits under 0x80: 1 MiB is
    // 2048 blocks, bytes 0x00 0x88. The limit of 1 << 14 blocks keeps the tag below 0xC0, where
    // wide slots begin.
    if (blocks < 0x80) {
      meta_ += static_cast<char>(blocks);
    } else {
      meta_ += static_cast<char>(blocks & 0xFF);
      meta_ += static_cast<char>(0x80 | (blocks >> 8));
    }
    return meta_;
  }
  meta_.append(reinterpret_cast<const char*>(&slot), sizeof slot);
  meta_ += static_cast<char>(TTreeElement::kWideSlot);
  return meta_;
}

namespace {

// The width of one listing index kept for a listing of `n` entries.
std::uint8_t IndexWidth(std::size_t n) {
  if (n <= 0xFF) return 1;
  if (n <= 0xFFFF) return 2;
  return 4;
}

}  // namespace

std::string_view TTreeBuilder::TWriter::EncodeOrder(bool keepOrder) {
  const std::size_t n = order_.size();
  bool inOrder = keepOrder;
  if (!inOrder) {
    inOrder = true;
    for (std::size_t slot = 0; slot < n && inOrder; ++slot) inOrder = order_[slot] == slot;
  }
  const std::uint8_t width = inOrder ? 0 : IndexWidth(n);
  // The width byte comes last, next to the slot, so a reader coming from the name meets it before
  // the indexes. Order 2, 0, 1 becomes the bytes 2, 0, 1, 1; a listing already in order is the
  // single byte 0.
  encodedOrder_.resize(n * width + 1);
  char* out = encodedOrder_.data();
  for (std::size_t slot = 0; width != 0 && slot < n; ++slot, out += width) {
    const std::uint32_t i = order_[slot];
    if (width == 1) {
      const auto b = static_cast<std::uint8_t>(i);
      std::memcpy(out, &b, 1);
    } else if (width == 2) {
      const auto b = static_cast<std::uint16_t>(i);
      std::memcpy(out, &b, 2);
    } else {
      std::memcpy(out, &i, 4);
    }
  }
  *out = static_cast<char>(width);
  return {encodedOrder_.data(), encodedOrder_.size()};
}

// Folders first, then names by the collator through keys made once per entry: for plain ASCII
// names (the usual case) the collator's own per-character ranks, otherwise ICU's sort keys.
// Names the collator calls equal keep a fixed order by their bytes.
void TTreeBuilder::TWriter::Sort(std::span<const TListingEntry> entries) {
  const NameCollator& collator = builder_->collator_;
  // Decided for the whole listing, since keys of the two kinds cannot be compared with each other:
  // one non-ASCII name moves every entry to sort keys.
  const bool ascii = collator.HasAsciiOrder() &&
                     std::all_of(entries.begin(), entries.end(), [](const TListingEntry& e) {
                       return std::all_of(e.Name.begin(), e.Name.end(), [](char c) {
                         return static_cast<unsigned char>(c) < 0x80;
                       });
                     });
  keys_.clear();
  // Key i spans keyOffsets_[i] to keyOffsets_[i + 1], hence the leading 0 and one offset more than
  // entries. Offsets stay right when keys_ reallocates while growing; pointers would not.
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
  // Borrows the tree's own lane, so successive small listings keep filling the same chunks instead
  // of each starting a new lane.
  TWriter writer(*this, tree_.ownLane_);
  return writer.AddListing(folder, entries, /*keepOrder=*/true);
}

TTreeTotals TTreeBuilder::CloseFolders() {
  // Must come before the totals: DiskShare gives 0 for a linked file until its record is marked
  // Counted.
  CountLinks();
  return SumFolders(tree_.Root());
}

TTreeTotals TTreeBuilder::SumFolders(TTreeElement& element) {
  TFolderSums sums(element);
  // The largest possible budget makes a single Step run the whole pass, so Totals is complete on
  // return.
  sums.Step(SIZE_MAX);
  return sums.Totals();
}

void TTreeBuilder::AssignColors(TRandom& random) {
  TScanColorPass(tree_, random).Step(SIZE_MAX);
}

void TTreeBuilder::CountLinks() {
  TLinkCountPass count(tree_);
  count.Step(SIZE_MAX);
}

}  // namespace orrery
