#include "chart/Animation.h"

#include <array>
#include <cmath>

#include "chart/LayerRenderer.h"
#include "layout/Clamp.h"

namespace orrery {

namespace {

std::int32_t GlideAxis(std::int32_t from, std::int32_t to, std::int32_t n) {
  // C++ division truncates toward zero, as the glide wants; 64 bits keep the product exact.
  return Clamp32(from + (static_cast<std::int64_t>(to) - from) * n / kGlideSteps);
}

}  // namespace

// A little over the number of interpolated frames, so that frame 10 still ends the first
// half of the morph (t <= 0.5) and frame 20 stops short of 1.0, which only the final frame,
// with its final style, reaches.
constexpr long double kFractionDivisor = kInterpolatedFrames + 0.001L;
static_assert(kFractionDivisor == 20.001L);

double FrameFraction(std::int32_t k) {
  return static_cast<double>(static_cast<long double>(k) / kFractionDivisor);
}

namespace {

// Frames of a short transition before its final one.
constexpr std::int32_t kShortInterpolated = TTransition::kShortFrames - 1;
constexpr std::int32_t kShortStart = kTransitionFrames - TTransition::kShortFrames;

// The frame fraction of frame k of `transition` (not its final frame): a short transition
// spreads the morph over its own few frames as a long one does over 20.
double TransitionFraction(const TTransition& transition, std::int32_t k) {
  if (!transition.Short()) return FrameFraction(k);
  return static_cast<double>(static_cast<long double>(k - kShortStart) /
                             (kShortInterpolated + 0.001L));
}

// The glide step for a layer that has drawn n frames of `transition`: a short transition
// arrives at its final frame.
std::int32_t GlideStep(const TTransition& transition, std::int32_t n) {
  if (!transition.Short()) return n;
  const std::int32_t local = n - kShortStart;
  if (local < 0 || local > kShortInterpolated) return kGlideSteps + 1;  // at rest
  return local * kGlideSteps / kShortInterpolated;
}

}  // namespace

void GlideCentre(TPoint& centre, TPoint& from, TPoint to, std::int32_t n) {
  if (n >= 0 && n < kGlideSteps) {
    centre = {GlideAxis(from.X, to.X, n), GlideAxis(from.Y, to.Y, n)};
  } else if (n == kGlideSteps) {
    centre = to;
    from = to;
  } else {
    centre = from;
  }
}

TPoint MarkerPoint(const Sector& s, TPoint c) {
  const double a = s.StartAngle + (s.EndAngle - s.StartAngle) / 2;
  const double r = s.InnerRadius + (s.OuterRadius - s.InnerRadius) / 2;
  return {Clamp32(std::int64_t{c.X} + TruncToInt32(std::cos(a) * r)),
          Clamp32(std::int64_t{c.Y} - TruncToInt32(std::sin(a) * r))};
}

bool AnimationTick(TViewState& view, TTreeElement& root, TChartSurfaces surfaces,
                   TFrameRenderer* renderer, const TSegmentTint* tint,
                   std::span<const TGhost> ghosts) {
  bool changed = false;
  TBitmap32Ex* bitmaps[2] = {&surfaces.Main, &surfaces.Detail};
  // The frames of this tick, drawn together by the renderer's threads once both are known.
  std::array<TFrameRenderer::TLayerFrame, 2> frames;
  std::size_t frameCount = 0;
  bool mainGhosts = false;
  double mainT = 0;
  bool mainAnglesFirst = false;
  for (std::int32_t layer = 0; layer < 2; ++layer) {
    const auto L = static_cast<std::size_t>(layer);
    TTransition& transition = view.Transition[L];
    GlideCentre(view.Centre[L], view.CentreFrom[L], view.CentreTo[L],
                GlideStep(transition, transition.FramesDrawn()));
    if (transition.Idle()) continue;
    const std::int32_t frame = transition.NextFrame();
    TBitmap32Ex& bitmap = *bitmaps[L];
    changed = true;
    if (!view.Drawable[L]) {
      bitmap.Clear(kClearColor);
      continue;
    }
    const bool finalFrame = frame == kTransitionFrames;
    // A folder's own blocks, where the rings share by disk usage.
    const bool remainders = view.Sizes == TSizeKind::Disk;
    const double t = finalFrame ? 1.0 : TransitionFraction(transition, frame);
    const bool anglesFirst = finalFrame ? false : transition.AnglesFirst();
    if (layer == kMainLayer) {
      mainGhosts = !finalFrame && !ghosts.empty();
      mainT = t;
      mainAnglesFirst = anglesFirst;
    }
    if (renderer != nullptr) {
      frames[frameCount++] = {&bitmap, &root,       view.Centre[L], 1,
                              layer,   t,           anglesFirst,    view.LayerLevels[L],
                              true,    kClearColor, tint,           remainders};
    } else {
      bitmap.Clear(kClearColor);
      TBitmapSegmentPainter painter(bitmap);
      DrawLayer(root, view.Centre[L], 1, layer, t, anglesFirst, view.LayerLevels[L], painter, tint,
                remainders);
    }
  }
  if (frameCount > 0) renderer->DrawLayers({frames.data(), frameCount});
  if (mainGhosts) {
    TBitmapSegmentPainter painter(surfaces.Main);
    const TFixedPoint centre{FixedFromInt(view.Centre[0].X), FixedFromInt(view.Centre[0].Y)};
    for (const TGhost& g : ghosts) {
      if (g.Level >= view.LayerLevels[0]) continue;
      const Sector s = InterpolateSector(g.From, g.To, mainT, mainAnglesFirst);
      if (!(s.EndAngle > s.StartAngle)) continue;
      painter.RingSegment(centre, RadiusToFixed(s.InnerRadius), RadiusToFixed(s.OuterRadius),
                          s.StartAngle, s.EndAngle, g.Color, kTransitionStyle);
    }
  }
  if (!changed) return false;

  TBitmap32Ex* shownDetail = nullptr;
  if (view.DetailRoot != nullptr) {
    TBitmap32Ex& detail = surfaces.Detail;
    detail.DrawMode = TDrawMode::dmTransparent;
    const TPoint m = MarkerPoint(view.DetailRoot->Geometry(kMainLayer).Current, view.Centre[0]);
    if (view.DetailRoot->Level() < view.LayerLevels[0]) {
      detail.DrawMode = TDrawMode::dmBlend;
      constexpr std::int64_t kHalf = kMarkerHalfSize;
      detail.Ellipse({FixedFromInt(m.X - kHalf), FixedFromInt(m.Y - kHalf),
                      FixedFromInt(m.X + kHalf), FixedFromInt(m.Y + kHalf)},
                     kMarkerColor, kMarkerStyle);
    }
    shownDetail = &detail;
  }
  // The marker lies on the detail bitmap only, so it can go there before the back buffer is
  // built: the main layer, then the detail layer over it.
  if (renderer != nullptr) {
    renderer->Composite(surfaces.BackBuffer, surfaces.Main, shownDetail);
  } else {
    surfaces.BackBuffer.Assign(surfaces.Main);
    if (shownDetail != nullptr) shownDetail->DrawTo(surfaces.BackBuffer);
  }
  return true;
}

}  // namespace orrery
