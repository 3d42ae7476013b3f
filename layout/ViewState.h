// The view state of the two chart layers (index 0 = main rings, 1 = detail rings), kept apart
// from any widget so layout, focus, hit testing and animation can run and be tested without a
// window. The chart (TChart) owns one beside the tree it shows and hands it to those
// operations; its plain references into the tree stay right through the chart's operations.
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

// One layer's transition: how many of its frames the timer ticks have drawn. Frames 1..20
// interpolate between each node's From and To, frame 21 is the final one; after it the layer
// rests, and its nodes' Current holds what the last frame drew.
class TTransition {
 public:
  static constexpr std::int32_t kFrames = 21;

  // Towards the geometry just laid out: nothing drawn yet, the next 21 ticks play it.
  void Start(bool anglesFirst) {
    drawn_ = 0;
    anglesFirst_ = anglesFirst;
    short_ = false;
  }
  // A short transition: the same morph in the last kShortFrames ticks (frames 17 to 21, the
  // last final), for a tree that grows on screen and moves to each new layout so, several
  // times a second.
  static constexpr std::int32_t kShortFrames = 5;
  void StartShort(bool anglesFirst) {
    drawn_ = kFrames - kShortFrames;
    anglesFirst_ = anglesFirst;
    short_ = true;
  }
  bool Short() const { return short_; }
  // A layer at rest draws its final frame once more at the next tick (new colours, a bitmap
  // cleared by a resize); a running transition plays on to its end.
  void RedrawFinalOnce() {
    if (drawn_ >= kFrames) drawn_ = kFrames - 1;
  }
  // The final frame at the next tick, wherever the transition stands.
  void FinishAtNextTick() { drawn_ = kFrames - 1; }
  // Ends where it stands: nothing more is drawn until the next Start.
  void Stop() { drawn_ = kFrames; }

  bool Idle() const { return drawn_ >= kFrames; }
  // 0 when set up, k once frame k is drawn, 21 at rest.
  std::int32_t FramesDrawn() const { return drawn_; }
  // The running transition morphs the angles first, then the radii.
  bool AnglesFirst() const { return anglesFirst_; }
  // The tick's step, while not Idle(): the number of the frame to draw now (1..21), counted
  // as drawn from here on (a frame that fails is not drawn again).
  std::int32_t NextFrame() { return ++drawn_; }

 private:
  std::int32_t drawn_ = 0;
  bool anglesFirst_ = false;
  bool short_ = false;
};

struct TViewState {
  std::int32_t ColorMode = 0;  // 0 Random, 1 Filetype, 2 Age, 3 Change
  // What the rings share their angles by: apparent size or disk usage (see LayoutSize).
  TSizeKind Sizes = TSizeKind::Apparent;
  PerLayer<TTransition> Transition{};
  // Per layer: the current tree has geometry laid out for it, so its frames draw. A layer
  // never laid out (before the first "Open", or the detail layer before the first focus) has
  // nothing to draw; its frames leave its bitmap clear. (TMainRings::Valid says instead
  // whether the main layer's last layout can be made again for a node that keeps none.)
  PerLayer<bool> Drawable{false, false};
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

  // Every layer's frames drawn (TTransition::FramesDrawn), for figures and tests.
  PerLayer<std::int32_t> FrameCount() const {
    return {Transition[0].FramesDrawn(), Transition[1].FramesDrawn()};
  }
  PerLayer<bool> AnglesFirst() const {
    return {Transition[0].AnglesFirst(), Transition[1].AnglesFirst()};
  }
  void StopTransitions() {
    for (TTransition& t : Transition) t.Stop();
  }
  void RedrawFinalFramesOnce() {
    for (TTransition& t : Transition) t.RedrawFinalOnce();
  }
  void FinishTransitionsAtNextTick() {
    for (TTransition& t : Transition) t.FinishAtNextTick();
  }
};

// Starts a new transition of `layer` (kMainLayer or kDetailLayer) towards the geometry just
// laid out for it: nothing of it is drawn yet, and the next 21 timer ticks play it.
inline void StartTransition(TViewState& view, int layer, bool anglesFirst) {
  const auto L = static_cast<std::size_t>(layer);
  view.Transition[L].Start(anglesFirst);
  view.Drawable[L] = true;
}

}  // namespace orrery
