// Ring layout: the target geometry of one chart layer from the folder tree.
// Radii are pixels from the layer's centre, angles radians counter-clockwise from 3 o'clock.
// These operations touch only the nodes, never window state, and walk iteratively, so a chain
// of any depth costs heap, not stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "tree/Sizes.h"
#include "tree/TreeElement.h"

namespace orrery {

inline constexpr double kTwoPi = 6.283185307179586;

// For LayoutRings: the levels (depths below this) that keep main-layer geometry. A type of its
// own, so that no plain number lands here by mistake.
struct TKeptLevels {
  std::int32_t Levels = INT32_MAX;  // the default keeps every level
  // The tree's Heights are current (the totals pass or a layout set them, and only a removal,
  // which mends them, changed the tree since): the walk then skips the subtrees below the kept
  // levels, which hold no main geometry, and takes their Heights as they stand.
  bool HeightsKnown = false;
};

// The size a layout shares angles by: Size (apparent) or DiskUsage. A layout by disk usage
// leaves each folder's own blocks as the end of its sweep that no child takes. Freed sizes
// are no layout's: they do not add up over children.
std::int64_t LayoutSize(const TTreeElement& e, TSizeKind kind);

// What the children of folder `e` are shares of: its size, unless that was held at kMaxSize;
// then the children's true sum, so that the shares still add up to the whole folder. Sizes are
// never negative.
double ShareTotal(const TTreeElement& e, TSizeKind kind = TSizeKind::Apparent);

// Runs task(i) once for every i in [0, count), on whichever threads it has, and returns when
// every task is done; empty: the caller does them all, in order.
using TParallelFor =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

// Lays out the subtree of `element` in `layer`: depth d gets the ring
// [d·ringWidth + baseRadius, (d+1)·ringWidth + baseRadius] (no clamping; negative widths shrink
// inward), and each child takes its share of its parent's sweep by Size (or the size `sizes`
// says: LayoutSize), one running angle per
// folder so siblings never gap. A folder of Size <= 0 gives its children zero sweeps at its start;
// a folder whose Size was held at kMaxSize shares by its children's true sum instead, so its
// children still fill exactly its sweep.
//  - Full layout: Current and To of every node receive the sector; From is left alone.
//  - anglesOnly: only From.StartAngle and From.EndAngle are written.
//  - In layer 0 only nodes at a depth below kept.Levels, or holding main geometry already,
//    receive their sector; the others keep none (see TMainRings).
//  - Every layout writes the Height of every node of the subtree it walks, `element` included,
//    and returns the element's.
// With `parallel`, a big subtree's folders of some thousands of entries are laid out as tasks
// of their own, and the children of a folder of very many small ones in runs of some thousands,
// each as the whole layout would lay it out: the same geometry and Heights whatever the
// threads. Nothing else may touch the tree meanwhile.
std::int32_t LayoutRings(TTreeElement& element, double baseRadius, double ringWidth, double start,
                         double sweep, std::int32_t depth, std::int32_t layer, bool anglesOnly,
                         TKeptLevels kept = {}, TSizeKind sizes = TSizeKind::Apparent,
                         const TParallelFor& parallel = {});

// The two layouts that bring a subtree on screen from elsewhere, in one walk of its records:
// the angles-only layout from (fromStart, fromSweep) at radii 0 and then the full one, as
//   LayoutRings(element, 0, 0, fromStart, fromSweep, depth, layer, true, {}, sizes);
//   LayoutRings(element, baseRadius, ringWidth, start, sweep, depth, layer, false, {}, sizes);
// do them, to the last bit, and with `parallel` as LayoutRings takes it.
std::int32_t LayoutRingsFrom(TTreeElement& element, double fromStart, double fromSweep,
                             double baseRadius, double ringWidth, double start, double sweep,
                             std::int32_t depth, std::int32_t layer,
                             TSizeKind sizes = TSizeKind::Apparent,
                             const TParallelFor& parallel = {});

// Prepares `layer` for a new transition: for every node below `element` (not the element
// itself), From := Current, and the radii of Current and To become 0 (angles stay), so nodes
// that the next layout does not reach shrink away where they stood. Nodes without geometry in
// the layer are left without. With `parallel`, as LayoutRings takes it.
void SnapshotGeometry(TTreeElement& element, std::int32_t layer, const TParallelFor& parallel = {});

// The last main-layer layout of a whole tree (root at depth 0, sweep from 0 to 2π). Main
// geometry is kept only for the levels that may be drawn or hit (and the way to the detail
// view's root); every other node's sectors are, by definition, those this layout gives it, so
// they can be made again, bit for bit, when a node needs them.
struct TMainRings {
  bool Valid = false;  // holds a layout; false before the first, every sector all zeros
  double BaseRadius = 0;
  double RingWidth = 0;
  std::int32_t KeptLevels = 0;            // every node above this depth holds main geometry
  TSizeKind Sizes = TSizeKind::Apparent;  // what the layout shared the angles by
};

// Gives every node at a depth below `levels` main geometry, those without it receiving the
// sectors `rings` gave them (Current, From and To alike); then KeptLevels covers `levels`.
// Run it before a layout keeps more levels than before, so the new levels start their
// transition from where they were. With `parallel`, as LayoutRings takes it.
void KeepMainLevels(TTreeElement& root, TMainRings& rings, std::int32_t levels,
                    const TParallelFor& parallel = {});

// The same for `element` and the nodes above it: main geometry read from a node that may lie
// below the kept levels (the detail view's root) is then its own, and follows later layouts.
void KeepMainPath(const TMainRings& rings, TTreeElement& element);

// The main geometry of `element` as the chart knows it, whether or not the node keeps it:
// its own where it does, else what the last main layout `rings` gave it (all three sectors
// alike, as at rest). The one way to read main geometry outside layout and the chart, which
// read only what they keep; writes nothing.
LayerGeom MainGeometry(const TMainRings& rings, const TTreeElement& element);

}  // namespace orrery
