// The chart's keyboard cursor: an element chosen with the arrow keys that stands in for the
// mouse's hover (status bar, label, focus on Enter). It moves only onto elements the chart
// draws, and it is outlined over the chart while the keyboard drives it.
#pragma once

#include <QPainterPath>
#include <optional>

#include "layout/ViewState.h"
#include "tree/TreeElement.h"

namespace orrery {

enum class TCursorMove {
  PreviousSibling,  // Left
  NextSibling,      // Right
  LargestChild,     // Down; the first of equally large children
  Parent,           // Up
};

// The layer `element` is drawn in (the detail layer wins, as for the mouse), or nullopt when
// neither layer draws it. The root counts as drawn in the main layer: its ring is where a
// hover finds it, though it is left unpainted.
std::optional<int> DrawnLayer(const TViewState& view, const TTreeElement& element);

// Where the cursor goes from `from`; nullptr means no cursor yet, which starts from the
// DetailRoot when one is shown, else from the root. A move that would leave the drawn
// elements, or has nowhere to go, stays on its start.
TTreeElement* MoveCursor(const TViewState& view, TTreeElement& root, TTreeElement* from,
                         TCursorMove move);

// The outline of `element`'s Current sector in the layer it is drawn in, in paint-box pixels;
// empty when it is not drawn or its sector is degenerate.
QPainterPath CursorOutline(const TViewState& view, const TTreeElement& element);

}  // namespace orrery
