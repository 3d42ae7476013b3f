#include "tree/TreeElement.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include "tree/TreeBuilder.h"

namespace orrery {

namespace {
constexpr std::size_t kNodeChunk = 16384;    // nodes per pool chunk (about 2.7 MB)
constexpr std::size_t kNameChunk = 1 << 18;  // bytes per name chunk
}  // namespace

const LayerGeom TTreeElement::kNoGeometry{};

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
  if (layer == kMainLayer) return main_;
  if (!detail_) {
    detail_ = std::make_unique<LayerGeom>();
    // Mark the way up; a marked node's ancestors are marked already, so this stays
    // amortised constant per node.
    for (TTreeElement* e = this; e != nullptr && !e->detailBelow_; e = e->parent_)
      e->detailBelow_ = 1;
  }
  return *detail_;
}

TTreeElement& ChildAt(const TTreeElement& node, std::size_t index) {
  if (index >= node.ChildCount()) throw std::out_of_range("ChildAt: index outside the children");
  return node.Children()[index];
}

TFolderTree::TFolderTree() {
  root_ = AllocateRange(ownLane_, 1);
}

TFolderTree::~TFolderTree() = default;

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
  if (lane.nodesLeft < n) {
    auto chunk = std::make_unique<TTreeElement[]>(kNodeChunk);
    lane.nodes = chunk.get();
    lane.nodesLeft = kNodeChunk;
    const std::lock_guard lock(chunksLock_);
    nodeChunks_.push_back(std::move(chunk));
    nodeBytesReserved_ += kNodeChunk * sizeof(TTreeElement);
  }
  TTreeElement* first = lane.nodes;
  lane.nodes += n;
  lane.nodesLeft -= n;
  return first;
}

const char* TFolderTree::StoreName(TTreeLane& lane, std::string_view name) {
  const std::size_t need = name.size() + 1;
  char* out;
  if (need > kNameChunk / 4) {
    auto chunk = std::make_unique_for_overwrite<char[]>(need);
    out = chunk.get();
    const std::lock_guard lock(chunksLock_);
    nameChunks_.push_back(std::move(chunk));
    nameBytesReserved_ += need;
  } else {
    if (lane.namesLeft < need) {
      auto chunk = std::make_unique_for_overwrite<char[]>(kNameChunk);
      lane.names = chunk.get();
      lane.namesLeft = kNameChunk;
      const std::lock_guard lock(chunksLock_);
      nameChunks_.push_back(std::move(chunk));
      nameBytesReserved_ += kNameChunk;
    }
    out = lane.names;
    lane.names += need;
    lane.namesLeft -= need;
  }
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  return out;
}

void TFolderTree::SetRootPath(std::string_view path) {
  TTreeBuilder(*this, UserCollator()).SetRoot(path);
}

std::span<TTreeElement> TFolderTree::MakeChildren(TTreeElement& folder,
                                                  std::span<const std::string_view> names) {
  std::vector<TListingEntry> entries(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) entries[i].Name = names[i];
  return TTreeBuilder(*this, UserCollator()).AddListingInOrder(folder, entries);
}

void SumTotals(TTreeElement& element) {
  TTreeBuilder::SumFolders(element);
}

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

bool TFolderTree::RemoveElement(TTreeElement& element, std::span<TTreeElement** const> refs) {
  TTreeElement* folder = element.parent_;
  if (folder == nullptr || !InSubtree(folder, *root_)) return false;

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
  const std::int64_t count = AddSaturated(element.Count, 1);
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
    a->Count = SubtractSaturated(a->Count, count);
    if (a->Height > 0) {
      std::int32_t below = 0;
      for (const TTreeElement& c : a->Children()) below = std::max(below, c.Height);
      a->Height = below + 1;
    }
  }
  return true;
}

std::size_t TFolderTree::ReservedBytes() const {
  return nodeBytesReserved_ + nameBytesReserved_;
}

}  // namespace orrery
