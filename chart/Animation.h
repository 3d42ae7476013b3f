// The animation driver: one 50 ms timer tick plays the next frame of every layer still in
// transition, glides the layers' centres, and composites the chart for the screen.
#pragma once

#include <cstdint>
#include <span>

#include "chart/FrameRenderer.h"
#include "layout/ViewState.h"
#include "render/G32_Interface.h"
#include "tree/TreeElement.h"

namespace orrery {

class TSegmentTint;

inline constexpr std::int32_t kTransitionFrames = TTransition::kFrames;
inline constexpr std::int32_t kInterpolatedFrames = kTransitionFrames - 1;
inline constexpr std::int32_t kGlideSteps = 15;  // the centre arrives at frame 16
inline constexpr TColor32 kClearColor = 0x00000000;
inline constexpr TColor32 kMarkerColor = 0xFFFF0000;
inline constexpr std::int32_t kMarkerStyle = StyleAntialias | StyleSubpixel;  // outline
inline constexpr std::int32_t kMarkerHalfSize = 3;  // pixels: a circle of diameter 6

// Frame fraction of frame k = 1..20: k / 20.001, taken in extended precision.
double FrameFraction(std::int32_t k);

// One glide step for a layer that has drawn n frames of its transition: 0 <= n < 15 moves `centre`
// n fifteenths of the way (integer, truncating toward zero); n = 15 arrives and makes `from` the
// target; any other n rests at `from`. Far-off points saturate rather than overflow.
void GlideCentre(TPoint& centre, TPoint& from, TPoint to, std::int32_t n);

// Where the focus marker goes: the middle of `mainSector` (angles and radii halfway) about
// the main layer's centre, pixels with y down, each offset truncated toward zero.
TPoint MarkerPoint(const Sector& mainSector, TPoint mainCentre);

// The chart's pixels: the two layer bitmaps and the back buffer the paint box shows.
// Not owned; they outlive the tick.
struct TChartSurfaces {
  TBitmap32Ex& Main;
  TBitmap32Ex& Detail;
  TBitmap32& BackBuffer;
};

// A segment no longer in the tree, drawn on the main layer while it shrinks away: over the
// transition it moves from From (where it was drawn) to To (no sweep, where its neighbours
// meet), with the frames' fractions; the final frame has none. Only those whose Level lies
// below the main layer's level limit are drawn.
struct TGhost {
  Sector From;
  Sector To;
  TColor32 Color = 0;
  std::int32_t Level = 0;
};

// One tick. Returns true when some layer drew, in which case the back buffer now holds the
// main layer, with the detail layer and the focus marker over it while there is a DetailRoot;
// the caller then repaints. An idle tick only settles the centres and touches no pixel.
// An exception from drawing leaves the frame counted as drawn, so the next tick goes on.
// With a renderer the layers are drawn by its threads (the same pixels and Current); without
// one, by the plain walk on the calling thread.
// A tint, when given, colours both layers (see TSegmentTint).
// Ghosts, when given, are drawn over the main layer's frames 1 to 20.
bool AnimationTick(TViewState& view, TTreeElement& root, TChartSurfaces surfaces,
                   TFrameRenderer* renderer = nullptr, const TSegmentTint* tint = nullptr,
                   std::span<const TGhost> ghosts = {});

}  // namespace orrery
