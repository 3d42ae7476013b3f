#include "render/Rasterisers.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPointF>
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

void Fill(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
          TPolyFillMode fillMode, bool antialias) {
  if (NothingToDraw(bitmap, points, color) || points.size() < 3) return;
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
