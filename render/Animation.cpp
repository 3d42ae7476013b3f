/*
 * Advances the two drawing layers by one animation frame per call and rebuilds the back buffer
 * from them. AnimationTick places each layer's centre with GlideCentre, using the frame count from
 * before the step, then draws the layer at the next fraction of its transition. Progress lives in
 * the view state's per-layer counters. A false result means both layers had finished and the
 * surfaces were left alone.
 */
#include "render/Animation.h"

#include <cmath>
#include <limits>

#include "render/LayerRenderer.h"

namespace orrery {

namespace {

std::int32_t Clamp32(std::int64_t v) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

std::int32_t GlideAxis(std::int32_t from, std::int32_t to, std::int32_t n) {
  // C++ division truncates toward zero, as the glide wants; 64 bits keep the product exact.
  return Clamp32(from + (static_cast<std::int64_t>(to) - from) * n / kGlideSteps);
}

// Truncation toward zero of a pixel offset; NaN and huge values are pinned, not undefined.
std::int32_t TruncOffset(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 1e9) return 1'000'000'000;
  if (v <= -1e9) return -1'000'000'000;
  return static_cast<std::int32_t>(v);
}

}  // namespace

// 20 / 20.001 is about 0.99995, so counts up to 20 stay just under 1; AnimationTick passes an
// exact 1.0 itself for the last frame.
double FrameFraction(std::int32_t k) {
  return static_cast<double>(static_cast<long double>(k) / 20.001L);
}

void GlideCentre(TPoint& centre, TPoint& from, TPoint to, std::int32_t n) {
  if (n >= 0 && n < kGlideSteps) {
    centre = {GlideAxis(from.X, to.X, n), GlideAxis(from.Y, to.Y, n)};
  } else if (n == kGlideSteps) {
    centre = to;
    // Moving the start to the target makes later counts, which take the branch below, hold the
    // centre there instead of jumping back.
    from = to;
  } else {
    centre = from;
  }
}

TPoint MarkerPoint(const Sector& s, TPoint c) {
  const double a = s.StartAngle + (s.EndAngle - s.StartAngle) / 2;
  const double r = s.InnerRadius + (s.OuterRadius - s.InnerRadius) / 2;
  // Truncating before the centre is added pulls offsets inward on both sides: 120.5 becomes 120
  // and -120.5 becomes -120. Y is subtracted because screen rows grow downward.
  return {Clamp32(std::int64_t{c.X} + TruncOffset(std::cos(a) * r)),
          Clamp32(std::int64_t{c.Y} - TruncOffset(std::sin(a) * r))};
}

bool AnimationTick(TViewState& view, TTreeElement& root, TChartSurfaces surfaces) {
  bool changed = false;
  TBitmap32Ex* bitmaps[2] = {&surfaces.Main, &surfaces.Detail};
  for (std::int32_t layer = 0; layer < 2; ++layer) {
    const auto L = static_cast<std::size_t>(layer);
    const std::int32_t n = view.FrameCount[L];
    GlideCentre(view.Centre[L], view.CentreFrom[L], view.CentreTo[L], n);
    if (n >= kTransitionFrames) continue;
    const std::int32_t frame = n + 1;
    view.FrameCount[L] = frame;
    TBitmap32Ex& bitmap = *bitmaps[L];
    // A centre at the very left edge (before the first "Open") draws over what is there.
    if (view.Centre[L].X > 1) bitmap.Clear(kClearColor);
    TBitmapSegmentPainter painter(bitmap);
    if (frame < kTransitionFrames) {
      DrawLayer(root, view.Centre[L], 1, layer, FrameFraction(frame), view.AnglesFirst[L],
                view.LayerLevels[L], painter);
    } else {
      DrawLayer(root, view.Centre[L], 1, layer, 1.0, false, view.LayerLevels[L], painter);
    }
    changed = true;
  }
  if (!changed) return false;

  // This replaces the whole previous frame, so it has to precede the detail overlay.
  surfaces.BackBuffer.Assign(surfaces.Main);
  if (view.DetailRoot != nullptr) {
    TBitmap32Ex& detail = surfaces.Detail;
    detail.DrawMode = TDrawMode::dmTransparent;
    const TPoint m = MarkerPoint(view.DetailRoot->Geometry(kMainLayer).Current, view.Centre[0]);
    if (view.DetailRoot->Level < view.LayerLevels[0]) {
      detail.DrawMode = TDrawMode::dmBlend;
      // The marker goes into the detail bitmap itself and reaches the back buffer through the
      // DrawTo below.
      detail.Ellipse({FixedFromInt(std::int64_t{m.X} - 3), FixedFromInt(std::int64_t{m.Y} - 3),
                      FixedFromInt(std::int64_t{m.X} + 3), FixedFromInt(std::int64_t{m.Y} + 3)},
                     kMarkerColor, kMarkerStyle);
    }
    detail.DrawTo(surfaces.BackBuffer);
  }
  return true;
}

}  // namespace orrery
