// View modes: where the rings of each layer lie, how wide the detail fan spreads and where both
// centres glide, from the mode and ring-count controls and the focus state. Plain functions over
// TViewState, so the window, focusing and the tests share one implementation.
// All radii and box sizes are pixels; angles are radians.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "layout/ViewState.h"
#include "tree/TreeElement.h"

namespace orrery {

// Items of the "Mode" radio group, by index.
inline constexpr std::int32_t kModeAngularDetail = 0;
inline constexpr std::int32_t kModeDetailOutside = 1;
inline constexpr std::int32_t kModeDetailInside = 2;

// What the window's controls say at the moment of a relayout. Gathered in one place by the
// window; built by hand in tests.
struct TViewInputs {
  std::int32_t ModeIndex = kModeAngularDetail;  // rgMode item; -1 when none is selected
  PerLayer<std::int32_t> SpinValue{3, 10};      // ring-count spin edits (any 32-bit value)
  std::int32_t BoxWidth = 0;                    // paint box, pixels
  std::int32_t BoxHeight = 0;
};

// A loosely typed control value: nothing, a whole number, a real number or text.
using TLooseValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// The 32-bit integer a loose value spells, or 0 when it spells none: nothing gives 0; text must
// be a whole decimal number (optional sign, surrounding blanks allowed) inside 32 bits; a real
// number is rounded to the nearest integer, halves to the even neighbour; anything out of the
// 32-bit range, not finite or unreadable gives 0. Never throws.
std::int32_t VarToIntDef(const TLooseValue& value);

// Integer halves of the paint box.
TPoint PaintBoxCentre(std::int32_t width, std::int32_t height);
std::int32_t HalfSide(std::int32_t width, std::int32_t height);

// (StartAngle + EndAngle) / 2 of the element's main-layer Current sector.
double MidAngle(const TTreeElement& element);

// The point 150 pixels from the paint-box centre, opposite the mid-angle `mid`, truncated
// toward zero. A non-finite angle gives the paint-box centre.
TPoint ShiftedCentre(double mid, std::int32_t width, std::int32_t height);

// min(height, levels), but at least 1. Takes 64 bits so callers may pass a difference of two
// 32-bit values without overflow.
std::int32_t RingCount(std::int64_t height, std::int64_t levels);

// Whole-pixel ring width: (outer - inner) / count, truncating toward zero; negative when the
// span is inverted (a box too small for its mode). `count` is at least 1.
std::int32_t RingWidth(std::int32_t inner, std::int32_t outer, std::int32_t count);

// Level limits, radii, detail span and (with setCentres) the centre glide of both layers, from
// the controls and whether a detail view is open (DetailRoot or FocusTarget set). Lays nothing
// out. A mode index outside the three items leaves radii and span as they are while a detail
// view is open. A spin value of INT32_MAX gives a level limit of INT32_MAX (no wrap).
void ApplyViewMode(TViewState& view, const TViewInputs& inputs, bool setCentres);

// The first main layout of a new tree: one pixel per level, from which the view mode's
// relayout grows the rings, and the old tree's layout forgotten. It keeps no geometry, and the
// Heights it would write are the totals pass's, so it costs no walk: the levels a relayout
// keeps start from where it places them (see KeepMainLevels).
void FirstMainLayout(TViewState& view, TTreeElement& root);

// Restarts the main layer's transition: snapshot, one full layout of `root` at the current
// main radii and level limit, and the main transition started (Transition[0].Start).
// Root.Height of the previous layout decides the ring count. Main geometry is kept for the
// levels within the limit (and all it was kept for before).
void RelayoutMainLayer(TViewState& view, TTreeElement& root, bool anglesFirst,
                       const TParallelFor& parallel = {});

// Snapshots the detail layer and, when a DetailRoot is shown, lays its subtree out across the
// whole detail span around its current main-layer mid-angle and restarts the detail
// transition (radii first). Without a DetailRoot only the snapshot happens.
void RelayoutDetailLayer(TViewState& view, TTreeElement& root, const TParallelFor& parallel = {});

// The relayout after a change of mode or ring count: ApplyViewMode with centres, then both
// layers, main first (the detail fan follows the main rings' new angles).
void ViewModeRelayout(TViewState& view, TTreeElement& root, const TViewInputs& inputs,
                      const TParallelFor& parallel = {});

}  // namespace orrery
