// One frame of one chart layer: every segment within the layer's level limit is interpolated
// between its From and To sectors, stored as Current, and drawn as a pie or ring segment.
// Neighbouring segments of one folder no wider than a tenth of a degree are drawn together
// as one grey segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "chart/LayerPlan.h"
#include "layout/ViewState.h"
#include "render/Fixed.h"
#include "render/G32_Interface.h"
#include "tree/TreeElement.h"

namespace orrery {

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

// How a find shows on the rings: the colour every segment is drawn in, and which folders get a
// mark for matches below them that the walk does not reach. Without one every segment has its
// own Color and thin runs kRunColor. Read by the frame threads at once: const and thread-safe.
class TSegmentTint {
 public:
  virtual ~TSegmentTint() = default;
  virtual TColor32 ColorOf(const TTreeElement& node) const = 0;
  virtual TColor32 RunColor() const = 0;
  // Whether `folder`, whose children the walk does not draw, is marked.
  virtual bool Marked(const TTreeElement& folder) const = 0;
};

// The mark of a folder (TSegmentTint::Marked): a band along the outer edge of its segment,
// this share of the ring's width but at least kMarkPixels.
inline constexpr double kMarkShare = 0.3;
inline constexpr double kMarkPixels = 2;
inline constexpr TColor32 kMarkColor = 0xFFFFFFFF;

// A radius in pixels as 16.16: rounded to single precision first, then times 65536 to the
// nearest integer (halves to even); saturating, NaN gives 0. 100.3 -> 6573261.
TFixed RadiusToFixed(double pixels);

// The sector of a frame with fraction t (0 < t < 1; t <= 0.5 is the first half) between
// `from` and `to`: radii move in the first half and angles in the second, or the reverse
// when anglesFirst. Inline: a big frame's walk calls it for each of its nodes.
inline Sector InterpolateSector(const Sector& from, const Sector& to, double t, bool anglesFirst) {
  const bool firstHalf = t <= 0.5;
  const double u = firstHalf ? 2 * t : 2 * t - 1;
  // Which pair moves in this half; the other stands at From (first half) or To (second).
  const bool radiiMove = firstHalf != anglesFirst;
  Sector s = firstHalf ? from : to;
  if (radiiMove) {
    s.InnerRadius = (to.InnerRadius - from.InnerRadius) * u + from.InnerRadius;
    s.OuterRadius = (to.OuterRadius - from.OuterRadius) * u + from.OuterRadius;
  } else {
    s.StartAngle = (to.StartAngle - from.StartAngle) * u + from.StartAngle;
    s.EndAngle = (to.EndAngle - from.EndAngle) * u + from.EndAngle;
  }
  return s;
}

// Draws the children of `element` (never the element itself) and everything below them whose
// depth stays below `levelLimit`; `depth` is the depth of the children (1 with the root).
// For t < 1 each visited node's Current in `layer` becomes its frame sector; t >= 1 draws
// Current as it stands (style 7 only for t exactly 1). Subtrees are drawn before the segment
// at their top. Iterative: any depth is safe. A tint, when given, colours the segments and
// adds the marks right after their folders' segments. With `remainders` (rings laid out by
// disk usage), a folder whose children end short of its own end shows the rest on their ring
// as a grey remainder: its own blocks.
void DrawLayer(TTreeElement& element, TPoint centre, std::int32_t depth, std::int32_t layer,
               double t, bool anglesFirst, std::int32_t levelLimit, TSegmentPainter& painter,
               const TSegmentTint* tint = nullptr, bool remainders = false);

// Draws as the planned DrawLayer would, with these centre, t and anglesFirst. A plan that is
// not Current() draws nothing and gives false: its records may be gone.
//  - Whole plan (subtree npos): every entry; where one of Subtrees starts, `onSubtree(k)` is
//    called instead of drawing it, so that the caller can have it drawn elsewhere, and the
//    walk goes on with the folder's own segment.
//  - One subtree k: its entries alone, as DrawLayer(folder, centre, its depth, ...) draws them.
inline constexpr std::size_t kWholePlan = static_cast<std::size_t>(-1);
bool DrawPlannedLayer(const TLayerPlan& plan, std::size_t subtree, TPoint centre,
                      std::int32_t layer, double t, bool anglesFirst, TSegmentPainter& painter,
                      const std::function<void(std::size_t)>& onSubtree = {},
                      const TSegmentTint* tint = nullptr, bool remainders = false);

}  // namespace orrery
