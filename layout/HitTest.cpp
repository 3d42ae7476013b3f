#include "layout/HitTest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "layout/Rings.h"

namespace orrery {

TPolar PolarPosition(std::int32_t x, std::int32_t y, TPoint centre) {
  const double dx = static_cast<double>(x) - centre.X;
  const double dy = static_cast<double>(y) - centre.Y;
  double angle = -std::atan2(dy, dx);
  if (angle < 0) angle += kTwoPi;
  return {std::sqrt(dx * dx + dy * dy), angle};
}

namespace {

enum class THit { Miss, Here, Beyond };

THit Test(const TTreeElement& e, std::int32_t layer, double r, double a) {
  const Sector& s = e.Geometry(layer).Current;
  // Sectors are not normalised: a detail fan centred near 0 starts below 0, and one centred in
  // the lower half of the chart ends beyond 2pi. The point is tried at all three turns.
  const auto within = [&s](double angle) { return s.StartAngle <= angle && angle <= s.EndAngle; };
  const bool inAngle = within(a) || within(a - kTwoPi) || within(a + kTwoPi);
  if (!inAngle || r < s.InnerRadius) return THit::Miss;
  return r <= s.OuterRadius ? THit::Here : THit::Beyond;
}

}  // namespace

// Whether a block spanning [startMin, endMax] may hold the point's angle at some turn.
bool MayHold(double startMin, double endMax, double a) {
  const auto within = [&](double angle) { return startMin <= angle && angle <= endMax; };
  return within(a) || within(a - kTwoPi) || within(a + kTwoPi);
}

// ElementAt, asking `blocksOf(folder)` for the blocks of a folder's children (null: none).
template <typename BlocksOf>
TTreeElement* Search(TTreeElement& element, std::int32_t layer, double radius, double angle,
                     BlocksOf&& blocksOf) {
  const THit top = Test(element, layer, radius, angle);
  if (top != THit::Beyond) return top == THit::Here ? &element : nullptr;
  // Depth-first over the subtrees the point may lie in; a frame is a folder, the next child
  // to try and the folder's blocks, if any. Iterative, so a deep chain costs heap, not stack.
  struct TFrame {
    TTreeElement* Folder;
    std::size_t Next;
    const std::vector<THitIndex::TBlockSpan>* Blocks;
  };
  std::vector<TFrame> stack{{&element, 0, blocksOf(element)}};
  while (!stack.empty()) {
    TFrame& f = stack.back();
    const std::span<TTreeElement> children = f.Folder->Children();
    if (f.Blocks != nullptr) {
      // Every child of a block outside the point's angles would miss.
      while (f.Next < children.size() && f.Next % THitIndex::kBlock == 0) {
        const THitIndex::TBlockSpan& b = (*f.Blocks)[f.Next / THitIndex::kBlock];
        if (MayHold(b.StartMin, b.EndMax, angle)) break;
        f.Next = std::min(children.size(), f.Next + THitIndex::kBlock);
      }
    }
    if (f.Next == children.size()) {
      stack.pop_back();
      continue;
    }
    TTreeElement& c = children[f.Next++];
    switch (Test(c, layer, radius, angle)) {
      case THit::Here:
        return &c;
      case THit::Beyond:
        stack.push_back({&c, 0, blocksOf(c)});  // f is now invalid
        break;
      case THit::Miss:
        break;
    }
  }
  return nullptr;
}

TTreeElement* ElementAt(TTreeElement& element, std::int32_t layer, double radius, double angle) {
  return Search(
      element, layer, radius, angle,
      [](const TTreeElement&) -> const std::vector<THitIndex::TBlockSpan>* { return nullptr; });
}

namespace {

// HoveredElementAt with `search(element, layer, radius, angle)` for the searches.
template <typename SearchIn>
TTreeElement* HoveredWith(const TViewState& view, TTreeElement& root, std::int32_t x,
                          std::int32_t y, SearchIn&& search) {
  TTreeElement* p = nullptr;
  if (view.DetailRoot != nullptr) {
    const TPolar at = PolarPosition(x, y, view.Centre[1]);
    p = search(*view.DetailRoot, kDetailLayer, at.Radius, at.Angle);
    if (p != nullptr && p->Level() >= view.LayerLevels[1]) p = nullptr;
  }
  if (p == nullptr) {
    const TPolar at = PolarPosition(x, y, view.Centre[0]);
    p = search(root, kMainLayer, at.Radius, at.Angle);
    if (p != nullptr && p->Level() >= view.LayerLevels[0]) p = nullptr;
  }
  return p;
}

}  // namespace

TTreeElement* HoveredElementAt(const TViewState& view, TTreeElement& root, std::int32_t x,
                               std::int32_t y) {
  return HoveredWith(view, root, x, y, [](TTreeElement& e, std::int32_t layer, double r, double a) {
    return ElementAt(e, layer, r, a);
  });
}

TTreeElement* THitIndex::HoveredElementAt(const TViewState& view, TTreeElement& root,
                                          std::int32_t x, std::int32_t y) {
  const TKey key{GeometryEpoch(), view.FrameCount()};
  if (key_ != key) {
    for (auto& layer : blocks_) layer.clear();
    key_ = key;
  }
  return HoveredWith(
      view, root, x, y, [&](TTreeElement& e, std::int32_t layer, double r, double a) {
        return Search(e, layer, r, a, [&](const TTreeElement& folder) {
          return folder.ChildCount() < kIndexedChildren ? nullptr : &BlocksOf(folder, layer);
        });
      });
}

const std::vector<THitIndex::TBlockSpan>& THitIndex::BlocksOf(const TTreeElement& folder,
                                                              std::int32_t layer) {
  TBlocks& made = blocks_[layer == kMainLayer ? 0 : 1][&folder];
  std::vector<TBlockSpan>& blocks = made.Spans;
  const std::span<TTreeElement> children = folder.Children();
  // A growing tree links a folder's listing without moving the epoch: blocks made before
  // may stand for other children.
  if (made.Children == children.size() && made.First == children.data()) return blocks;
  made.Children = children.size();
  made.First = children.data();
  blocks.clear();
  blocks.reserve((children.size() + kBlock - 1) / kBlock);
  for (std::size_t first = 0; first < children.size(); first += kBlock) {
    // Comparisons that put a NaN aside: a child whose angles are not both numbers misses.
    TBlockSpan b{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const TTreeElement& c :
         children.subspan(first, std::min(kBlock, children.size() - first))) {
      const Sector& s = c.Geometry(layer).Current;
      if (std::isnan(s.StartAngle) || std::isnan(s.EndAngle)) continue;
      b.StartMin = std::min(b.StartMin, s.StartAngle);
      b.EndMax = std::max(b.EndMax, s.EndAngle);
    }
    blocks.push_back(b);
  }
  return blocks;
}

std::string HoverText(const TTreeElement* element) {
  if (element == nullptr) return "-";
  if (element->Parent() == nullptr) return element->Path();
  std::string text = element->Parent()->Path();
  text += '/';
  text += element->Name();
  return text;
}

}  // namespace orrery
