// The layer walk, written once for drawing (LayerRenderer.cpp) and for planning (LayerPlan.cpp):
// the children of the stack's one frame (the walk's element) and everything below them within
// the level limit, each folder's subtree before the folder's own segment, children in order.
// Only for those two: both must see the same walk, or a plan would draw another chart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tree/TreeElement.h"

namespace orrery {

// Whether the walk enters `child` (at depth `depth`) to draw its subtree. Below a node with
// no detail geometry under it everything reads zeros and draws nothing: the detail layer
// need not walk there.
inline bool WalkEnters(const TTreeElement& child, std::int32_t depth, std::int32_t layer,
                       std::int32_t levelLimit) {
  return child.IsFolder() && (layer == kMainLayer || child.HasDetailBelow()) &&
         levelLimit > depth + 1;
}

// Iterative: any depth is safe. `Frame` holds at least element, depth (of its children), next
// and entered; `visit` has
//  - Skip(frame, children) -> bool: the walk is about to look at children[frame.next]; true
//    when the visitor took some children on from there itself and moved frame.next past them;
//  - Ahead(children, next): the walk is about to look at children[next] (a hint);
//  - Enter(child, depth) -> Frame: the walk descends into `child`, whose children are at depth;
//  - Segment(frame, child, entered) -> bool: `child`'s own segment, after its subtree when
//    entered; false ends the walk there;
//  - Close(frame): the frame's folder has no children left.
template <typename Frame, typename Visitor>
void WalkLayer(std::vector<Frame>& stack, std::int32_t layer, std::int32_t levelLimit,
               Visitor&& visit) {
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::span<TTreeElement> children = f.element->Children();
    if (f.next == children.size()) {
      visit.Close(f);
      stack.pop_back();
      continue;
    }
    if (!f.entered && visit.Skip(f, children)) continue;
    TTreeElement& child = children[f.next];
    if (!f.entered) visit.Ahead(children, f.next);
    if (!f.entered && WalkEnters(child, f.depth, layer, levelLimit)) {
      f.entered = true;
      const std::int32_t depth = f.depth + 1;
      stack.push_back(visit.Enter(child, depth));  // f is invalid from here on
      continue;
    }
    const bool entered = f.entered;
    f.entered = false;
    ++f.next;
    if (!visit.Segment(f, child, entered)) return;
  }
}

}  // namespace orrery
