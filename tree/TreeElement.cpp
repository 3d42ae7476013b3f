#include "tree/TreeElement.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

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
  root_ = AllocateRange(1);
}

TFolderTree::~TFolderTree() = default;

TTreeElement* TFolderTree::AllocateRange(std::size_t n) {
  if (n == 0) return nullptr;
  if (n > kNodeChunk / 4) {
    // A big folder gets a chunk of its own, so the shared chunk's tail is not wasted.
    NodeChunk chunk{std::make_unique<TTreeElement[]>(n), n, n};
    TTreeElement* first = chunk.nodes.get();
    // Keep the shared chunk last, so small ranges keep filling it.
    nodeChunks_.insert(nodeChunks_.empty() ? nodeChunks_.end() : nodeChunks_.end() - 1,
                       std::move(chunk));
    return first;
  }
  if (nodeChunks_.empty() || nodeChunks_.back().capacity - nodeChunks_.back().used < n) {
    nodeChunks_.push_back({std::make_unique<TTreeElement[]>(kNodeChunk), kNodeChunk, 0});
  }
  NodeChunk& chunk = nodeChunks_.back();
  TTreeElement* first = chunk.nodes.get() + chunk.used;
  chunk.used += n;
  return first;
}

const char* TFolderTree::StoreName(std::string_view name) {
  const std::size_t need = name.size() + 1;
  char* out;
  if (need > kNameChunk / 4) {
    nameChunks_.insert(nameChunks_.begin(), std::make_unique<char[]>(need));
    nameBytesReserved_ += need;
    out = nameChunks_.front().get();
  } else {
    if (nameChunks_.empty() || nameChunkCapacity_ - nameChunkUsed_ < need) {
      nameChunks_.push_back(std::make_unique_for_overwrite<char[]>(kNameChunk));
      nameChunkCapacity_ = kNameChunk;
      nameChunkUsed_ = 0;
      nameBytesReserved_ += kNameChunk;
    }
    out = nameChunks_.back().get() + nameChunkUsed_;
    nameChunkUsed_ += need;
  }
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = '\0';
  return out;
}

void TFolderTree::SetRootPath(std::string_view path) {
  root_->name_ = StoreName(path);
  root_->isFolder_ = 1;
}

std::span<TTreeElement> TFolderTree::MakeChildren(TTreeElement& folder,
                                                  std::span<const std::string_view> names) {
  folder.isFolder_ = 1;
  TTreeElement* children = AllocateRange(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    children[i].name_ = StoreName(names[i]);
    children[i].parent_ = &folder;
  }
  folder.children_ = children;
  if (names.size() > kMaxChildren) names = names.first(kMaxChildren);
  folder.childCount_ = static_cast<std::uint32_t>(names.size()) & 0x3FFFFFFFu;
  return folder.Children();
}

void SumTotals(TTreeElement& element) {
  // Post-order without recursion: a folder is summed after all its children are.
  struct Item {
    TTreeElement* e;
    bool childrenDone;
  };
  std::vector<Item> stack{{&element, false}};
  while (!stack.empty()) {
    Item& it = stack.back();
    TTreeElement* e = it.e;
    if (!e->IsFolder()) {
      stack.pop_back();
      continue;
    }
    if (!it.childrenDone) {
      it.childrenDone = true;
      for (TTreeElement& c : e->Children())
        if (c.IsFolder()) stack.push_back({&c, false});
      continue;
    }
    stack.pop_back();
    e->Size = 0;
    e->Count = static_cast<std::int64_t>(e->ChildCount());
    for (const TTreeElement& c : e->Children()) {
      e->Size += c.Size;
      e->Count += c.Count;
    }
  }
}

std::size_t TFolderTree::ReservedBytes() const {
  std::size_t bytes = nameBytesReserved_;
  for (const NodeChunk& c : nodeChunks_) bytes += c.capacity * sizeof(TTreeElement);
  return bytes;
}

}  // namespace orrery
