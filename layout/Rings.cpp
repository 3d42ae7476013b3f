#include "layout/Rings.h"

#include <algorithm>
#include <span>
#include <utility>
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
  // The sweep and running angle of the angles-only layout laid out in the same walk, if any
  // (LayoutRingsFrom).
  double fromSweep = 0;
  double fromA = 0;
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

// The same for the angles-only layout of the frame's from angles.
std::pair<double, double> ShareFromOf(ShareFrame& f, const TTreeElement& child) {
  const double a = f.fromA;
  const double b =
      LayoutSize(*f.element, f.kind) > 0
          ? a + (static_cast<double>(LayoutSize(child, f.kind)) * f.fromSweep) / f.total
          : a;
  f.fromA = b;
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

// One layout's fixed inputs, and the placing of one node by them.
struct RingsLayout {
  double BaseRadius, RingWidth;
  std::int32_t Layer;
  bool AnglesOnly;
  TKeptLevels Kept;
  TSizeKind Sizes;
  // An angles-only layout is laid out in the same walk, of the from angles given with each
  // node (LayoutRingsFrom).
  bool WithFrom = false;

  // A folder's frame, with the from angles its children share when WithFrom.
  ShareFrame Open(TTreeElement& e, double start, double sweep, double fromStart, double fromSweep,
                  std::int32_t depth) const {
    ShareFrame f = OpenFolder(e, start, sweep, depth, Sizes);
    f.fromA = fromStart;
    f.fromSweep = fromSweep;
    return f;
  }
  // Places `e` at its sector, and first at its from angles when WithFrom.
  void PlaceBoth(TTreeElement& e, double start, double sweep, double fromStart, double fromSweep,
                 std::int32_t depth) const {
    if (WithFrom) PlaceElement(e, SectorAt(0, 0, fromStart, fromSweep, depth), Layer, true);
    Place(e, start, sweep, depth);
  }
  void Place(TTreeElement& e, double start, double sweep, std::int32_t depth) const {
    if (Layer == kMainLayer && depth >= Kept.Levels && !e.HasGeometry(kMainLayer)) return;
    PlaceElement(e, SectorAt(BaseRadius, RingWidth, start, sweep, depth), Layer, AnglesOnly);
  }
  // Main geometry below a node comes with the node's own, so nothing below a child at `depth`
  // without it needs placing there; its Height stands.
  bool Skips(const TTreeElement& child, std::int32_t depth) const {
    return Layer == kMainLayer && Kept.HeightsKnown && depth + 1 >= Kept.Levels &&
           !child.HasGeometry(kMainLayer);
  }
};

std::int32_t LayoutSubtree(const RingsLayout& L, TTreeElement& element, double Start, double Sweep,
                           std::int32_t Depth, double FromStart = 0, double FromSweep = 0) {
  // Explicit stack in place of the natural recursion; the frames keep exactly the values one
  // recursive call would, so the arithmetic and the order of writes are unchanged.
  std::vector<ShareFrame> stack;
  L.PlaceBoth(element, Start, Sweep, FromStart, FromSweep, Depth);
  stack.push_back(L.Open(element, Start, Sweep, FromStart, FromSweep, Depth));
  for (;;) {
    ShareFrame& f = stack.back();
    const std::span<TTreeElement> children = f.element->Children();
    if (f.next == children.size()) {
      const std::int32_t height = f.height;
      f.element->SetHeight(height);
      stack.pop_back();
      if (stack.empty()) return height;
      ShareFrame& parent = stack.back();
      if (height >= parent.height) parent.height = height + 1;
      continue;
    }
    TTreeElement& child = children[f.next++];
    const auto [a, sweep] = ShareOf(f, child);
    const auto [fromA, fromSweep] = L.WithFrom ? ShareFromOf(f, child) : std::pair{0.0, 0.0};
    const std::int32_t depth = f.depth + 1;
    L.PlaceBoth(child, a, sweep, fromA, fromSweep, depth);
    if (L.Skips(child, depth)) {
      if (child.Height() >= f.height) f.height = child.Height() + 1;
      continue;
    }
    stack.push_back(L.Open(child, a, sweep, fromA, fromSweep, depth));  // f is now invalid
  }
}

// Layouts of fewer entries than this stay on one thread; in bigger ones, the subtree of each
// folder of at least kLeastTaskEntries is a task, up to the larger of kMostTaskEntries and a
// kTaskShare-th of the layout's entries (bigger folders are walked around, their subtrees
// split in turn).
constexpr std::int64_t kParallelEntries = std::int64_t{1} << 16;
constexpr std::int64_t kTaskShare = 256;
constexpr std::int64_t kLeastTaskEntries = 64;
constexpr std::int64_t kMostTaskEntries = 4096;

// A folder of this many children or more, none of them holding more than a task's entries,
// has its children laid out in runs of as many, each run a task of its own: the walk that
// hands them out only moves the running angle on past each run (every child's angle depends
// on all the children before it, and is the one walk's to the last bit only so).
constexpr std::size_t kRunChildren = 4096;

// The frame as it stands at the first child of each run of kRunChildren of `f`'s children
// (`next` there); `f` ends past the last child.
std::vector<ShareFrame> RunStarts(ShareFrame& f, bool withFrom) {
  const std::span<TTreeElement> children = f.element->Children();
  std::vector<ShareFrame> starts;
  starts.reserve(children.size() / kRunChildren + 1);
  for (; f.next < children.size();) {
    starts.push_back(f);
    const std::size_t end = std::min(children.size(), f.next + kRunChildren);
    for (; f.next < end; ++f.next) {
      ShareOf(f, children[f.next]);
      if (withFrom) ShareFromOf(f, children[f.next]);
    }
  }
  return starts;
}

// Whether no child of `e` holds more than `most` entries, so that all of them may go in runs.
bool ChildrenFitTasks(const TTreeElement& e, std::int64_t most) {
  return e.ChildCount() >= kRunChildren &&
         e.Count() - static_cast<std::int64_t>(e.ChildCount()) <= most;
}

// Lays out the run of children that starts at `f` (as RunStarts left it), each child as
// the walk around the tasks would place it and its subtree as LayoutSubtree lays it out;
// returns the run's highest child's Height.
std::int32_t LayoutRun(const RingsLayout& L, ShareFrame f) {
  const std::span<TTreeElement> children = f.element->Children();
  const std::size_t end = std::min(children.size(), f.next + kRunChildren);
  std::int32_t height = 0;
  for (; f.next < end; ++f.next) {
    TTreeElement& child = children[f.next];
    const auto [a, sweep] = ShareOf(f, child);
    const auto [fromA, fromSweep] = L.WithFrom ? ShareFromOf(f, child) : std::pair{0.0, 0.0};
    const std::int32_t depth = f.depth + 1;
    L.PlaceBoth(child, a, sweep, fromA, fromSweep, depth);
    const std::int32_t h = L.Skips(child, depth)
                               ? child.Height()
                               : LayoutSubtree(L, child, a, sweep, depth, fromA, fromSweep);
    height = std::max(height, h);
  }
  return height;
}

// LayoutSubtree with the subtrees of middling folders handed to `parallel`. The top of the
// subtree is walked here as LayoutSubtree walks it, and each folder that becomes a task is
// placed before it is handed over, so that a task edits no node above its own. The tops'
// Heights wait for the tasks' and are then summed up as the one walk sums them.
std::int32_t LayoutSplit(const RingsLayout& L, TTreeElement& element, double Start, double Sweep,
                         std::int32_t Depth, double FromStart, double FromSweep,
                         const TParallelFor& parallel) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const std::int64_t most = std::max(kMostTaskEntries, std::int64_t{element.Count()} / kTaskShare);
  struct Top {
    TTreeElement* element;
    std::size_t parent;  // index in tops, kNone for `element`
    std::int32_t height = 1;
  };
  struct Task {
    TTreeElement* element;
    double start, sweep, fromStart, fromSweep;
    std::int32_t depth;
    std::size_t parent;
    std::int32_t height = 0;
  };
  struct Run {
    ShareFrame start;
    std::size_t parent;
    std::int32_t height = 0;
  };
  std::vector<Top> tops;
  std::vector<Task> tasks;
  std::vector<Run> runs;
  std::vector<std::pair<ShareFrame, std::size_t>> stack;  // with the folder's index in tops
  L.PlaceBoth(element, Start, Sweep, FromStart, FromSweep, Depth);
  tops.push_back({&element, kNone});
  stack.emplace_back(L.Open(element, Start, Sweep, FromStart, FromSweep, Depth), 0);
  while (!stack.empty()) {
    auto& [f, id] = stack.back();
    const std::span<TTreeElement> children = f.element->Children();
    if (f.next == 0 && ChildrenFitTasks(*f.element, most)) {
      for (const ShareFrame& start : RunStarts(f, L.WithFrom)) runs.push_back({start, id});
      continue;
    }
    if (f.next == children.size()) {
      stack.pop_back();
      continue;
    }
    TTreeElement& child = children[f.next++];
    const auto [a, sweep] = ShareOf(f, child);
    const auto [fromA, fromSweep] = L.WithFrom ? ShareFromOf(f, child) : std::pair{0.0, 0.0};
    const std::int32_t depth = f.depth + 1;
    const std::size_t parent = id;
    L.PlaceBoth(child, a, sweep, fromA, fromSweep, depth);
    if (L.Skips(child, depth)) {
      if (child.Height() >= tops[parent].height) tops[parent].height = child.Height() + 1;
      continue;
    }
    if (child.Count() >= kLeastTaskEntries && child.Count() <= most) {
      tasks.push_back({&child, a, sweep, fromA, fromSweep, depth, parent});
      continue;
    }
    tops.push_back({&child, parent});
    stack.emplace_back(L.Open(child, a, sweep, fromA, fromSweep, depth), tops.size() - 1);
  }
  parallel(tasks.size() + runs.size(), [&](std::size_t i) {
    if (i >= tasks.size()) {
      Run& r = runs[i - tasks.size()];
      r.height = LayoutRun(L, r.start);
      return;
    }
    Task& t = tasks[i];
    t.height = LayoutSubtree(L, *t.element, t.start, t.sweep, t.depth, t.fromStart, t.fromSweep);
  });
  for (const Task& t : tasks)
    if (t.height >= tops[t.parent].height) tops[t.parent].height = t.height + 1;
  for (const Run& r : runs)
    if (r.height >= tops[r.parent].height) tops[r.parent].height = r.height + 1;
  // A top's children come after it: backwards, every child is summed before its folder.
  for (std::size_t i = tops.size(); i-- > 0;) {
    const Top& t = tops[i];
    t.element->SetHeight(t.height);
    if (t.parent != kNone && t.height >= tops[t.parent].height)
      tops[t.parent].height = t.height + 1;
  }
  return tops.front().height;
}

}  // namespace

std::int32_t LayoutRings(TTreeElement& element, double BaseRadius, double RingWidth, double Start,
                         double Sweep, std::int32_t Depth, std::int32_t Layer, bool AnglesOnly,
                         TKeptLevels Kept, TSizeKind Sizes, const TParallelFor& parallel) {
  const RingsLayout layout{BaseRadius, RingWidth, Layer, AnglesOnly, Kept, Sizes};
  if (parallel && element.Count() >= kParallelEntries)
    return LayoutSplit(layout, element, Start, Sweep, Depth, 0, 0, parallel);
  return LayoutSubtree(layout, element, Start, Sweep, Depth);
}

std::int32_t LayoutRingsFrom(TTreeElement& element, double FromStart, double FromSweep,
                             double BaseRadius, double RingWidth, double Start, double Sweep,
                             std::int32_t Depth, std::int32_t Layer, TSizeKind Sizes,
                             const TParallelFor& parallel) {
  const RingsLayout layout{BaseRadius, RingWidth, Layer, false, {}, Sizes, true};
  if (parallel && element.Count() >= kParallelEntries)
    return LayoutSplit(layout, element, Start, Sweep, Depth, FromStart, FromSweep, parallel);
  return LayoutSubtree(layout, element, Start, Sweep, Depth, FromStart, FromSweep);
}

namespace {

// The snapshot of the children [first, end) of `e`. Those of them that are folders holding
// geometry in the layer go on `stack`, or with `split` those of a task's entries on `tasks`.
void SnapshotChildren(TTreeElement& e, std::size_t first, std::size_t end, std::int32_t Layer,
                      bool split, std::int64_t most, std::vector<TTreeElement*>& stack,
                      std::vector<TTreeElement*>& tasks) {
  for (TTreeElement& c : e.Children().subspan(first, end - first)) {
    // Untouched subtrees are all zeros and stay so.
    const bool below = Layer == kMainLayer ? c.HasGeometry(kMainLayer) : c.HasDetailBelow();
    if (c.IsFolder() && below) {
      if (split && c.Count() >= kLeastTaskEntries && c.Count() <= most)
        tasks.push_back(&c);
      else
        stack.push_back(&c);
    }
    // A node without geometry in the layer reads all zeros and stays so.
    if (!c.HasGeometry(Layer)) continue;
    LayerGeom& g = c.MutableGeometry(Layer);
    g.From = g.Current;
    g.Current.InnerRadius = g.Current.OuterRadius = 0;
    g.To.InnerRadius = g.To.OuterRadius = 0;
  }
}

}  // namespace

void SnapshotGeometry(TTreeElement& element, std::int32_t Layer, const TParallelFor& parallel) {
  // Nothing below a node without geometry in the layer (or, in the detail layer, without any
  // below it) has any.
  if (Layer == kMainLayer ? !element.HasGeometry(kMainLayer) : !element.HasDetailBelow()) return;
  // With threads, the subtrees of middling folders are tasks, as in LayoutSplit, and so are
  // runs of the children of a folder of very many small ones: each node's snapshot is its own.
  const bool split = parallel && element.Count() >= kParallelEntries;
  const std::int64_t most = std::max(kMostTaskEntries, std::int64_t{element.Count()} / kTaskShare);
  std::vector<TTreeElement*> tasks;
  std::vector<std::pair<TTreeElement*, std::size_t>> runs;
  std::vector<TTreeElement*> stack{&element};
  while (!stack.empty()) {
    TTreeElement* e = stack.back();
    stack.pop_back();
    if (split && ChildrenFitTasks(*e, most)) {
      for (std::size_t first = 0; first < e->ChildCount(); first += kRunChildren)
        runs.emplace_back(e, first);
      continue;
    }
    SnapshotChildren(*e, 0, e->ChildCount(), Layer, split, most, stack, tasks);
  }
  if (tasks.empty() && runs.empty()) return;
  parallel(tasks.size() + runs.size(), [&](std::size_t i) {
    if (i < tasks.size()) {
      SnapshotGeometry(*tasks[i], Layer);
      return;
    }
    const auto [e, first] = runs[i - tasks.size()];
    std::vector<TTreeElement*> below, none;
    SnapshotChildren(*e, first, std::min(e->ChildCount(), first + kRunChildren), Layer, false, 0,
                     below, none);
    for (TTreeElement* c : below) SnapshotGeometry(*c, Layer);
  });
}

namespace {

// KeepMainLevels below the folders on `stack`; with `parallel`, the children of a folder of
// very many are runs, each a task.
void KeepLevelsBelow(std::vector<ShareFrame> stack, const TMainRings& rings, std::int32_t levels,
                     const TParallelFor& parallel) {
  while (!stack.empty()) {
    ShareFrame& f = stack.back();
    const std::span<TTreeElement> children = f.element->Children();
    const std::int32_t depth = f.depth + 1;
    if (f.next == children.size() || depth >= levels) {
      stack.pop_back();
      continue;
    }
    if (parallel && f.next == 0 && children.size() >= kRunChildren) {
      const std::vector<ShareFrame> starts = RunStarts(f, false);
      parallel(starts.size(), [&](std::size_t i) {
        ShareFrame run = starts[i];
        const std::size_t end = std::min(children.size(), run.next + kRunChildren);
        for (; run.next < end; ++run.next) {
          TTreeElement& child = children[run.next];
          const auto [a, sweep] = ShareOf(run, child);
          if (!child.HasGeometry(kMainLayer)) Restore(child, rings, a, sweep, depth);
          if (child.ChildCount() > 0)
            KeepLevelsBelow({OpenFolder(child, a, sweep, depth, rings.Sizes)}, rings, levels, {});
        }
      });
      continue;
    }
    TTreeElement& child = children[f.next++];
    const auto [a, sweep] = ShareOf(f, child);
    if (!child.HasGeometry(kMainLayer)) Restore(child, rings, a, sweep, depth);
    if (child.ChildCount() > 0) stack.push_back(OpenFolder(child, a, sweep, depth, rings.Sizes));
  }
}

}  // namespace

void KeepMainLevels(TTreeElement& root, TMainRings& rings, std::int32_t levels,
                    const TParallelFor& parallel) {
  if (levels <= rings.KeptLevels) return;
  if (levels > 0 && !root.HasGeometry(kMainLayer)) Restore(root, rings, 0, kTwoPi, 0);
  KeepLevelsBelow({OpenFolder(root, 0, kTwoPi, 0, rings.Sizes)}, rings, levels, parallel);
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
