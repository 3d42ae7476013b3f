#include "tree/TreeElement.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "tree/GeometryPool.h"
#include "tree/Random.h"

namespace orrery {

namespace {
constexpr std::size_t kNodeChunk = 4096;     // nodes per pool chunk (256 KiB)
constexpr std::size_t kNameChunk = 1 << 18;  // bytes per name chunk
// A lane's first chunks (see TTreeLane): a chart of thousands of one-entry sources makes a lane
// for each, and full chunks there cost half a megabyte a source. Doubling from one node and 64
// bytes reaches the full chunks after twelve of each, some four thousand nodes into a lane.
constexpr std::size_t kFirstNodeChunk = 1;
constexpr std::size_t kFirstNameChunk = 64;

// The size of a lane's next chunk for `need`, moving the size after it on.
std::size_t GrowChunk(std::size_t& next, std::size_t first, std::size_t full, std::size_t need) {
  const std::size_t size = std::max(need, std::max(next, first));
  next = std::min(full, size * 2);
  return size;
}

static_assert(sizeof(TTreeElement) == 64, "a node is one cache line");

std::atomic<std::uint64_t> geometryEpoch{0};
// Whether GeometryEpoch was read since the epoch last moved. A layout writes hundreds of
// thousands of records in a row; only the first write after a read needs to move the epoch,
// and the others then cost a load instead of an atomic increment each.
std::atomic<bool> epochRead{false};

}  // namespace

const LayerGeom TTreeElement::kNoGeometry{};
const char TTreeElement::kUnnamed[2] = {};

std::size_t TTreeElement::SlotBytes() const {
  const auto tag = static_cast<unsigned char>(name_[-1]);
  if ((tag & 0x80) == 0) return 1;
  return (tag & 0xC0) == 0x80 ? 2 : 1 + sizeof(std::int64_t);
}

std::size_t TTreeElement::SizeBytes() const {
  return SlotBytes() + (!isFolder_ && Slot() == kLinked ? sizeof(TLinkRecord) : 0);
}

std::int64_t TTreeElement::Slot() const {
  const auto tag = static_cast<unsigned char>(name_[-1]);
  if ((tag & 0x80) == 0) return std::int64_t{tag} * 512;
  if ((tag & 0xC0) == 0x80)
    return ((std::int64_t{tag & 0x3F} << 8) | static_cast<unsigned char>(name_[-2])) * 512;
  std::int64_t v;
  std::memcpy(&v, name_ - 1 - sizeof v, sizeof v);
  return v;
}

void TTreeElement::SetSlot(std::int64_t value) {
  // A narrow slot belongs to a file, whose allocated bytes never change; a folder's is wide.
  if (static_cast<unsigned char>(name_[-1]) != kWideSlot) return;
  // The arena's bytes are the tree's own (name_ is const only for readers).
  std::memcpy(const_cast<char*>(name_) - 1 - sizeof value, &value, sizeof value);
}

bool TTreeElement::ReadLinkRecord(TLinkRecord& record) const {
  if (isFolder_ || Slot() != kLinked) return false;
  std::memcpy(&record, name_ - SlotBytes() - sizeof record, sizeof record);
  return true;
}

void TTreeElement::WriteLinkRecord(const TLinkRecord& record) {
  std::memcpy(const_cast<char*>(name_) - SlotBytes() - sizeof record, &record, sizeof record);
}

std::int64_t TTreeElement::DiskShare() const {
  const std::int64_t slot = Slot();
  if (isFolder_) return slot < 0 ? ~slot : slot;
  if (slot != kLinked) return slot;
  TLinkRecord r;
  ReadLinkRecord(r);
  return r.Counted ? r.Allocated : 0;
}

std::int64_t TTreeElement::DiskUsage() const {
  const std::int64_t slot = Slot();
  if (isFolder_ && slot < 0) return 0;  // not totalled yet
  return DiskShare();
}

std::int64_t TTreeElement::Allocated() const {
  if (!isFolder_) {
    TLinkRecord r;
    return ReadLinkRecord(r) ? r.Allocated : Slot();
  }
  const std::int64_t slot = Slot();
  if (slot < 0) return ~slot;
  std::int64_t children = 0;
  for (const TTreeElement& c : Children()) children = SaturatingAdd(children, c.DiskShare());
  return std::max<std::int64_t>(slot - children, 0);
}

std::uint64_t GeometryEpoch() {
  epochRead.store(true, std::memory_order_relaxed);
  return geometryEpoch.load(std::memory_order_relaxed);
}

void TTreeElement::GeometryChanged() noexcept {
  if (!epochRead.load(std::memory_order_relaxed)) return;
  epochRead.store(false, std::memory_order_relaxed);
  geometryEpoch.fetch_add(1, std::memory_order_relaxed);
}

std::int32_t TTreeElement::Level() const {
  std::int32_t level = 0;
  for (const TTreeElement* e = parent_; e != nullptr; e = e->parent_) ++level;
  return level;
}

void TTreeElement::ReleaseGeometry() noexcept {
  if (geometry_ != nullptr) {
    GeometryPool().Give(geometry_, hasMain_ + hasDetail_);
    GeometryChanged();
  }
  geometry_ = nullptr;
  hasMain_ = hasDetail_ = 0;
}

void TTreeElement::TakeFrom(TTreeElement& other) noexcept {
  GeometryChanged();
  Size = other.Size;
  count_ = other.count_;
  height_ = other.height_;
  Date = other.Date;
  Color = other.Color;
  childCount_ = other.childCount_;
  isFolder_ = other.isFolder_;
  unreadable_ = other.unreadable_;
  detailBelow_ = other.detailBelow_;
  hasMain_ = other.hasMain_;
  hasDetail_ = other.hasDetail_;
  geometry_ = other.geometry_;
  children_ = other.children_;
  parent_ = other.parent_;
  name_ = other.name_;
  other.geometry_ = nullptr;
  other.hasMain_ = other.hasDetail_ = 0;
}

std::string TTreeElement::PathBelow(const TTreeElement* top) const {
  std::vector<std::string_view> names;  // iterative: a chain may be thousands deep
  for (const TTreeElement* at = this; at != top && at->parent_ != nullptr; at = at->parent_)
    names.push_back(at->Name());
  std::string path;
  for (auto n = names.rbegin(); n != names.rend(); ++n) {
    if (!path.empty()) path += '/';
    path += *n;
  }
  return path;
}

std::string TTreeElement::Path() const {
  if (!IsFolder()) return {};
  std::vector<const TTreeElement*> chain;  // iterative: a chain may be thousands deep
  for (const TTreeElement* e = this; e->parent_ != nullptr; e = e->parent_) chain.push_back(e);
  const TTreeElement* root = chain.empty() ? this : chain.back()->parent_;
  std::string path(root->name_);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += '/';
    path += (*it)->name_;
  }
  return path;
}

LayerGeom& TTreeElement::EditGeometry(int layer) {
  if (HasGeometry(layer)) return MutableGeometry(layer);  // which moves the epoch on
  AddRecord(layer);
  if (layer == kMainLayer) {
    // Main geometry comes with its ancestors' (all zeros, as before they had any), so a walk
    // of the main layer may skip every subtree whose top has none.
    for (TTreeElement* e = parent_; e != nullptr && !e->hasMain_; e = e->parent_)
      e->AddRecord(kMainLayer);
  } else {
    // Mark the way up; a marked node's ancestors are marked already, so this stays
    // amortised constant per node.
    for (TTreeElement* e = this; e != nullptr && !e->detailBelow_; e = e->parent_)
      e->detailBelow_ = 1;
  }
  return MutableGeometry(layer);
}

void TTreeElement::AddRecord(int layer) {
  GeometryChanged();
  // A new block with room for both layers' records when the node gains its second.
  const std::size_t had = hasMain_ + hasDetail_;
  LayerGeom* block = GeometryPool().Take(had + 1);
  if (had != 0) {
    block[layer == kMainLayer ? 1 : 0] = geometry_[0];
    GeometryPool().Give(geometry_, had);
  }
  geometry_ = block;
  if (layer == kMainLayer) {
    hasMain_ = 1;
  } else {
    hasDetail_ = 1;
  }
}

TTreeElement& ChildAt(const TTreeElement& node, std::size_t index) {
  if (index >= node.ChildCount()) throw std::out_of_range("ChildAt: index outside the children");
  return node.Children()[index];
}

TFolderTree::TFolderTree() {
  root_ = AllocateRange(ownLane_, 1);
  root_->name_ = StoreName(ownLane_, "");  // with a slot of its own, for its disk usage
}

namespace {
// A wide slot holding 0: the root's, and the default for names stored without one.
constexpr char kZeroSlot[sizeof(std::int64_t) + 1] = {
    0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(0xC0)};  // kWideSlot
}  // namespace

TFolderTree::~TFolderTree() {
  TTreeElement::GeometryChanged();
}

TTreeElement* TFolderTree::AllocateRange(TTreeLane& lane, std::size_t n) {
  if (n == 0) return nullptr;
  if (n > kNodeChunk / 4) {
    // A big folder gets a chunk of its own, so the lane's chunk keeps filling.
    auto chunk = std::make_unique<TTreeElement[]>(n);
    TTreeElement* first = chunk.get();
    const std::lock_guard lock(chunksLock_);
    nodeChunks_.push_back(std::move(chunk));
    nodeBytesReserved_ += n * sizeof(TTreeElement);
    return first;
  }
  if (lane.NodesLeft < n) {
    const std::size_t size = GrowChunk(lane.NextNodeChunk, kFirstNodeChunk, kNodeChunk, n);
    auto chunk = std::make_unique<TTreeElement[]>(size);
    lane.Nodes = chunk.get();
    lane.NodesLeft = size;
    const std::lock_guard lock(chunksLock_);
    nodeChunks_.push_back(std::move(chunk));
    nodeBytesReserved_ += size * sizeof(TTreeElement);
  }
  TTreeElement* first = lane.Nodes;
  lane.Nodes += n;
  lane.NodesLeft -= n;
  return first;
}

const char* TFolderTree::StoreName(TTreeLane& lane, std::string_view name, std::string_view before,
                                   std::string_view meta) {
  if (meta.empty()) meta = std::string_view(kZeroSlot, sizeof kZeroSlot);
  const std::size_t need = before.size() + meta.size() + name.size() + 1;
  char* out;
  if (need > kNameChunk / 4) {
    auto chunk = std::make_unique_for_overwrite<char[]>(need);
    out = chunk.get();
    const std::lock_guard lock(chunksLock_);
    nameChunks_.push_back(std::move(chunk));
    nameBytesReserved_ += need;
  } else {
    if (lane.NamesLeft < need) {
      const std::size_t size = GrowChunk(lane.NextNameChunk, kFirstNameChunk, kNameChunk, need);
      auto chunk = std::make_unique_for_overwrite<char[]>(size);
      lane.Names = chunk.get();
      lane.NamesLeft = size;
      const std::lock_guard lock(chunksLock_);
      nameChunks_.push_back(std::move(chunk));
      nameBytesReserved_ += size;
    }
    out = lane.Names;
    lane.Names += need;
    lane.NamesLeft -= need;
  }
  if (!before.empty()) std::memcpy(out, before.data(), before.size());
  out += before.size();
  std::memcpy(out, meta.data(), meta.size());
  out += meta.size();
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  return out;
}

std::size_t TFolderTree::ReservedBytes() const {
  return nodeBytesReserved_ + nameBytesReserved_;
}

}  // namespace orrery
