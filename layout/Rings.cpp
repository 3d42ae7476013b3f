#include "layout/Rings.h"

#include <vector>

namespace orrery {

namespace {

struct LayoutFrame {
  TTreeElement* element;
  double start;
  double sweep;
  std::int32_t depth;
  std::size_t next;     // next child to lay out
  double a;             // running start angle of that child
  std::int32_t height;  // levels found so far
  double total;         // what the children's sizes are shares of
};

// A folder's Size, unless it was held at kMaxSize: then its children's true sum, so that the
// shares still add up to the folder's sweep. Sizes are never negative.
double ShareTotal(const TTreeElement& e) {
  if (e.Size != kMaxSize) return static_cast<double>(e.Size);
  double sum = 0;
  for (const TTreeElement& c : e.Children()) sum += static_cast<double>(c.Size);
  return sum;
}

void PlaceElement(TTreeElement& e, double base, double width, double start, double sweep,
                  std::int32_t depth, std::int32_t layer, bool anglesOnly) {
  const Sector s{depth * width + base, (depth + 1) * width + base, start, start + sweep};
  if (anglesOnly) {
    LayerGeom& g = e.EditGeometry(layer);
    g.From.StartAngle = s.StartAngle;
    g.From.EndAngle = s.EndAngle;
  } else {
    LayerGeom& g = e.EditGeometry(layer);
    g.Current = s;
    g.To = s;
  }
  if (layer == kMainLayer) e.Level = depth;
}

}  // namespace

void LayoutRings(TTreeElement& element, double BaseRadius, double RingWidth, double Start,
                 double Sweep, std::int32_t Depth, std::int32_t Layer, bool AnglesOnly,
                 std::int32_t& SubtreeHeight) {
  // Explicit stack in place of the natural recursion; the frames keep exactly the values one
  // recursive call would, so the arithmetic and the order of writes are unchanged.
  std::vector<LayoutFrame> stack;
  PlaceElement(element, BaseRadius, RingWidth, Start, Sweep, Depth, Layer, AnglesOnly);
  stack.push_back({&element, Start, Sweep, Depth, 0, Start, 1, ShareTotal(element)});
  for (;;) {
    LayoutFrame& f = stack.back();
    const std::span<TTreeElement> children = f.element->Children();
    if (f.next == children.size()) {
      const std::int32_t height = f.height;
      stack.pop_back();
      if (stack.empty()) {
        SubtreeHeight = height;
        return;
      }
      LayoutFrame& parent = stack.back();
      TTreeElement& done = parent.element->Children()[parent.next - 1];
      done.Height = height;
      if (height >= parent.height) parent.height = height + 1;
      continue;
    }
    TTreeElement& child = children[f.next++];
    const double a = f.a;
    const double b =
        f.element->Size > 0 ? a + (static_cast<double>(child.Size) * f.sweep) / f.total : a;
    f.a = b;
    const std::int32_t depth = f.depth + 1;
    PlaceElement(child, BaseRadius, RingWidth, a, b - a, depth, Layer, AnglesOnly);
    stack.push_back({&child, a, b - a, depth, 0, a, 1, ShareTotal(child)});  // f is now invalid
  }
}

void SnapshotGeometry(TTreeElement& element, std::int32_t Layer) {
  std::vector<TTreeElement*> stack{&element};
  while (!stack.empty()) {
    TTreeElement* e = stack.back();
    stack.pop_back();
    for (TTreeElement& c : e->Children()) {
      // The detail layer's untouched subtrees are all zeros and stay so.
      if (c.IsFolder() && (Layer == kMainLayer || c.HasDetailBelow())) stack.push_back(&c);
      // A node the layer never reached is all zeros and stays so: leave it unallocated.
      if (!c.HasGeometry(Layer)) continue;
      LayerGeom& g = c.EditGeometry(Layer);
      g.From = g.Current;
      g.Current.InnerRadius = g.Current.OuterRadius = 0;
      g.To.InnerRadius = g.To.OuterRadius = 0;
    }
  }
}

}  // namespace orrery
