// One frame of one chart layer: every segment within the layer's level limit is interpolated
// between its From and To sectors, stored as Current, and drawn as a pie or ring segment.
// Neighbouring segments of one folder no wider than a tenth of a degree are drawn together
// as one grey segment.
#pragma once

#include <cstdint>

#include "layout/ViewState.h"
#include "render/Fixed.h"
#include "render/G32_Interface.h"
#include "tree/TreeElement.h"

namespace orrery {

inline constexpr double kThinSpan = 0.0017453292519943296;   // pi/1800 radians, 0.1 degree
inline constexpr TColor32 kRunColor = 0xFF7F7F7F;            // opaque mid grey
inline constexpr std::int32_t kTransitionStyle = StyleFill;  // fast fill, no anti-aliasing
inline constexpr std::int32_t kFinalStyle = StyleFill | StyleSubpixel | StyleAntialias;

// Where a frame's shapes go: the chart paints a bitmap; tests record the calls.
// Centre and radii in 16.16, angles in radians.
class TSegmentPainter {
 public:
  virtual ~TSegmentPainter() = default;
  virtual void Pie(TFixedPoint centre, TFixed radius, double startAngle, double endAngle,
                   TColor32 color, std::int32_t style) = 0;
  virtual void RingSegment(TFixedPoint centre, TFixed innerRadius, TFixed outerRadius,
                           double startAngle, double endAngle, TColor32 color,
                           std::int32_t style) = 0;
  // Asked before the walk descends into a folder's subtree (depth: that of its children).
  // True takes the subtree away from this walk: the painter has it drawn elsewhere, as
  // DrawLayer(folder, centre, depth, ...) would draw it, and puts those shapes where the walk
  // would have drawn them, before the folder's own segment. The default walks it here.
  virtual bool TakeSubtree(TTreeElement& /*folder*/, std::int32_t /*depth*/) { return false; }
};

// Paints into a shape bitmap (not owned; must outlive the painter).
class TBitmapSegmentPainter final : public TSegmentPainter {
 public:
  explicit TBitmapSegmentPainter(TBitmap32Ex& bitmap) : bitmap_(bitmap) {}
  void Pie(TFixedPoint centre, TFixed radius, double startAngle, double endAngle, TColor32 color,
           std::int32_t style) override;
  void RingSegment(TFixedPoint centre, TFixed innerRadius, TFixed outerRadius, double startAngle,
                   double endAngle, TColor32 color, std::int32_t style) override;

 private:
  TBitmap32Ex& bitmap_;
};

// A radius in pixels as 16.16: rounded to single precision first, then times 65536 to the
// nearest integer (halves to even); saturating, NaN gives 0. 100.3 -> 6573261.
TFixed RadiusToFixed(double pixels);

// The sector of a frame with fraction t (0 < t < 1; t <= 0.5 is the first half) between
// `from` and `to`: radii move in the first half and angles in the second, or the reverse
// when anglesFirst.
Sector InterpolateSector(const Sector& from, const Sector& to, double t, bool anglesFirst);

// Draws the children of `element` (never the element itself) and everything below them whose
// depth stays below `levelLimit`; `depth` is the depth of the children (1 with the root).
// For t < 1 each visited node's Current in `layer` becomes its frame sector; t >= 1 draws
// Current as it stands (style 7 only for t exactly 1). Subtrees are drawn before the segment
// at their top. Iterative: any depth is safe.
void DrawLayer(TTreeElement& element, TPoint centre, std::int32_t depth, std::int32_t layer,
               double t, bool anglesFirst, std::int32_t levelLimit, TSegmentPainter& painter);

}  // namespace orrery
