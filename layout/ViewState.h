// The view state of the two chart layers (index 0 = main rings, 1 = detail rings), kept apart
// from any widget so layout, focus, hit testing and animation can run and be tested without a
// window. The window owns one TViewState beside the tree and hands it to those operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "layout/Rings.h"
#include "tree/TreeElement.h"

namespace orrery {

// Paint-box pixels.
struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

template <typename T>
using PerLayer = std::array<T, 2>;

struct TViewState {
  std::int32_t ColorMode = 0;  // 0 Random, 1 Filetype, 2 Age
  // Per layer: true when the running transition morphs the angles first, then the radii.
  PerLayer<bool> AnglesFirst{false, false};
  // Per layer: 0 = transition set up, k = frame k drawn, 21 = final frame drawn (idle).
  PerLayer<std::int32_t> FrameCount{0, 0};
  // Per layer: geometry of the current tree has been laid out for it. A layer that was never
  // laid out (before the first "Open", or the detail layer before the first focus) has
  // nothing to draw; its frames leave its bitmap clear.
  PerLayer<bool> LaidOut{false, false};
  PerLayer<TPoint> Centre{};                 // current centre of the layer's rings
  PerLayer<TPoint> CentreFrom{};             // start of the centre glide
  PerLayer<TPoint> CentreTo{};               // end of the centre glide
  PerLayer<std::int32_t> LayerInner{0, 0};   // pixels: where ring depth 0 begins
  PerLayer<std::int32_t> LayerOuter{0, 0};   // pixels: how far the rings may reach
  PerLayer<std::int32_t> LayerLevels{0, 0};  // nodes with Level below this are drawn and hit
  // Plain references into the current tree (never owning); cleared before the tree goes.
  TTreeElement* Hovered = nullptr;
  TTreeElement* DetailRoot = nullptr;
  TTreeElement* FocusTarget = nullptr;
  double DetailSpan = 0;  // radians over which the detail layer spreads DetailRoot's ring
  // The main layer's last layout of the current tree, and the levels that keep geometry.
  TMainRings MainRings;
};

// Starts a new transition of `layer` (kMainLayer or kDetailLayer) towards the geometry just
// laid out for it: nothing of it is drawn yet, and the next 21 timer ticks play it.
inline void StartTransition(TViewState& view, int layer, bool anglesFirst) {
  const auto L = static_cast<std::size_t>(layer);
  view.FrameCount[L] = 0;
  view.AnglesFirst[L] = anglesFirst;
  view.LaidOut[L] = true;
}

}  // namespace orrery
