#include "render/Rasterisers.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRgb>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace orrery {

namespace {

// Most chart polygons have well under 512 vertices: those convert without touching the heap.
using TPointList = QVarLengthArray<QPointF, 512>;

bool NothingToDraw(const TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color) {
  return bitmap.Empty() || points.empty() || (color >> 24) == 0;
}

// Qt's raster space already puts pixel (i, j) at [i, i + 1) x [j, j + 1): exact positions map
// straight across.
void ToExact(const TArrayOfFixedPoint& points, TPointList& out) {
  out.resize(static_cast<qsizetype>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    out[static_cast<qsizetype>(i)] =
        QPointF(FixedToDouble(points[i].X), FixedToDouble(points[i].Y));
}

// Whole-pixel vertices: the centre of the pixel that contains the point (floor, by the
// arithmetic shift), so a snapped line lights whole pixels instead of straddling two rows.
void ToPixelCentres(const TArrayOfFixedPoint& points, TPointList& out) {
  out.resize(static_cast<qsizetype>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i)
    out[static_cast<qsizetype>(i)] = QPointF((points[i].X >> 16) + 0.5, (points[i].Y >> 16) + 0.5);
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
  using TWide = std::uint32_t __attribute__((vector_size(16)));
  const TWide wide = {value, value, value, value};
  int i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(p + i, &wide, sizeof wide);
  for (; i < count; ++i) p[i] = value;
}

// First pixel whose centre (i + 0.5 pixels) is at or right of / below v (16.16 units).
int FirstCentreAtOrAfter(double v, int limit) {
  const double q = (v - kFixedOne / 2.0) / kFixedOne;
  if (!(q > 0)) return 0;
  if (q >= limit) return limit;
  const int i = static_cast<int>(q);  // q is positive: truncation is floor, cheaper than ceil
  return i < q ? i + 1 : i;
}

struct TEdge {
  double x0, y0, slope;  // 16.16 units; x at y is x0 + (y - y0) * slope
  int rowStart, rowEnd;  // rows whose centres the edge crosses, [start, end), clipped
  int dir;               // +1 downward, -1 upward
  int nextInRow;         // next edge starting in the same row, -1 at the end
};

struct TCrossing {
  double x;
  int dir;
};

// An edge piece inside the bitmap, in pixels: x within [0, width], y within [0, height],
// top strictly above bottom. The anti-aliased fill's edges.
struct TCoverLine {
  double xTop, yTop, yBottom, dxdy, xMin, xMax;
  float dir;             // +1 where the polygon edge runs downward, -1 upward
  int rowStart, rowEnd;  // rows it touches, [start, end)
  int nextInRow;         // next line starting in the same row, -1 at the end
};

// Cells [first, last] a line touched in one row, both ends included.
struct TCellRun {
  int first, last;
};

// Kept between calls so a fill allocates nothing once warm; one set per thread, so fills of
// separate row bands may run at once. `delta` is all zero between calls: each row's drain
// clears the cells it read.
struct TFillScratch {
  std::vector<TEdge> edges;
  std::vector<TCrossing> xs;
  std::vector<TCoverLine> lines;
  std::vector<int> startsAt;
  std::vector<int> active;
  std::vector<TCellRun> runs;
  std::vector<float> delta;
};

TFillScratch& Scratch() {
  thread_local TFillScratch scratch;
  return scratch;
}

// The edge walk both fills share: edges are bucketed by the first row they cover (linear in
// edges and rows, no sort), then the rows of [rowFirst, rowEnd) are visited in order with the
// indices of the edges active in each row. onRow(row, active, count) may reorder the indices
// it gets. A band that starts below the polygon's top picks up the edges already running in
// the order the walk from the top would have them, so every row sees the same edges whatever
// band it falls in.
template <class E, class OnRow>
void WalkActiveEdges(std::vector<E>& edges, std::vector<int>& startsAt, std::vector<int>& active,
                     int rowFirst, int rowEnd, OnRow&& onRow) {
  if (edges.empty()) return;
  int firstRow = edges.front().rowStart, lastStart = firstRow;
  for (const E& e : edges) {
    firstRow = std::min(firstRow, e.rowStart);
    lastStart = std::max(lastStart, e.rowStart);
  }
  startsAt.assign(static_cast<std::size_t>(lastStart - firstRow + 1), -1);
  for (std::size_t k = edges.size(); k-- > 0;) {
    int& head = startsAt[static_cast<std::size_t>(edges[k].rowStart - firstRow)];
    edges[k].nextInRow = head;
    head = static_cast<int>(k);
  }
  if (active.size() < edges.size()) active.resize(edges.size());
  int* const act = active.data();
  const auto bucket = [&](int row) { return startsAt[static_cast<std::size_t>(row - firstRow)]; };
  const auto edge = [&](int k) -> const E& { return edges[static_cast<std::size_t>(k)]; };

  int row = std::max(firstRow, rowFirst);
  std::size_t activeCount = 0;
  for (int r = firstRow; r < row && r <= lastStart; ++r)
    for (int k = bucket(r); k >= 0; k = edge(k).nextInRow)
      if (edge(k).rowEnd > row) act[activeCount++] = k;
  for (; row < rowEnd; ++row) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < activeCount; ++k)
      if (edge(act[k]).rowEnd > row) act[kept++] = act[k];
    activeCount = kept;
    if (row <= lastStart)
      for (int k = bucket(row); k >= 0; k = edge(k).nextInRow) act[activeCount++] = k;
    if (activeCount == 0) {
      if (row >= lastStart) break;
      continue;
    }
    onRow(row, act, activeCount);
  }
}

// First row whose centre (j + 0.5 pixels) is at or below y (16.16), clamped to [0, height].
int FirstRowAtOrBelow(TFixed y, int height) {
  const std::int64_t row = (std::int64_t{y} + kFixedOne / 2 - 1) >> 16;  // floor
  return static_cast<int>(std::clamp<std::int64_t>(row, 0, height));
}

// The fill without anti-aliasing, as plain scanline spans straight into the image: this is the
// fill of every moving frame. Qt's general path measured about a tenth slower on chart
// segments and rounds vertices to 1/64 pixel; this samples the exact 16.16 positions.
// A pixel is lit when its centre is inside; centres exactly on a top edge count as inside,
// on a bottom edge as outside (half-open rows), likewise left and right.
void FillSpans(const TPixelRows& pixels, std::span<const TFixedPoint> points, TColor32 color,
               TPolyFillMode fillMode, int rowFirst, int rowEnd) {
  const int width = pixels.Width;
  const int height = pixels.Height;
  const std::size_t n = points.size();
  TFillScratch& scratch = Scratch();
  std::vector<TEdge>& edges = scratch.edges;
  edges.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const TFixedPoint a = points[i];
    const TFixedPoint b = points[i + 1 == n ? 0 : i + 1];
    if (a.Y == b.Y) continue;
    const TFixedPoint& top = a.Y < b.Y ? a : b;
    const TFixedPoint& bottom = a.Y < b.Y ? b : a;
    const int rowStart = FirstRowAtOrBelow(top.Y, height);
    const int rowEnd0 = FirstRowAtOrBelow(bottom.Y, height);
    // Between two row centres, off the bitmap, or outside the band: no row sees it.
    if (rowStart >= rowEnd0 || rowEnd0 <= rowFirst || rowStart >= rowEnd) continue;
    edges.push_back(TEdge{static_cast<double>(top.X), static_cast<double>(top.Y),
                          static_cast<double>(std::int64_t{bottom.X} - top.X) /
                              static_cast<double>(std::int64_t{bottom.Y} - top.Y),
                          rowStart, rowEnd0, b.Y > a.Y ? 1 : -1, -1});
  }
  if (edges.empty()) return;

  const std::uint32_t alpha = color >> 24;
  const std::uint32_t src = qPremultiply(color);
  const std::uint32_t inverse = 255 - alpha;
  std::uint32_t* const bits = pixels.Bits;
  const std::size_t stride = pixels.Stride;
  const auto span = [&](std::uint32_t* line, double xa, double xb) {
    const int from = FirstCentreAtOrAfter(xa, width);
    const int to = FirstCentreAtOrAfter(xb, width);
    if (alpha == 255) {
      FillWords(line + from, to - from, src);
    } else {
      for (int x = from; x < to; ++x) line[x] = src + ByteMul(line[x], inverse);
    }
  };

  // The active edges stay ordered by their crossing of the previous row, so re-sorting is
  // nearly linear. Ties in x may come out in another order than a walk from the polygon's
  // top would give, which changes no span.
  if (scratch.xs.size() < edges.size()) scratch.xs.resize(edges.size());
  TCrossing* const xs = scratch.xs.data();
  WalkActiveEdges(edges, scratch.startsAt, scratch.active, rowFirst, std::min(rowEnd, height),
                  [&](int row, int* active, std::size_t activeCount) {
                    const double yc = static_cast<double>(row) * kFixedOne + kFixedOne / 2.0;
                    for (std::size_t k = 0; k < activeCount; ++k) {
                      const int e = active[k];
                      const TEdge& edge = edges[static_cast<std::size_t>(e)];
                      const TCrossing c{edge.x0 + (yc - edge.y0) * edge.slope, edge.dir};
                      std::size_t m = k;
                      for (; m > 0 && c.x < xs[m - 1].x; --m) {
                        xs[m] = xs[m - 1];
                        active[m] = active[m - 1];
                      }
                      xs[m] = c;
                      active[m] = e;
                    }
                    std::uint32_t* line = bits + static_cast<std::size_t>(row) * stride;
                    if (fillMode == TPolyFillMode::pfAlternate) {
                      for (std::size_t k = 0; k + 1 < activeCount; k += 2)
                        span(line, xs[k].x, xs[k + 1].x);
                    } else {
                      int winding = 0;
                      double start = 0;
                      for (std::size_t k = 0; k < activeCount; ++k) {
                        const TCrossing& c = xs[k];
                        const int before = winding;
                        winding += c.dir;
                        if (before == 0)
                          start = c.x;
                        else if (winding == 0)
                          span(line, start, c.x);
                      }
                    }
                  });
}

// ---- Anti-aliased fill: exact-area coverage per scanline ----
//
// Every edge, clipped to the bitmap, adds its signed height to the pixels right of it: within
// the pixel it crosses, only the part of that height to the right of the edge (height times
// the uncovered width fraction), the rest into the next pixel. A running sum along the row
// then gives each pixel its signed winding coverage, which the fill rule maps to 0..1.
// Positions stay exact doubles; only the per-pixel sums are floats.

// Adds one edge piece, already inside [0, width] x [0, height]. Pieces exactly on x = 0 add
// their whole height to pixel 0's running sum, as everything left of the bitmap does.
void AddCoverLine(TFillScratch& s, double x0, double y0, double x1, double y1, float dir) {
  if (y0 == y1) return;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const double dxdy = (x1 - x0) / (y1 - y0);
  // y0 >= 0 and y1 <= height, so both rows fit an int.
  const int rowStart = static_cast<int>(y0);
  const int rowEnd = static_cast<int>(std::ceil(y1));
  if (rowStart >= rowEnd) return;
  s.lines.push_back(
      TCoverLine{x0, y0, y1, dxdy, std::min(x0, x1), std::max(x0, x1), dir, rowStart, rowEnd, -1});
}

// Clips polygon edge a -> b (pixels) to the bitmap: rows outside are dropped (they cannot
// change a row inside), parts left of x = 0 become vertical at 0 (they still count for every
// pixel of the row), parts right of x = width are dropped (they only reach pixels beyond it).
void ClipCoverLine(TFillScratch& s, double ax, double ay, double bx, double by, int width,
                   int height) {
  if (ay == by) return;
  const float dir = by > ay ? 1.0f : -1.0f;
  const double h = height;
  const double w = width;
  if (std::max(ay, by) <= 0 || std::min(ay, by) >= h) return;
  if (std::min(ax, bx) >= w) return;
  const auto xAtY = [&](double y) { return ax + (y - ay) * (bx - ax) / (by - ay); };
  if (ay < 0) {
    ax = xAtY(0);
    ay = 0;
  } else if (ay > h) {
    ax = xAtY(h);
    ay = h;
  }
  if (by < 0) {
    bx = ax + (0 - ay) * (bx - ax) / (by - ay);
    by = 0;
  } else if (by > h) {
    bx = ax + (h - ay) * (bx - ax) / (by - ay);
    by = h;
  }
  if (ay == by) return;
  // Cut where the piece crosses x = 0 or x = width; at most two cuts, in order along it.
  double cuts[4] = {0, 0, 0, 1};
  int count = 1;
  for (const double edgeX : {0.0, w}) {
    if ((ax < edgeX) != (bx < edgeX) && ax != edgeX && bx != edgeX) {
      const double t = (edgeX - ax) / (bx - ax);
      if (t > 0 && t < 1) cuts[count++] = t;
    }
  }
  if (count == 3 && cuts[1] > cuts[2]) std::swap(cuts[1], cuts[2]);
  cuts[count] = 1;
  double px = ax, py = ay;
  for (int k = 1; k <= count; ++k) {
    const double t = cuts[k];
    const double qx = k == count ? bx : ax + t * (bx - ax);
    const double qy = k == count ? by : ay + t * (by - ay);
    const double mid = (px + qx) / 2;
    if (mid <= 0)
      AddCoverLine(s, 0, py, 0, qy, dir);
    else if (mid < w)
      AddCoverLine(s, std::clamp(px, 0.0, w), py, std::clamp(qx, 0.0, w), qy, dir);
    px = qx;
    py = qy;
  }
}

// Accumulates the part of a line between heights ya and yb (yb > ya, same row) into `delta`.
// dy is the signed height; each pixel it crosses gets dy times the width fraction right of
// the line, its right neighbour the rest, so the running sum carries dy on from there.
void AccumulatePiece(float* delta, double xa, double xb, float dy, TCellRun& run) {
  const double left = std::min(xa, xb);
  const double right = std::max(xa, xb);
  // x >= 0: truncation is floor. `last` is the pixel left of `right`, so a line ending on a
  // pixel boundary does not reach into the next pixel.
  const int first = static_cast<int>(left);
  int last = static_cast<int>(right);
  if (last > first && last == right) --last;
  if (first == last) {
    const auto fx = static_cast<float>((left + right) / 2 - first);
    const float share = dy * fx;
    delta[first] += dy - share;
    delta[first + 1] += share;
  } else {
    const double perX = static_cast<double>(dy) / (right - left);
    for (int c = first; c <= last; ++c) {
      const double l = std::max(left, static_cast<double>(c));
      const double r = std::min(right, static_cast<double>(c) + 1);
      const auto d = static_cast<float>(perX * (r - l));
      const auto fx = static_cast<float>((l + r) / 2 - c);
      const float share = d * fx;
      delta[c] += d - share;
      delta[c + 1] += share;
    }
  }
  run = TCellRun{first, last + 1};
}

// Winding coverage (signed, in pixels of area) to 0..255 by the fill rule.
std::uint32_t CoverageByte(float winding, bool evenOdd) {
  float c = std::fabs(winding);
  // Up to 1 both rules leave it as it is; most pixels are there, so they skip the folding.
  if (c > 1.0f) {
    if (evenOdd) {
      // |winding| is at most the number of edges, far inside int range.
      c -= 2.0f * static_cast<float>(static_cast<int>(c * 0.5f));
      if (c > 1.0f) c = 2.0f - c;
    } else {
      c = 1.0f;
    }
  }
  return static_cast<std::uint32_t>(c * 255.0f + 0.5f);
}

void FillCoverage(const TPixelRows& pixels, std::span<const TFixedPoint> points, TColor32 color,
                  TPolyFillMode fillMode, int rowFirst, int rowEnd) {
  const int width = pixels.Width;
  const int height = pixels.Height;
  TFillScratch& s = Scratch();
  s.lines.clear();
  const std::size_t n = points.size();
  for (std::size_t i = 0; i < n; ++i) {
    const TFixedPoint a = points[i];
    const TFixedPoint b = points[i + 1 == n ? 0 : i + 1];
    ClipCoverLine(s, FixedToDouble(a.X), FixedToDouble(a.Y), FixedToDouble(b.X), FixedToDouble(b.Y),
                  width, height);
  }
  // Lines outside the band touch none of its rows; the others keep their order, so each
  // row sums its pieces in the same order as the whole fill does.
  std::erase_if(s.lines,
                [&](const TCoverLine& l) { return l.rowEnd <= rowFirst || l.rowStart >= rowEnd; });
  if (s.lines.empty()) return;
  if (s.runs.size() < s.lines.size()) s.runs.resize(s.lines.size());
  // Cells up to `width` (pixel width - 1's right neighbour) are written, one more is spare.
  if (s.delta.size() < static_cast<std::size_t>(width) + 2)
    s.delta.resize(static_cast<std::size_t>(width) + 2, 0.0f);
  float* delta = s.delta.data();

  const bool evenOdd = fillMode == TPolyFillMode::pfAlternate;
  const std::uint32_t src = qPremultiply(color);
  const bool opaque = (color >> 24) == 255;
  std::uint32_t* const bits = pixels.Bits;
  const std::size_t stride = pixels.Stride;
  // Source-over of the colour at coverage `cover` (0..255) onto premultiplied pixels.
  const auto blend = [&](std::uint32_t* p, int count, std::uint32_t cover) {
    if (cover == 0 || count <= 0) return;
    if (cover == 255 && opaque) {
      FillWords(p, count, src);
      return;
    }
    const std::uint32_t s2 = cover == 255 ? src : ByteMul(src, cover);
    const std::uint32_t inverse = 255 - (s2 >> 24);
    for (int i = 0; i < count; ++i) p[i] = s2 + ByteMul(p[i], inverse);
  };

  // Lines are clipped to the whole bitmap whatever the band, so a row's coverage does not
  // depend on which band draws it.
  rowEnd = std::min(rowEnd, height);
  WalkActiveEdges(s.lines, s.startsAt, s.active, rowFirst, rowEnd,
                  [&](int row, const int* active, std::size_t activeCount) {
                    const double rowTop = row;
                    const double rowBottom = rowTop + 1;
                    std::size_t runCount = 0;
                    for (std::size_t k = 0; k < activeCount; ++k) {
                      const TCoverLine& l = s.lines[static_cast<std::size_t>(active[k])];
                      const double ya = std::max(l.yTop, rowTop);
                      const double yb = std::min(l.yBottom, rowBottom);
                      const double xa = std::clamp(l.xTop + (ya - l.yTop) * l.dxdy, l.xMin, l.xMax);
                      const double xb = std::clamp(l.xTop + (yb - l.yTop) * l.dxdy, l.xMin, l.xMax);
                      TCellRun run;
                      AccumulatePiece(delta, xa, xb, static_cast<float>(yb - ya) * l.dir, run);
                      // Keep the runs ordered by their first cell; a row has only a handful.
                      std::size_t m = runCount++;
                      for (; m > 0 && run.first < s.runs[m - 1].first; --m)
                        s.runs[m] = s.runs[m - 1];
                      s.runs[m] = run;
                    }
                    // Drain the touched cells left to right. Between runs the running sum is
                    // constant, so those pixels get one coverage; the cells are cleared for the
                    // next row.
                    std::uint32_t* line = bits + static_cast<std::size_t>(row) * stride;
                    // The next row's edge pixels sit near this row's: each is a new cache line a
                    // whole stride away, which no hardware prefetcher guesses, so ask for them
                    // while this row drains.
                    if (row + 1 < rowEnd) {
                      std::uint32_t* next = line + stride;
                      for (std::size_t r = 0; r < runCount; ++r) {
                        __builtin_prefetch(next + std::min(s.runs[r].first, width - 1), 1);
                        __builtin_prefetch(next + std::min(s.runs[r].last, width - 1), 1);
                      }
                    }
                    float winding = 0;
                    int x = 0;  // first cell not yet drained
                    for (std::size_t r = 0; r < runCount; ++r) {
                      const int from = std::max(s.runs[r].first, x);
                      int to = s.runs[r].last;
                      while (r + 1 < runCount && s.runs[r + 1].first <= to + 1)
                        to = std::max(to, s.runs[++r].last);
                      if (to < from) continue;
                      if (from > x)
                        blend(line + x, std::min(from, width) - x, CoverageByte(winding, evenOdd));
                      const int drawTo = std::min(to, width - 1);
                      int c = from;
                      for (; c <= drawTo; ++c) {
                        winding += delta[c];
                        delta[c] = 0;
                        const std::uint32_t cover = CoverageByte(winding, evenOdd);
                        if (cover == 255 && opaque) {
                          line[c] = src;
                        } else if (cover != 0) {
                          const std::uint32_t s2 = ByteMul(src, cover);
                          line[c] = s2 + ByteMul(line[c], 255 - (s2 >> 24));
                        }
                      }
                      for (; c <= to; ++c) {
                        winding += delta[c];
                        delta[c] = 0;
                      }
                      x = to + 1;
                    }
                    // Edges right of the bitmap were dropped: what they would close stays covered
                    // to the end.
                    if (x < width) blend(line + x, width - x, CoverageByte(winding, evenOdd));
                  });
}

}  // namespace

void FillPolygonRows(const TPixelRows& pixels, std::span<const TFixedPoint> points, TColor32 color,
                     TPolyFillMode fillMode, bool antialias, int rowFirst, int rowEnd) {
  if (pixels.Bits == nullptr || points.size() < 3 || (color >> 24) == 0) return;
  rowFirst = std::max(rowFirst, 0);
  if (rowFirst >= rowEnd) return;
  if (antialias)
    FillCoverage(pixels, points, color, fillMode, rowFirst, rowEnd);
  else
    FillSpans(pixels, points, color, fillMode, rowFirst, rowEnd);
}

namespace {

void Fill(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
          TPolyFillMode fillMode, bool antialias) {
  if (NothingToDraw(bitmap, points, color)) return;
  FillPolygonRows(bitmap.Rows(), points, color, fillMode, antialias, 0, bitmap.Height());
}

void Stroke(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed,
            bool antialias, bool subpixel) {
  if (NothingToDraw(bitmap, points, color)) return;
  TPointList pts;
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

void PolylineTS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed) {
  Stroke(bitmap, points, color, closed, false, false);
}

void PolylineAS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed) {
  Stroke(bitmap, points, color, closed, true, false);
}

void PolylineXS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed) {
  Stroke(bitmap, points, color, closed, true, true);
}

}  // namespace orrery
