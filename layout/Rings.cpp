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
struct TShareFrameOf {
  Node* Element;
  double Start;
  double Sweep;
  std::int32_t Depth;
  double Total;  // what the children's sizes are shares of
  double Angle;  // running start angle of the next child
  TSizeKind Kind;
  std::size_t Next = 0;
  std::int32_t Height = 1;  // levels found so far (LayoutRings)
  // The sweep and running angle of the angles-only layout laid out in the same walk, if any
  // (LayoutRingsFrom).
  double FromSweep = 0;
  double FromAngle = 0;
};
using TShareFrame = TShareFrameOf<TTreeElement>;

template <typename Node>
TShareFrameOf<Node> OpenFolder(Node& e, double start, double sweep, std::int32_t depth,
                               TSizeKind kind) {
  return {&e, start, sweep, depth, ShareTotal(e, kind), start, kind};
}

// The next child's start and sweep; moves the running angle on.
template <typename Node>
std::pair<double, double> ShareOf(TShareFrameOf<Node>& f, const TTreeElement& child) {
  const double a = f.Angle;
  const double b = LayoutSize(*f.Element, f.Kind) > 0
                       ? a + (static_cast<double>(LayoutSize(child, f.Kind)) * f.Sweep) / f.Total
                       : a;
  f.Angle = b;
  return {a, b - a};
}

// The same for the angles-only layout of the frame's from angles.
std::pair<double, double> ShareFromOf(TShareFrame& f, const TTreeElement& child) {
  const double a = f.FromAngle;
  const double b =
      LayoutSize(*f.Element, f.Kind) > 0
          ? a + (static_cast<double>(LayoutSize(child, f.Kind)) * f.FromSweep) / f.Total
          : a;
  f.FromAngle = b;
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
struct TRingsLayout {
  double BaseRadius, RingWidth;
  std::int32_t Layer;
  bool AnglesOnly;
  TKeptLevels Kept;
  TSizeKind Sizes;
  // An angles-only layout is laid out in the same walk, of the from angles given with each
  // node (LayoutRingsFrom).
  bool WithFrom = false;

  // A folder's frame, with the from angles its children share when WithFrom.
  TShareFrame Open(TTreeElement& e, double start, double sweep, double fromStart, double fromSweep,
                   std::int32_t depth) const {
    TShareFrame f = OpenFolder(e, start, sweep, depth, Sizes);
    f.FromAngle = fromStart;
    f.FromSweep = fromSweep;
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

std::int32_t LayoutSubtree(const TRingsLayout& layout, TTreeElement& element, double start,
                           double sweep, std::int32_t depth, double fromStart = 0,
                           double fromSweep = 0) {
  // Explicit stack in place of the natural recursion; the frames keep exactly the values one
  // recursive call would, so the arithmetic and the order of writes are unchanged.
  std::vector<TShareFrame> stack;
  layout.PlaceBoth(element, start, sweep, fromStart, fromSweep, depth);
  stack.push_back(layout.Open(element, start, sweep, fromStart, fromSweep, depth));
  for (;;) {
    TShareFrame& f = stack.back();
    const std::span<TTreeElement> children = f.Element->Children();
    if (f.Next == children.size()) {
      const std::int32_t height = f.Height;
      f.Element->SetHeight(height);
      stack.pop_back();
      if (stack.empty()) return height;
      TShareFrame& parent = stack.back();
      if (height >= parent.Height) parent.Height = height + 1;
      continue;
    }
    TTreeElement& child = children[f.Next++];
    const auto [childStart, childSweep] = ShareOf(f, child);
    const auto [childFromStart, childFromSweep] =
        layout.WithFrom ? ShareFromOf(f, child) : std::pair{0.0, 0.0};
    const std::int32_t childDepth = f.Depth + 1;
    layout.PlaceBoth(child, childStart, childSweep, childFromStart, childFromSweep, childDepth);
    if (layout.Skips(child, childDepth)) {
      if (child.Height() >= f.Height) f.Height = child.Height() + 1;
      continue;
    }
    stack.push_back(layout.Open(child, childStart, childSweep, childFromStart, childFromSweep,
                                childDepth));  // f is now invalid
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
std::vector<TShareFrame> RunStarts(TShareFrame& f, bool withFrom) {
  const std::span<TTreeElement> children = f.Element->Children();
  std::vector<TShareFrame> starts;
  starts.reserve(children.size() / kRunChildren + 1);
  for (; f.Next < children.size();) {
    starts.push_back(f);
    const std::size_t end = std::min(children.size(), f.Next + kRunChildren);
    for (; f.Next < end; ++f.Next) {
      ShareOf(f, children[f.Next]);
      if (withFrom) ShareFromOf(f, children[f.Next]);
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
std::int32_t LayoutRun(const TRingsLayout& layout, TShareFrame f) {
  const std::span<TTreeElement> children = f.Element->Children();
  const std::size_t end = std::min(children.size(), f.Next + kRunChildren);
  std::int32_t height = 0;
  for (; f.Next < end; ++f.Next) {
    TTreeElement& child = children[f.Next];
    const auto [childStart, childSweep] = ShareOf(f, child);
    const auto [childFromStart, childFromSweep] =
        layout.WithFrom ? ShareFromOf(f, child) : std::pair{0.0, 0.0};
    const std::int32_t childDepth = f.Depth + 1;
    layout.PlaceBoth(child, childStart, childSweep, childFromStart, childFromSweep, childDepth);
    const std::int32_t h = layout.Skips(child, childDepth)
                               ? child.Height()
                               : LayoutSubtree(layout, child, childStart, childSweep, childDepth,
                                               childFromStart, childFromSweep);
    height = std::max(height, h);
  }
  return height;
}

// LayoutSubtree with the subtrees of middling folders handed to `parallel`. The top of the
// subtree is walked here as LayoutSubtree walks it, and each folder that becomes a task is
// placed before it is handed over, so that a task edits no node above its own. The tops'
// Heights wait for the tasks' and are then summed up as the one walk sums them.
std::int32_t LayoutSplit(const TRingsLayout& layout, TTreeElement& element, double start,
                         double sweep, std::int32_t depth, double fromStart, double fromSweep,
                         const TParallelFor& parallel) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const std::int64_t most = std::max(kMostTaskEntries, std::int64_t{element.Count()} / kTaskShare);
  struct TTop {
    TTreeElement* Element;
    std::size_t Parent;  // index in tops, kNone for `element`
    std::int32_t Height = 1;
  };
  struct TTask {
    TTreeElement* Element;
    double Start, Sweep, FromStart, FromSweep;
    std::int32_t Depth;
    std::size_t Parent;
    std::int32_t Height = 0;
  };
  struct TRun {
    TShareFrame Start;
    std::size_t Parent;
    std::int32_t Height = 0;
  };
  std::vector<TTop> tops;
  std::vector<TTask> tasks;
  std::vector<TRun> runs;
  std::vector<std::pair<TShareFrame, std::size_t>> stack;  // with the folder's index in tops
  layout.PlaceBoth(element, start, sweep, fromStart, fromSweep, depth);
  tops.push_back({&element, kNone});
  stack.emplace_back(layout.Open(element, start, sweep, fromStart, fromSweep, depth), 0);
  while (!stack.empty()) {
    auto& [f, id] = stack.back();
    const std::span<TTreeElement> children = f.Element->Children();
    if (f.Next == 0 && ChildrenFitTasks(*f.Element, most)) {
      for (const TShareFrame& runStart : RunStarts(f, layout.WithFrom))
        runs.push_back({runStart, id});
      continue;
    }
    if (f.Next == children.size()) {
      stack.pop_back();
      continue;
    }
    TTreeElement& child = children[f.Next++];
    const auto [childStart, childSweep] = ShareOf(f, child);
    const auto [childFromStart, childFromSweep] =
        layout.WithFrom ? ShareFromOf(f, child) : std::pair{0.0, 0.0};
    const std::int32_t childDepth = f.Depth + 1;
    const std::size_t parent = id;
    layout.PlaceBoth(child, childStart, childSweep, childFromStart, childFromSweep, childDepth);
    if (layout.Skips(child, childDepth)) {
      if (child.Height() >= tops[parent].Height) tops[parent].Height = child.Height() + 1;
      continue;
    }
    if (child.Count() >= kLeastTaskEntries && child.Count() <= most) {
      tasks.push_back(
          {&child, childStart, childSweep, childFromStart, childFromSweep, childDepth, parent});
      continue;
    }
    tops.push_back({&child, parent});
    stack.emplace_back(
        layout.Open(child, childStart, childSweep, childFromStart, childFromSweep, childDepth),
        tops.size() - 1);
  }
  parallel(tasks.size() + runs.size(), [&](std::size_t i) {
    if (i >= tasks.size()) {
      TRun& r = runs[i - tasks.size()];
      r.Height = LayoutRun(layout, r.Start);
      return;
    }
    TTask& t = tasks[i];
    t.Height =
        LayoutSubtree(layout, *t.Element, t.Start, t.Sweep, t.Depth, t.FromStart, t.FromSweep);
  });
  for (const TTask& t : tasks)
    if (t.Height >= tops[t.Parent].Height) tops[t.Parent].Height = t.Height + 1;
  for (const TRun& r : runs)
    if (r.Height >= tops[r.Parent].Height) tops[r.Parent].Height = r.Height + 1;
  // A top's children come after it: backwards, every child is summed before its folder.
  for (std::size_t i = tops.size(); i-- > 0;) {
    const TTop& t = tops[i];
    t.Element->SetHeight(t.Height);
    if (t.Parent != kNone && t.Height >= tops[t.Parent].Height)
      tops[t.Parent].Height = t.Height + 1;
  }
  return tops.front().Height;
}

}  // namespace

std::int32_t LayoutRings(TTreeElement& element, double baseRadius, double ringWidth, double start,
                         double sweep, std::int32_t depth, std::int32_t layer, bool anglesOnly,
                         TKeptLevels kept, TSizeKind sizes, const TParallelFor& parallel) {
  const TRingsLayout layout{baseRadius, ringWidth, layer, anglesOnly, kept, sizes};
  if (parallel && element.Count() >= kParallelEntries)
    return LayoutSplit(layout, element, start, sweep, depth, 0, 0, parallel);
  return LayoutSubtree(layout, element, start, sweep, depth);
}

std::int32_t LayoutRingsFrom(TTreeElement& element, double fromStart, double fromSweep,
                             double baseRadius, double ringWidth, double start, double sweep,
                             std::int32_t depth, std::int32_t layer, TSizeKind sizes,
                             const TParallelFor& parallel) {
  const TRingsLayout layout{baseRadius, ringWidth, layer, false, {}, sizes, true};
  if (parallel && element.Count() >= kParallelEntries)
    return LayoutSplit(layout, element, start, sweep, depth, fromStart, fromSweep, parallel);
  return LayoutSubtree(layout, element, start, sweep, depth, fromStart, fromSweep);
}

namespace {

// The snapshot of the children [first, end) of `e`. Those of them that are folders holding
// geometry in the layer go on `stack`, or with `split` those of a task's entries on `tasks`.
void SnapshotChildren(TTreeElement& e, std::size_t first, std::size_t end, std::int32_t layer,
                      bool split, std::int64_t most, std::vector<TTreeElement*>& stack,
                      std::vector<TTreeElement*>& tasks) {
  for (TTreeElement& c : e.Children().subspan(first, end - first)) {
    // Untouched subtrees are all zeros and stay so.
    const bool below = layer == kMainLayer ? c.HasGeometry(kMainLayer) : c.HasDetailBelow();
    if (c.IsFolder() && below) {
      if (split && c.Count() >= kLeastTaskEntries && c.Count() <= most)
        tasks.push_back(&c);
      else
        stack.push_back(&c);
    }
    // A node without geometry in the layer reads all zeros and stays so.
    if (!c.HasGeometry(layer)) continue;
    LayerGeom& g = c.MutableGeometry(layer);
    g.From = g.Current;
    g.Current.InnerRadius = g.Current.OuterRadius = 0;
    g.To.InnerRadius = g.To.OuterRadius = 0;
  }
}

}  // namespace

void SnapshotGeometry(TTreeElement& element, std::int32_t layer, const TParallelFor& parallel) {
  // Nothing below a node without geometry in the layer (or, in the detail layer, without any
  // below it) has any.
  if (layer == kMainLayer ? !element.HasGeometry(kMainLayer) : !element.HasDetailBelow()) return;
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
    SnapshotChildren(*e, 0, e->ChildCount(), layer, split, most, stack, tasks);
  }
  if (tasks.empty() && runs.empty()) return;
  parallel(tasks.size() + runs.size(), [&](std::size_t i) {
    if (i < tasks.size()) {
      SnapshotGeometry(*tasks[i], layer);
      return;
    }
    const auto [e, first] = runs[i - tasks.size()];
    std::vector<TTreeElement*> below, none;
    SnapshotChildren(*e, first, std::min(e->ChildCount(), first + kRunChildren), layer, false, 0,
                     below, none);
    for (TTreeElement* c : below) SnapshotGeometry(*c, layer);
  });
}

namespace {

// KeepMainLevels below the folders on `stack`; with `parallel`, the children of a folder of
// very many are runs, each a task.
void KeepLevelsBelow(std::vector<TShareFrame> stack, const TMainRings& rings, std::int32_t levels,
                     const TParallelFor& parallel) {
  while (!stack.empty()) {
    TShareFrame& f = stack.back();
    const std::span<TTreeElement> children = f.Element->Children();
    const std::int32_t depth = f.Depth + 1;
    if (f.Next == children.size() || depth >= levels) {
      stack.pop_back();
      continue;
    }
    if (parallel && f.Next == 0 && children.size() >= kRunChildren) {
      const std::vector<TShareFrame> starts = RunStarts(f, false);
      parallel(starts.size(), [&](std::size_t i) {
        TShareFrame run = starts[i];
        const std::size_t end = std::min(children.size(), run.Next + kRunChildren);
        for (; run.Next < end; ++run.Next) {
          TTreeElement& child = children[run.Next];
          const auto [a, sweep] = ShareOf(run, child);
          if (!child.HasGeometry(kMainLayer)) Restore(child, rings, a, sweep, depth);
          if (child.ChildCount() > 0)
            KeepLevelsBelow({OpenFolder(child, a, sweep, depth, rings.Sizes)}, rings, levels, {});
        }
      });
      continue;
    }
    TTreeElement& child = children[f.Next++];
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
  TShareFrameOf<const TTreeElement> f = OpenFolder(*path.back(), 0, kTwoPi, 0, rings.Sizes);
  for (auto next = path.rbegin() + 1; next != path.rend(); ++next) {
    for (const TTreeElement& sibling : f.Element->Children()) {
      const auto [a, sweep] = ShareOf(f, sibling);
      if (&sibling != *next) continue;
      f = OpenFolder(sibling, a, sweep, f.Depth + 1, rings.Sizes);
      break;
    }
  }
  const Sector s = rings.Valid
                       ? SectorAt(rings.BaseRadius, rings.RingWidth, f.Start, f.Sweep, f.Depth)
                       : Sector{};
  return {s, s, s};
}

void KeepMainPath(const TMainRings& rings, TTreeElement& element) {
  if (element.HasGeometry(kMainLayer)) return;  // and so do the nodes above it
  std::vector<TTreeElement*> path;              // element first, the root last
  for (TTreeElement* e = &element; e != nullptr; e = e->Parent()) path.push_back(e);
  TTreeElement& root = *path.back();
  if (!root.HasGeometry(kMainLayer)) Restore(root, rings, 0, kTwoPi, 0);
  TShareFrame f = OpenFolder(root, 0, kTwoPi, 0, rings.Sizes);
  for (auto next = path.rbegin() + 1; next != path.rend(); ++next) {
    // The running angle passes every earlier sibling, as the layout's does.
    for (TTreeElement& sibling : f.Element->Children()) {
      const auto [a, sweep] = ShareOf(f, sibling);
      if (&sibling != *next) continue;
      if (!sibling.HasGeometry(kMainLayer)) Restore(sibling, rings, a, sweep, f.Depth + 1);
      f = OpenFolder(sibling, a, sweep, f.Depth + 1, rings.Sizes);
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
