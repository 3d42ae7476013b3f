// The five polygon and polyline rasterisers the shape styles choose from, drawing into the
// bitmap's image: the two fills by our own scanline code (PolygonTS for every moving frame,
// PolygonXS for the resting one, where speed matters most), the polylines through Qt's raster
// painter.
//
// Coordinates are 16.16 pixels in the bitmap's continuous space: pixel (i, j) is the square
// [i, i + 1) x [j, j + 1), so its centre is (i + 0.5, j + 0.5).
//  - Fills without anti-aliasing light exactly the pixels whose centres lie inside the polygon,
//    so a fill covers its analytic area up to the pixels its edges cut.
//  - Anti-aliased fills weight every pixel by the exact part of it the polygon covers, from
//    the full 16.16 positions, rounded to 8 bits. Where edges overlap inside one pixel the
//    winding coverage is summed before the fill rule maps it (non-zero: capped at 1; even-odd:
//    folded, so a region wound twice is empty), as area-coverage rasterisers do.
//    Vertices anywhere in the 16.16 range are fine; scratch memory is one row of floats, the
//    clipped edges and one int per row the polygon spans, kept between calls.
//  - Whole-pixel polylines (TS, AS) snap each vertex to the pixel containing it and run
//    through pixel centres; sub-pixel polylines (XS) run through the exact positions.
// Colours are non-premultiplied 0xAARRGGBB; alpha below 0xFF blends source-over. Drawing is
// clipped to the bitmap; an empty bitmap, an empty point list or alpha 0 draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "render/Bitmap32.h"
#include "render/Fixed.h"

namespace orrery {

enum class TPolyFillMode {
  pfAlternate,  // even-odd: a region covered twice is a hole
  pfWinding,    // non-zero winding
};

void PolygonTS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
               TPolyFillMode fillMode);
void PolygonXS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color,
               TPolyFillMode fillMode);
// PolygonTS (antialias false) or PolygonXS (true) drawing only the rows [rowFirst, rowEnd):
// every row comes out exactly as the whole fill draws it, so fills of separate row bands may
// run on separate threads and together give the whole fill's pixels. Scratch is per thread.
void FillPolygonRows(const TPixelRows& pixels, std::span<const TFixedPoint> points, TColor32 color,
                     TPolyFillMode fillMode, bool antialias, int rowFirst, int rowEnd);
// closed adds the edge from the last point back to the first. One point draws one pixel/dot.
void PolylineTS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed);
void PolylineAS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed);
void PolylineXS(TBitmap32& bitmap, const TArrayOfFixedPoint& points, TColor32 color, bool closed);

}  // namespace orrery
