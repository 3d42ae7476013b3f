// Ring layout: the target geometry of one chart layer from the folder tree.
// Radii are pixels from the layer's centre, angles radians counter-clockwise from 3 o'clock.
// Both operations touch only the nodes, never window state, and walk iteratively, so a chain
// of any depth costs heap, not stack.
#pragma once

#include <cstdint>

#include "tree/TreeElement.h"

namespace orrery {

inline constexpr double kTwoPi = 6.283185307179586;

// Lays out the subtree of `element` in `layer`: depth d gets the ring
// [d·RingWidth + BaseRadius, (d+1)·RingWidth + BaseRadius] (no clamping; negative widths shrink
// inward), and each child takes its share of its parent's sweep by Size, one running angle per
// folder so siblings never gap. A folder of Size <= 0 gives its children zero sweeps at its start;
// a folder whose Size was held at kMaxSize shares by its children's true sum instead, so its
// children still fill exactly its sweep.
//  - Full layout: Current and To of every node receive the sector; From is left alone.
//  - AnglesOnly: only From.StartAngle and From.EndAngle are written.
//  - Layer 0 writes Level := depth in both variants; every layout writes the Height of every
//    node below `element`, and the top element's height goes to SubtreeHeight.
void LayoutRings(TTreeElement& element, double BaseRadius, double RingWidth, double Start,
                 double Sweep, std::int32_t Depth, std::int32_t Layer, bool AnglesOnly,
                 std::int32_t& SubtreeHeight);

// Prepares `layer` for a new transition: for every node below `element` (not the element
// itself), From := Current, and the radii of Current and To become 0 (angles stay), so nodes
// that the next layout does not reach shrink away where they stood.
void SnapshotGeometry(TTreeElement& element, std::int32_t Layer);

}  // namespace orrery
