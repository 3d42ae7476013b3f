#include "layout/Rings.h"

#include <vector>

namespace orrery {

namespace {

// A folder while its children are placed: its own sector's start and sweep, and the running
// start angle of the next child. Every walk that places children goes through ShareOf, so a
// sector made again later is the layout's own to the last bit.
template <typename Node>
struct ShareFrameOf {
  Node* element;
  double start;
  double sweep;
  std::int32_t depth;
  double total;  // what the children's sizes are shares of
  double a;      // running start angle of the next child
  TSizeKind kind;
  std::size_t next = 0;
  std::int32_t height = 1;  // levels found so far (LayoutRings)
};
using ShareFrame = ShareFrameOf<TTreeElement>;

template <typename Node>
ShareFrameOf<Node> OpenFolder(Node& e, double start, double sweep, std::int32_t depth,
                              TSizeKind kind) {
  return {&e, start, sweep, depth, ShareTotal(e, kind), start, kind};
}

// The next child's start and sweep; moves the running angle on.
template <typename Node>
std::pair<double, double> ShareOf(ShareFrameOf<Node>& f, const TTreeElement& child) {
  const double a = f.a;
  const double b = LayoutSize(*f.element, f.kind) > 0
                       ? a + (static_cast<double>(LayoutSize(child, f.kind)) * f.sweep) / f.total
                       : a;
  f.a = b;
  return {a, b - a};
}

Sector SectorAt(double base, double width, double start, double sweep, std::int32_t depth) {
  return {depth * width + base, (depth + 1) * width + base, start, start + sweep};
}

void PlaceElement(TTreeElement& e, const Sector& s, std::int32_t layer, bool anglesOnly) {
  LayerGeom& g = e.EditGeometry(layer);
  if (anglesOnly) {
    g.From.StartAngle = s.StartAngle;
    g.From.EndAngle = s.EndAngle;
  } else {
    g.Current = s;
    g.To = s;
  }
}

// Main geometry for a node that holds none, as `rings` placed it.
void Restore(TTreeElement& e, const TMainRings& rings, double start, double sweep,
             std::int32_t depth) {
  const Sector s =
      rings.Valid ? SectorAt(rings.BaseRadius, rings.RingWidth, start, sweep, depth) : Sector{};
  e.EditGeometry(kMainLayer) = {s, s, s};
}

}  // namespace

std::int32_t LayoutRings(TTreeElement& element, double BaseRadius, double RingWidth, double Start,
                         double Sweep, std::int32_t Depth, std::int32_t Layer, bool AnglesOnly,
                         TKeptLevels Kept, TSizeKind Sizes) {
  const auto place = [&](TTreeElement& e, double start, double sweep, std::int32_t depth) {
    if (Layer == kMainLayer && depth >= Kept.Levels && !e.HasGeometry(kMainLayer)) return;
    PlaceElement(e, SectorAt(BaseRadius, RingWidth, start, sweep, depth), Layer, AnglesOnly);
  };
  // Explicit stack in place of the natural recursion; the frames keep exactly the values one
  // recursive call would, so the arithmetic and the order of writes are unchanged.
  std::vector<ShareFrame> stack;
  place(element, Start, Sweep, Depth);
  stack.push_back(OpenFolder(element, Start, Sweep, Depth, Sizes));
  for (;;) {
    ShareFrame& f = stack.back();
    const std::span<TTreeElement> children = f.element->Children();
    if (f.next == children.size()) {
      const std::int32_t height = f.height;
      f.element->Height = TTreeElement::HeldHeight(height) & kMaxHeight;
      stack.pop_back();
      if (stack.empty()) return height;
      ShareFrame& parent = stack.back();
      if (height >= parent.height) parent.height = height + 1;
      continue;
    }
    TTreeElement& child = children[f.next++];
    const auto [a, sweep] = ShareOf(f, child);
    const std::int32_t depth = f.depth + 1;
    place(child, a, sweep, depth);
    // Main geometry below a node comes with the node's own, so nothing below here needs
    // placing; its Height stands.
    const bool skip = Layer == kMainLayer && Kept.HeightsKnown && depth + 1 >= Kept.Levels &&
                      !child.HasGeometry(kMainLayer);
    if (skip) {
      if (child.Height >= f.height) f.height = child.Height + 1;
      continue;
    }
    stack.push_back(OpenFolder(child, a, sweep, depth, Sizes));  // f is now invalid
  }
}

void SnapshotGeometry(TTreeElement& element, std::int32_t Layer) {
  std::vector<TTreeElement*> stack{&element};
  while (!stack.empty()) {
    TTreeElement* e = stack.back();
    stack.pop_back();
    for (TTreeElement& c : e->Children()) {
      // Untouched subtrees are all zeros and stay so.
      const bool below = Layer == kMainLayer ? c.HasGeometry(kMainLayer) : c.HasDetailBelow();
      if (c.IsFolder() && below) stack.push_back(&c);
      // A node without geometry in the layer reads all zeros and stays so.
      if (!c.HasGeometry(Layer)) continue;
      LayerGeom& g = c.MutableGeometry(Layer);
      g.From = g.Current;
      g.Current.InnerRadius = g.Current.OuterRadius = 0;
      g.To.InnerRadius = g.To.OuterRadius = 0;
    }
  }
}

void KeepMainLevels(TTreeElement& root, TMainRings& rings, std::int32_t levels) {
  if (levels <= rings.KeptLevels) return;
  if (levels > 0 && !root.HasGeometry(kMainLayer)) Restore(root, rings, 0, kTwoPi, 0);
  std::vector<ShareFrame> stack{OpenFolder(root, 0, kTwoPi, 0, rings.Sizes)};
  while (!stack.empty()) {
    ShareFrame& f = stack.back();
    const std::span<TTreeElement> children = f.element->Children();
    const std::int32_t depth = f.depth + 1;
    if (f.next == children.size() || depth >= levels) {
      stack.pop_back();
      continue;
    }
    TTreeElement& child = children[f.next++];
    const auto [a, sweep] = ShareOf(f, child);
    if (!child.HasGeometry(kMainLayer)) Restore(child, rings, a, sweep, depth);
    if (child.ChildCount() > 0) stack.push_back(OpenFolder(child, a, sweep, depth, rings.Sizes));
  }
  rings.KeptLevels = levels;
}

LayerGeom MainGeometry(const TMainRings& rings, const TTreeElement& element) {
  if (element.HasGeometry(kMainLayer)) return element.Geometry(kMainLayer);
  std::vector<const TTreeElement*> path;  // element first, the root last
  for (const TTreeElement* e = &element; e != nullptr; e = e->Parent()) path.push_back(e);
  ShareFrameOf<const TTreeElement> f = OpenFolder(*path.back(), 0, kTwoPi, 0, rings.Sizes);
  for (auto next = path.rbegin() + 1; next != path.rend(); ++next) {
    for (const TTreeElement& sibling : f.element->Children()) {
      const auto [a, sweep] = ShareOf(f, sibling);
      if (&sibling != *next) continue;
      f = OpenFolder(sibling, a, sweep, f.depth + 1, rings.Sizes);
      break;
    }
  }
  const Sector s = rings.Valid
                       ? SectorAt(rings.BaseRadius, rings.RingWidth, f.start, f.sweep, f.depth)
                       : Sector{};
  return {s, s, s};
}

void KeepMainPath(const TMainRings& rings, TTreeElement& element) {
  if (element.HasGeometry(kMainLayer)) return;  // and so do the nodes above it
  std::vector<TTreeElement*> path;              // element first, the root last
  for (TTreeElement* e = &element; e != nullptr; e = e->Parent()) path.push_back(e);
  TTreeElement& root = *path.back();
  if (!root.HasGeometry(kMainLayer)) Restore(root, rings, 0, kTwoPi, 0);
  ShareFrame f = OpenFolder(root, 0, kTwoPi, 0, rings.Sizes);
  for (auto next = path.rbegin() + 1; next != path.rend(); ++next) {
    // The running angle passes every earlier sibling, as the layout's does.
    for (TTreeElement& sibling : f.element->Children()) {
      const auto [a, sweep] = ShareOf(f, sibling);
      if (&sibling != *next) continue;
      if (!sibling.HasGeometry(kMainLayer)) Restore(sibling, rings, a, sweep, f.depth + 1);
      f = OpenFolder(sibling, a, sweep, f.depth + 1, rings.Sizes);
      break;
    }
  }
}

std::int64_t LayoutSize(const TTreeElement& e, TSizeKind kind) {
  return kind == TSizeKind::Disk ? e.DiskUsage() : e.Size;
}

double ShareTotal(const TTreeElement& e, TSizeKind kind) {
  const std::int64_t size = LayoutSize(e, kind);
  if (size != kMaxSize) return static_cast<double>(size);
  double sum = 0;
  for (const TTreeElement& c : e.Children()) sum += static_cast<double>(LayoutSize(c, kind));
  return sum;
}

}  // namespace orrery
