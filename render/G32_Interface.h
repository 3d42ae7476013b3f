// Shape drawing on 32-bit bitmaps: ellipses, pies and ring segments, written as closed cubic
// Bezier paths in 16.16 fixed point, culled when wholly off the bitmap, flattened (Flatten.h)
// and handed to the rasteriser that the style selects.
//
// Units: centres and radii are 16.16 pixels (TFixed); angles are radians, counter-clockwise from
// 3 o'clock; screen y grows downward, so angle a at radii rx, ry is (cx + rx cos a, cy - ry sin a).
// An arc runs from StartAngle to EndAngle: counter-clockwise when EndAngle is larger.
//
// Degenerate input draws nothing and reports nothing: a sweep or radius sum too small for
// ArcThreshold, a path whose length is not 3k + 1, a shape wholly off the bitmap, non-finite
// angles, or a sweep wider than kMaxArcSweep. Coordinates that would leave the 32-bit 16.16
// range saturate at its edge.
//
// Threads: every piece of scratch the shapes use (the flattening buffer, the arc trigonometry
// cache, the path buffers, the fill's coverage rows) is per thread, so shapes may be built
// and drawn on several threads at once as long as no two of them write the same pixels (the
// frame renderer gives each thread its own rows). Not reentrant within one thread.
#pragma once

#include <cstdint>
#include <numbers>
#include <string>

#include "render/Bitmap32.h"
#include "render/Fixed.h"
#include "render/Rasterisers.h"

namespace orrery {

// Largest control-polygon length of an accepted flattened piece, whole pixels (8 << 16 in 16.16).
inline constexpr std::uint16_t FlattenTolerance = 8;
// An arc piece with abs(sweep) * (RadiusX + RadiusY) below this (radii in 16.16 units, so
// a tiny fraction of a pixel) adds nothing.
inline constexpr std::int32_t ArcThreshold = 100;
// Control-point offset of Ellipse as a fraction of the width and of the height.
inline constexpr long double EllipseFactor = 0.26521648984L;
// Sweep limits for splitting arcs into pieces of at most a quarter turn.
inline constexpr long double kArcSweepQuarter = std::numbers::pi_v<long double> / 2;
inline constexpr long double kArcSweepHalf = std::numbers::pi_v<long double>;
inline constexpr long double kArcSweepThreeQuarters = 3 * std::numbers::pi_v<long double> / 2;
// Control-point factor of an arc piece: k = kArcControlScale * (1 - cos(s/2)) / sin(s/2).
inline constexpr long double kArcControlScale = 4.0L / 3.0L;
// Sweeps wider than 512 full turns (radians) append nothing. Wider sweeps are not drawable
// in any useful way, and the number of pieces grows with the sweep, so this bounds the work.
inline constexpr double kMaxArcSweep = 1024 * std::numbers::pi;

// Style bits; only the four low bits of a style count.
inline constexpr std::int32_t StyleAntialias = 1;
inline constexpr std::int32_t StyleSubpixel = 2;  // with StyleAntialias only
inline constexpr std::int32_t StyleFill = 4;
inline constexpr std::int32_t StyleOutline = 8;  // with all three others: fill, then outline

// The five rasterisers the style dispatch chooses from. The default forwards to the Qt-backed
// free functions of Rasterisers.h; tests substitute one that records the calls.
class TRasteriser {
 public:
  virtual ~TRasteriser() = default;
  virtual void PolygonTS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                         TPolyFillMode fillMode) = 0;
  virtual void PolygonXS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                         TPolyFillMode fillMode) = 0;
  virtual void PolylineTS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                          bool closed) = 0;
  virtual void PolylineAS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                          bool closed) = 0;
  virtual void PolylineXS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                          bool closed) = 0;
};

// The process-wide Qt rasteriser; stateless, lives for the whole program.
TRasteriser& DefaultRasteriser();

// The bitmap's text font: kept for text drawn onto a layer; the shapes do not use it.
struct TBitmapFont {
  std::string Name;
  int Size = 0;  // points
  TColor32 Color = 0;
  bool Bold = false;
};

class TBitmap32Ex : public TBitmap32 {
 public:
  // Font: Tahoma, 24 points, black, bold. rasteriser is not owned and must outlive the bitmap.
  TBitmap32Ex() : TBitmap32Ex(DefaultRasteriser()) {}
  explicit TBitmap32Ex(TRasteriser& rasteriser);
  TBitmap32Ex(int width, int height) : TBitmap32Ex(width, height, DefaultRasteriser()) {}
  TBitmap32Ex(int width, int height, TRasteriser& rasteriser);

  // The ellipse inscribed in bounds.
  void Ellipse(const TFixedRect& bounds, TColor32 color, std::int32_t style);
  void Pie(const TFixedPoint& centre, TFixed radius, double startAngle, double endAngle,
           TColor32 color, std::int32_t style);
  // The sector between the elliptic arc and the centre; nothing when the arc is empty.
  void Pie(const TFixedPoint& centre, TFixed radiusX, TFixed radiusY, double startAngle,
           double endAngle, TColor32 color, std::int32_t style);
  void RingSegment(const TFixedPoint& centre, TFixed innerRadius, TFixed outerRadius,
                   double startAngle, double endAngle, TColor32 color, std::int32_t style);
  // The annular sector between the inner and outer arcs. The inner radii may exceed the outer
  // ones. When only one arc is non-empty (below ArcThreshold), it is drawn as the pie of that
  // arc, closed through the centre.
  void RingSegment(const TFixedPoint& centre, TFixed innerRadiusX, TFixed innerRadiusY,
                   TFixed outerRadiusX, TFixed outerRadiusY, double startAngle, double endAngle,
                   TColor32 color, std::int32_t style);

  // Validates (3k + 1 points), culls against the bitmap, flattens and draws a Bezier path.
  void DrawBezierPath(const TArrayOfFixedPoint& path, TColor32 color, std::int32_t style,
                      bool closed, TPolyFillMode fillMode);
  // Draws a polygon with the rasteriser the style's low four bits select.
  void DrawStyled(const TArrayOfFixedPoint& points, TColor32 color, std::int32_t style, bool closed,
                  TPolyFillMode fillMode);

  TBitmapFont Font;
  // Device pixels per chart pixel: above 1 when the bitmap backs a high-density screen. Shapes
  // are given in chart pixels and drawn scaled by it, flattening tolerance included, so their
  // polygons are those of ratio 1 magnified and only the anti-aliasing gets finer; the bitmap's
  // own size is in device pixels. Exactly 1 draws every shape unchanged. A ratio that is not
  // finite and positive counts as 1.
  double PixelRatio = 1.0;

  // The rasteriser the styles draw with (not owned).
  TRasteriser& Rasteriser() const { return *rasteriser_; }

 private:
  TRasteriser* rasteriser_;
};

void DrawPie(TBitmap32Ex& bitmap, const TFixedPoint& centre, TFixed radius, double startAngle,
             double endAngle, TColor32 color, std::int32_t style);
void DrawRingSegment(TBitmap32Ex& bitmap, const TFixedPoint& centre, TFixed innerRadius,
                     TFixed outerRadius, double startAngle, double endAngle, TColor32 color,
                     std::int32_t style);

// Appends the Bezier points of an elliptic arc to path: 3p + 1 points for p pieces into an
// empty path, else 3p (the path's last point serves as the arc's start). Pieces span at most
// a quarter turn; pieces failing ArcThreshold add nothing.
void AppendArc(const TFixedPoint& centre, TFixed radiusX, TFixed radiusY, double startAngle,
               double endAngle, TArrayOfFixedPoint& path);

// The closed paths the shapes draw, for callers that want the outline itself. Empty when the
// shape draws nothing (both arcs below ArcThreshold).
// 13 points: four segments from the left end of the horizontal axis over the top, the right
// side and the bottom back to the start.
TArrayOfFixedPoint EllipsePath(const TFixedRect& bounds);
// The arc, a straight segment to the centre; the polygon's closing edge returns to the start.
TArrayOfFixedPoint PiePath(const TFixedPoint& centre, TFixed radiusX, TFixed radiusY,
                           double startAngle, double endAngle);
// Inner arc forward, straight out, outer arc backward, straight back to the inner start.
TArrayOfFixedPoint RingSegmentPath(const TFixedPoint& centre, TFixed innerRadiusX,
                                   TFixed innerRadiusY, TFixed outerRadiusX, TFixed outerRadiusY,
                                   double startAngle, double endAngle);

// The same paths written into `path` (cleared first), reusing its memory.
void BuildPiePath(const TFixedPoint& centre, TFixed radiusX, TFixed radiusY, double startAngle,
                  double endAngle, TArrayOfFixedPoint& path);
void BuildRingSegmentPath(const TFixedPoint& centre, TFixed innerRadiusX, TFixed innerRadiusY,
                          TFixed outerRadiusX, TFixed outerRadiusY, double startAngle,
                          double endAngle, TArrayOfFixedPoint& path);

// The polygon DrawBezierPath hands to the rasteriser for `path` (chart pixels) on a
// width x height bitmap (device pixels): scaled by `pixelRatio` (device pixels per chart pixel;
// 1, or a value that is not finite and positive, leaves it alone), validated, culled, flattened
// with FlattenTolerance scaled alike. False when nothing is drawn.
bool BezierPolygon(const TArrayOfFixedPoint& path, int width, int height,
                   TArrayOfFixedPoint& polygon, double pixelRatio = 1.0);

// True only when the polygon BezierPolygon makes of BuildRingSegmentPath(centre, inner,
// inner, outer, outer, startAngle, endAngle) on a width x height bitmap at `pixelRatio`
// certainly holds no pixel centre, so that a fill without anti-aliasing lights nothing; false
// whenever that is not sure, including every sweep that is not small and positive. A pie is
// the case inner = 0. Costs one step per pixel row or column the segment spans (whichever
// is fewer), far less than building the polygon: a frame's grey runs are mostly slivers far
// thinner than a pixel that hold no centre at all.
bool RingSegmentMissesCentres(const TFixedPoint& centre, TFixed innerRadius, TFixed outerRadius,
                              double startAngle, double endAngle, int width, int height,
                              double pixelRatio = 1.0);

// k of one arc piece of the given sweep (radians, |sweep| <= pi/2); negative for a negative
// sweep.
double ArcControlFactor(double sweep);

// Which rasterisers a style draws with, and in what order.
void DispatchStyle(TRasteriser& rasteriser, TBitmap32& bitmap, const TArrayOfFixedPoint& points,
                   TColor32 color, std::int32_t style, bool closed, TPolyFillMode fillMode);

}  // namespace orrery
