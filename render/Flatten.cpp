#include "render/Flatten.h"

#include <new>

namespace orrery {

thread_local TArrayOfFixedPoint FlattenBuffer(kFlattenInitialSize);
thread_local int FlattenCount = 0;

namespace {

std::int64_t AbsDiff(TFixed a, TFixed b) {
  const std::int64_t d = static_cast<std::int64_t>(a) - b;
  return d < 0 ? -d : d;
}

// The flatness measure, inlined into the subdivision's hot loop; 64-bit sum, saturated.
inline TFixed PolygonLength(TFixedPoint p0, TFixedPoint p1, TFixedPoint p2, TFixedPoint p3) {
  const std::int64_t sum = AbsDiff(p0.X, p1.X) + AbsDiff(p0.Y, p1.Y) + AbsDiff(p1.X, p2.X) +
                           AbsDiff(p1.Y, p2.Y) + AbsDiff(p2.X, p3.X) + AbsDiff(p2.Y, p3.Y);
  return SaturateFixed(sum);
}

// The flattening of one path on one thread: the thread's buffer and count, looked up once
// (thread_local access is not free in the subdivision's hot loop).
class TFlattener {
 public:
  TFlattener(bool cull, TFixed tolerance, const TFixedRect& clip)
      : buffer_(FlattenBuffer),
        count_(FlattenCount),
        cull_(cull),
        tolerance_(tolerance),
        clip_(clip) {}

  bool HasRoomFor(std::size_t points) const {
    return static_cast<std::size_t>(count_) + points <= buffer_.size();
  }

  void AppendPoint(TFixedPoint p) { buffer_[static_cast<std::size_t>(count_++)] = p; }

  void Subdivide(TFixedPoint p0, TFixedPoint p1, TFixedPoint p2, TFixedPoint p3, int depth) {
    if (p0 == p1 && p2 == p3) {
      AppendPiece(p1, p2, p3);
      return;
    }
    if (cull_ && SegmentOutside(p0, p1, p2, p3, clip_)) {
      AppendPiece(p1, p2, p3);
      return;
    }
    if (depth >= kFlattenMaxDepth) {
      AppendPiece(p1, p2, p3);
      return;
    }
    // Grow while at least half the buffer is still free, so the pieces appended below this
    // level rarely need the per-append growth.
    const auto limit = static_cast<std::int64_t>(buffer_.size() / 2) - 4;
    if (count_ >= limit && !Grow()) {
      AppendPiece(p1, p2, p3);
      return;
    }
    const TFixedPoint q1{HalfSum(p0.X, p1.X), HalfSum(p0.Y, p1.Y)};
    const TFixedPoint m{HalfSum(p1.X, p2.X), HalfSum(p1.Y, p2.Y)};
    const TFixedPoint r2{HalfSum(p2.X, p3.X), HalfSum(p2.Y, p3.Y)};
    const TFixedPoint q2{HalfSum(q1.X, m.X), HalfSum(q1.Y, m.Y)};
    const TFixedPoint r1{HalfSum(m.X, r2.X), HalfSum(m.Y, r2.Y)};
    const TFixedPoint s{HalfSum(q2.X, r1.X), HalfSum(q2.Y, r1.Y)};

    if (PolygonLength(p0, q1, q2, s) > tolerance_)
      Subdivide(p0, q1, q2, s, depth + 1);
    else
      AppendPiece(q1, q2, s);
    if (PolygonLength(s, r1, r2, p3) > tolerance_)
      Subdivide(s, r1, r2, p3, depth + 1);
    else
      AppendPiece(r1, r2, p3);
  }

 private:
  // A failed growth is not an error: the caller then takes the segment as one chord.
  bool Grow() {
    if (buffer_.size() + kFlattenGrowStep > kFlattenMaxSize) return false;
    try {
      buffer_.resize(buffer_.size() + kFlattenGrowStep);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Every append goes through here, so no path can write past the buffer. Pieces are all or
  // nothing, keeping the count at 1 + 3 * pieces; a piece is dropped only at kFlattenMaxSize.
  void AppendPiece(TFixedPoint p1, TFixedPoint p2, TFixedPoint p3) {
    if (!HasRoomFor(3) && !Grow()) return;
    AppendPoint(p1);
    AppendPoint(p2);
    AppendPoint(p3);
  }

  TArrayOfFixedPoint& buffer_;
  int& count_;
  const bool cull_;
  const TFixed tolerance_;
  const TFixedRect clip_;
};

}  // namespace

void ResetFlattenBuffer() {
  TArrayOfFixedPoint fresh(kFlattenInitialSize);
  FlattenBuffer.swap(fresh);
  FlattenCount = 0;
}

TPointZone PointZone(const TFixedPoint& p, const TFixedRect& clip) {
  if (p.X > clip.Right) return TPointZone::Right;
  if (p.Y > clip.Bottom) return TPointZone::Below;
  if (p.X < clip.Left) return TPointZone::Left;
  if (p.Y < clip.Top) return TPointZone::Above;
  return TPointZone::Inside;
}

bool PathOutside(const TArrayOfFixedPoint& path, const TFixedRect& clip) {
  if (path.empty()) return true;
  const TPointZone zone = PointZone(path.front(), clip);
  if (zone == TPointZone::Inside) return false;
  for (const TFixedPoint& p : path)
    if (PointZone(p, clip) != zone) return false;
  return true;
}

bool SegmentOutside(const TFixedPoint& p0, const TFixedPoint& p1, const TFixedPoint& p2,
                    const TFixedPoint& p3, const TFixedRect& clip) {
  const TPointZone zone = PointZone(p0, clip);
  if (zone == TPointZone::Inside) return false;
  return PointZone(p1, clip) == zone && PointZone(p2, clip) == zone && PointZone(p3, clip) == zone;
}

TFixed ControlPolygonLength(const TFixedPoint& p0, const TFixedPoint& p1, const TFixedPoint& p2,
                            const TFixedPoint& p3) {
  return PolygonLength(p0, p1, p2, p3);
}

void FlattenSegment(const TFixedPoint& p0, const TFixedPoint& p1, const TFixedPoint& p2,
                    const TFixedPoint& p3, bool cull, TFixed tolerance, const TFixedRect& clip) {
  TFlattener(cull, tolerance, clip).Subdivide(p0, p1, p2, p3, 0);
}

void FlattenBezier(const TArrayOfFixedPoint& path, TFixed tolerance, const TFixedRect& clip) {
  FlattenCount = 0;
  if (path.empty()) return;
  TFlattener flattener(clip != TFixedRect{}, tolerance, clip);
  if (!flattener.HasRoomFor(1)) ResetFlattenBuffer();  // only if something emptied the buffer
  flattener.AppendPoint(path.front());
  for (std::size_t i = 0; i + 3 < path.size(); i += 3)
    flattener.Subdivide(path[i], path[i + 1], path[i + 2], path[i + 3], 0);
}

}  // namespace orrery
