// Which element lies under the mouse: searched on the geometry as last drawn (Current), so
// the hover follows segments while they move. Radii in pixels, angles in radians.
#pragma once

#include <cstdint>
#include <string>

#include "layout/ViewState.h"
#include "tree/TreeElement.h"

namespace orrery {

struct TPolar {
  double Radius = 0;
  double Angle = 0;  // [0, 2pi), counter-clockwise from 3 o'clock (screen y points down)
};

// The mouse at paint-box pixel (x, y) about `centre`. The centre itself gives angle 0.
TPolar PolarPosition(std::int32_t x, std::int32_t y, TPoint centre);

// The element of `element`'s subtree whose Current sector in `layer` holds the point, or
// nullptr. Bounds are inclusive; the point is also tried one turn down (angle - 2pi, for a
// segment starting below 0) and one turn up (angle + 2pi, for one ending beyond 2pi).
// The search enters a subtree only when the point is inside its parent's angles and beyond
// its parent's outer radius, so it costs about one path from `element` to the hit. On a
// shared edge the parent wins over its children and the earlier sibling over the later.
TTreeElement* ElementAt(TTreeElement& element, std::int32_t layer, double radius, double angle);

// The element under (x, y): the detail layer (about Centre[1], while a DetailRoot is shown)
// first, then the main layer about Centre[0]. An element found at or beyond its layer's
// level limit does not count, in which case the main layer is searched next.
TTreeElement* HoveredElementAt(const TViewState& view, TTreeElement& root, std::int32_t x,
                               std::int32_t y);

// The hover text (raw file-system bytes): "-" for nothing; the parent's Path, "/" and the
// name for an element with a parent; the root's Path for the root.
std::string HoverText(const TTreeElement* element);

}  // namespace orrery
