// Flattening of cubic Bezier paths into polygons, in 16.16 integer arithmetic, with culling of
// whatever lies wholly off a clip rectangle. Plain C++, no Qt.
//
// The result lives in one buffer per thread (FlattenBuffer, FlattenCount): it is overwritten
// by every flattening on that thread, so read it before the next one. Threads never share it;
// a thread's buffer lives as long as the thread. Not reentrant within one thread.
#pragma once

#include <cstddef>

#include "render/Fixed.h"

namespace orrery {

// Where a point lies relative to a clip rectangle. Tested in this order (a point right of and
// below the rectangle is Right); the rectangle's edges count as Inside.
enum class TPointZone { Right, Below, Left, Above, Inside };

// After FlattenBezier: FlattenBuffer[0] is the path's start, then one (control, control, end)
// triple per accepted piece, so FlattenCount = 1 + 3 * pieces and entries 0, 3, 6, ... are the
// polygon's vertices. The buffer holds kFlattenInitialSize points at start-up and only grows,
// kFlattenGrowStep points at a time, up to kFlattenMaxSize.
inline constexpr std::size_t kFlattenInitialSize = 512;
inline constexpr std::size_t kFlattenGrowStep = 512;
// A hard ceiling (16 MiB of points): beyond it the buffer behaves as if growth had failed.
// The chart's shapes need a few hundred points; only absurd paths or tolerances reach it.
inline constexpr std::size_t kFlattenMaxSize = std::size_t{1} << 21;
// Deepest subdivision. With the shapes' 8-pixel tolerance any 32-bit segment is flat within
// about 17 halvings, so this never cuts a real shape short; it stops tiny or negative
// tolerances, and segments that halving maps onto themselves, from recursing without end.
inline constexpr int kFlattenMaxDepth = 32;

extern thread_local TArrayOfFixedPoint FlattenBuffer;
extern thread_local int FlattenCount;

// Back to the start-up state (512 points, count 0), releasing a buffer grown by a huge path.
// The calling thread's buffer only.
void ResetFlattenBuffer();

TPointZone PointZone(const TFixedPoint& p, const TFixedRect& clip);

// True when every point, control points included, lies in the outside zone of the first one.
// An empty path is outside.
bool PathOutside(const TArrayOfFixedPoint& path, const TFixedRect& clip);

// True when P0 is outside and P1..P3 share its zone, so the segment's convex hull misses clip.
bool SegmentOutside(const TFixedPoint& p0, const TFixedPoint& p1, const TFixedPoint& p2,
                    const TFixedPoint& p3, const TFixedRect& clip);

// L1 length of the control polygon in 16.16. Summed in 64 bits and saturated at the TFixed
// maximum, so coordinates far beyond the chart give a huge length instead of a wrapped one.
TFixed ControlPolygonLength(const TFixedPoint& p0, const TFixedPoint& p1, const TFixedPoint& p2,
                            const TFixedPoint& p3);

// (a + b) div 2, truncating toward zero; the sum is formed in 64 bits so it cannot overflow.
constexpr TFixed HalfSum(TFixed a, TFixed b) {
  return static_cast<TFixed>((static_cast<std::int64_t>(a) + b) / 2);
}

// Flattens one segment into the buffer (which must already hold its start point). A straight
// segment (P0 = P1, P2 = P3) or, with cull, one wholly off clip gives a single chord.
void FlattenSegment(const TFixedPoint& p0, const TFixedPoint& p1, const TFixedPoint& p2,
                    const TFixedPoint& p3, bool cull, TFixed tolerance, const TFixedRect& clip);

// Flattens a path of 3k + 1 points (trailing points that do not make a whole segment are
// ignored). tolerance: largest control-polygon length of an accepted piece, 16.16. A clip whose
// four fields are all 0 switches segment culling off.
void FlattenBezier(const TArrayOfFixedPoint& path, TFixed tolerance, const TFixedRect& clip);

}  // namespace orrery
