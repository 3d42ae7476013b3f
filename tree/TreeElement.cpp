#include "tree/TreeElement.h"

#include <algorithm>
#include <cstring>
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

std::size_t TFolderTree::ReservedBytes() const {
  return nodeBytesReserved_ + nameBytesReserved_;
}

}  // namespace orrery
