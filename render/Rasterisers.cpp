#include "render/Rasterisers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRgb>
#include <QVarLengthArray>

namespace orrery {

namespace {

// Most chart polygons have well under 512 vertices: those convert without touching the heap.
using PointList = QVarLengthArray<QPointF, 512>;

bool NothingToDraw(const TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color) {
  return bitmap.Empty() || points.empty() || (color >> 24) == 0;
}

// Qt's raster space already puts pixel (i, j) at [i, i + 1) x [j, j + 1): exact positions map
// straight across.
void ToExact(const TArrayOfFixedPoint& points, PointList& out) {
  out.resize(static_cast<qsizetype>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    out[static_cast<qsizetype>(i)] = QPointF(FixedToDouble(points[i].X), FixedToDouble(points[i].Y));
}

// Whole-pixel vertices: the centre of the pixel that contains the point (floor, by the
// arithmetic shift), so a snapped line lights whole pixels instead of straddling two rows.
void ToPixelCentres(const TArrayOfFixedPoint& points, PointList& out) {
  out.resize(static_cast<qsizetype>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    out[static_cast<qsizetype>(i)] =
        QPointF((points[i].X >> 16) + 0.5, (points[i].Y >> 16) + 0.5);
}

// x * a / 255 on all four channels of a premultiplied word at once.
std::uint32_t ByteMul(std::uint32_t x, std::uint32_t a) {
  std::uint32_t rb = (x & 0xFF00FFu) * a;
  rb = ((rb + ((rb >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
  std::uint32_t ag = ((x >> 8) & 0xFF00FFu) * a;
  ag = (ag + ((ag >> 8) & 0xFF00FFu) + 0x800080u) & 0xFF00FF00u;
  return ag | rb;
}

// Solid span fill with 16-byte stores. A span is a few cache lines that are seldom cached
// yet; one store per pixel fills the store buffer before memory can keep several lines in
// flight, which made the plain loop slower than Qt's own fill.
void FillWords(std::uint32_t* p, int count, std::uint32_t value) {
  using Wide = std::uint32_t __attribute__((vector_size(16)));
  const Wide wide = {value, value, value, value};
  int i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(p + i, &wide, sizeof wide);
  for (; i < count; ++i) p[i] = value;
}

// First pixel whose centre (i + 0.5 pixels) is at or right of / below v (16.16 units).
int FirstCentreAtOrAfter(double v, int limit) {
  const double q = (v - FixedOne / 2.0) / FixedOne;
  if (!(q > 0)) return 0;
  if (q >= limit) return limit;
  const int i = static_cast<int>(q);  // q is positive: truncation is floor, cheaper than ceil
  return i < q ? i + 1 : i;
}

struct Edge {
  double x0, y0, slope;  // 16.16 units; x at y is x0 + (y - y0) * slope
  int rowStart, rowEnd;  // rows whose centres the edge crosses, [start, end), clipped
  int dir;               // +1 downward, -1 upward
  int nextInRow;         // next edge starting in the same row, -1 at the end
};

struct Crossing {
  double x;
  int dir;
};

// First row whose centre (j + 0.5 pixels) is at or below y (16.16), clamped to [0, height].
int FirstRowAtOrBelow(TFixed y, int height) {
  const std::int64_t row = (std::int64_t{y} + FixedOne / 2 - 1) >> 16;  // floor
  return static_cast<int>(std::clamp<std::int64_t>(row, 0, height));
}

// The fill without anti-aliasing, as plain scanline spans straight into the image: this is the
// fill of every moving frame. Qt's general path measured about a tenth slower on chart
// segments and rounds vertices to 1/64 pixel; this samples the exact 16.16 positions.
// A pixel is lit when its centre is inside; centres exactly on a top edge count as inside,
// on a bottom edge as outside (half-open rows), likewise left and right.
void FillSpans(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
               TPolyFillMode fillMode) {
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  const std::size_t n = points.size();
  QVarLengthArray<Edge, 256> edges;
  int firstRow = height;
  int lastStart = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const TFixedPoint a = points[i];
    const TFixedPoint b = points[(i + 1) % n];
    if (a.Y == b.Y) continue;
    const TFixedPoint& top = a.Y < b.Y ? a : b;
    const TFixedPoint& bottom = a.Y < b.Y ? b : a;
    const int rowStart = FirstRowAtOrBelow(top.Y, height);
    const int rowEnd = FirstRowAtOrBelow(bottom.Y, height);
    if (rowStart >= rowEnd) continue;  // between two row centres, or off the bitmap
    edges.append(Edge{static_cast<double>(top.X), static_cast<double>(top.Y),
                      static_cast<double>(std::int64_t{bottom.X} - top.X) /
                          static_cast<double>(std::int64_t{bottom.Y} - top.Y),
                      rowStart, rowEnd, b.Y > a.Y ? 1 : -1, -1});
    firstRow = std::min(firstRow, rowStart);
    lastStart = std::max(lastStart, rowStart);
  }
  if (edges.isEmpty()) return;
  // Edges bucketed by their first row: linear in edges and rows, no sort.
  QVarLengthArray<int, 512> startsAt(lastStart - firstRow + 1, -1);
  for (qsizetype k = edges.size() - 1; k >= 0; --k) {
    int& head = startsAt[edges[k].rowStart - firstRow];
    edges[k].nextInRow = head;
    head = static_cast<int>(k);
  }

  const std::uint32_t alpha = color >> 24;
  const std::uint32_t src = qPremultiply(color);
  const std::uint32_t inverse = 255 - alpha;
  auto* bits = reinterpret_cast<std::uint32_t*>(bitmap.Image().bits());
  const auto stride = static_cast<std::size_t>(bitmap.Image().bytesPerLine()) / 4;
  const auto span = [&](std::uint32_t* line, double xa, double xb) {
    const int from = FirstCentreAtOrAfter(xa, width);
    const int to = FirstCentreAtOrAfter(xb, width);
    if (alpha == 255) {
      FillWords(line + from, to - from, src);
    } else {
      for (int x = from; x < to; ++x) line[x] = src + ByteMul(line[x], inverse);
    }
  };

  // Sized once for the worst case (every edge active), then used by count. The active edges
  // stay ordered by their crossing of the previous row, so re-sorting is nearly linear.
  QVarLengthArray<const Edge*, 256> active(edges.size());
  QVarLengthArray<Crossing, 256> xs(edges.size());
  qsizetype activeCount = 0;
  for (int row = firstRow; row < height; ++row) {
    qsizetype kept = 0;
    for (qsizetype k = 0; k < activeCount; ++k)
      if (active[k]->rowEnd > row) active[kept++] = active[k];
    activeCount = kept;
    if (row <= lastStart)
      for (int k = startsAt[row - firstRow]; k >= 0; k = edges[k].nextInRow)
        active[activeCount++] = &edges[k];
    if (activeCount == 0) {
      if (row >= lastStart) break;
      continue;
    }
    const double yc = static_cast<double>(row) * FixedOne + FixedOne / 2.0;
    for (qsizetype k = 0; k < activeCount; ++k) {
      const Edge* e = active[k];
      const Crossing c{e->x0 + (yc - e->y0) * e->slope, e->dir};
      qsizetype m = k;
      for (; m > 0 && c.x < xs[m - 1].x; --m) {
        xs[m] = xs[m - 1];
        active[m] = active[m - 1];
      }
      xs[m] = c;
      active[m] = e;
    }
    std::uint32_t* line = bits + static_cast<std::size_t>(row) * stride;
    if (fillMode == TPolyFillMode::pfAlternate) {
      for (qsizetype k = 0; k + 1 < activeCount; k += 2) span(line, xs[k].x, xs[k + 1].x);
    } else {
      int winding = 0;
      double start = 0;
      for (qsizetype k = 0; k < activeCount; ++k) {
        const Crossing& c = xs[k];
        const int before = winding;
        winding += c.dir;
        if (before == 0) start = c.x;
        else if (winding == 0) span(line, start, c.x);
      }
    }
  }
}

void Fill(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
          TPolyFillMode fillMode, bool antialias) {
  if (NothingToDraw(bitmap, points, color) || points.size() < 3) return;
  if (!antialias) {
    FillSpans(bitmap, points, color, fillMode);
    return;
  }
  PointList pts;
  ToExact(points, pts);
  QPainter painter(&bitmap.Image());
  painter.setRenderHint(QPainter::Antialiasing, antialias);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(color));
  painter.drawPolygon(pts.constData(), static_cast<int>(pts.size()),
                      fillMode == TPolyFillMode::pfAlternate ? Qt::OddEvenFill : Qt::WindingFill);
}

void Stroke(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed,
            bool antialias, bool subpixel) {
  if (NothingToDraw(bitmap, points, color)) return;
  PointList pts;
  if (subpixel)
    ToExact(points, pts);
  else
    ToPixelCentres(points, pts);
  QPainter painter(&bitmap.Image());
  painter.setRenderHint(QPainter::Antialiasing, antialias);
  QPen pen(QColor::fromRgba(color));
  pen.setWidth(1);
  pen.setCapStyle(Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const int n = static_cast<int>(pts.size());
  if (n == 1)
    painter.drawPoint(pts[0]);
  else if (closed)
    painter.drawPolygon(pts.constData(), n);
  else
    painter.drawPolyline(pts.constData(), n);
}

}  // namespace

void PolygonTS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
               TPolyFillMode fillMode) {
  Fill(bitmap, points, color, fillMode, false);
}

void PolygonXS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
               TPolyFillMode fillMode) {
  Fill(bitmap, points, color, fillMode, true);
}

void PolylineTS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                bool closed) {
  Stroke(bitmap, points, color, closed, false, false);
}

void PolylineAS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                bool closed) {
  Stroke(bitmap, points, color, closed, true, false);
}

void PolylineXS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
                bool closed) {
  Stroke(bitmap, points, color, closed, true, true);
}

}  // namespace orrery
