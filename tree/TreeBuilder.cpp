#include "tree/TreeBuilder.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <unordered_set>
#include <utility>
#include <vector>

namespace orrery {

TTreeBuilder::TTreeBuilder(TFolderTree& tree, const NameCollator& collator)
    : tree_(tree), collator_(collator) {}

TTreeElement& TTreeBuilder::SetRoot(std::string_view path) {
  TTreeElement& root = tree_.Root();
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
    builder_->live_->Add({&folder, nullptr, 0, false, std::max<std::int64_t>(bytes, 0)});
  }
}

std::vector<TPublishedListing> TLiveListings::Take(std::size_t listings, std::size_t children) {
  std::vector<TPublishedListing> taken;
  const std::lock_guard lock(lock_);
  if (first_ == 0 && listings >= pending_.size() && children == SIZE_MAX) {
    taken.swap(pending_);
    return taken;
  }
  std::size_t end = first_, reached = 0;
  while (end < pending_.size() && end - first_ < listings && reached < children &&
         pending_[end].Count <= children)
    reached += pending_[end++].Count;
  taken.assign(pending_.begin() + static_cast<std::ptrdiff_t>(first_),
               pending_.begin() + static_cast<std::ptrdiff_t>(end));
  first_ = end;
  // What was taken goes once it is the larger part, so the list stays as long as what waits.
  if (first_ * 2 >= pending_.size()) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
  return taken;
}

void TLiveListings::Link(const TPublishedListing& listing) {
  TTreeElement& folder = *listing.Folder;
  if (listing.Unreadable) folder.unreadable_ = 1;
  if (listing.OwnDisk >= 0) TTreeBuilder::TWriter::SetOwnDisk(folder, listing.OwnDisk);
  if (listing.Count == 0) return;
  folder.children_ = listing.Children;
  folder.childCount_ = listing.Count & kMaxChildren;
}

class TTreeBuilder::TLinkCount {
 public:
  explicit TLinkCount(TFolderTree& tree) : walk_(tree), done_(!tree.hasLinks_.load()) {}

  bool Step(std::size_t nodes) {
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

 private:
  struct InodeHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
      return std::hash<std::uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
    }
  };
  TListingOrderWalk walk_;
  bool done_;
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, InodeHash> seen_;
  std::uint32_t order_ = 0;
};

// Where the closing pass of a live tree stands between its steps.
struct TLiveTree::TClosing {
  explicit TClosing(TFolderTree& tree) : links(tree), sums(tree.Root()) {}
  TTreeBuilder::TLinkCount links;
  TFolderSums sums;
};

TLiveTree::TLiveTree() = default;
TLiveTree::~TLiveTree() = default;

bool TLiveTree::CloseStep(TTreeTotals& totals, std::size_t nodes) {
  if (!closing_) {
    for (const TPublishedListing& listing : Listings.Take()) TLiveListings::Link(listing);
    closing_ = std::make_unique<TClosing>(*Tree);
  }
  nodes = std::max<std::size_t>(nodes, 1);
  if (!closing_->links.Step(nodes)) return false;
  if (!closing_->sums.Step(nodes)) return false;
  totals = closing_->sums.Totals();
  return true;
}

std::span<TTreeElement> TTreeBuilder::TWriter::AddDetachedListing(
    std::span<const TListingEntry> entries) {
  return MakeChildren(entries.first(std::min(entries.size(), kMaxChildren)), false);
}

void TTreeBuilder::TWriter::SetOwnDisk(TTreeElement& folder, std::int64_t bytes) {
  folder.SetSlot(~std::max<std::int64_t>(bytes, 0));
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

std::string_view TTreeBuilder::TWriter::Meta(const TListingEntry& e, bool keepOrder) {
  const std::int64_t disk = std::max<std::int64_t>(e.Disk, 0);
  std::int64_t slot = disk;
  meta_.clear();
  if (e.Kind != TEntryKind::Leaf) {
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

// The listing indices of `folder`'s children as MakeChildren kept them, empty when the
// children are in their listing order.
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

std::string_view TTreeBuilder::TWriter::EncodeOrder(bool keepOrder) {
  const std::size_t n = order_.size();
  bool inOrder = keepOrder;
  if (!inOrder) {
    inOrder = true;
    for (std::size_t slot = 0; slot < n && inOrder; ++slot) inOrder = order_[slot] == slot;
  }
  const std::uint8_t width = inOrder ? 0 : IndexWidth(n);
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
  CountLinks();
  return SumFolders(tree_.Root());
}

TTreeTotals TTreeBuilder::SumFolders(TTreeElement& element) {
  TFolderSums sums(element);
  sums.Step(SIZE_MAX);
  return sums.Totals();
}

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

void TTreeBuilder::AssignColors(TRandom& random) {
  TScanColorPass(tree_, random).Step(SIZE_MAX);
}

void TTreeBuilder::CountLinks() {
  TLinkCount count(tree_);
  count.Step(SIZE_MAX);
}

}  // namespace orrery
