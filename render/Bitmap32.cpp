/*
 * Stores pixels in a QImage and combines bitmaps row by row, clipped to the area they share.
 * DrawTo takes the target's writable rows once and hands them to DrawRowsTo, where the source's
 * DrawMode decides how each pixel lands. CompositeRows merges a copy and a draw into one pass when
 * both sources have the same size. Sources are read through constScanLine, which never detaches
 * the image, so several threads can read one source while writing separate target rows.
 */
#include "render/Bitmap32.h"

#include <algorithm>
#include <cstring>

namespace orrery {

namespace {

// Source-over of premultiplied words.
TColor32 BlendOver(TColor32 src, TColor32 dst) {
  const std::uint32_t a = src >> 24;
  if (a == 0xFF) return src;
  if (a == 0) return dst;
  const std::uint32_t inv = 255 - a;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t s = (src >> shift) & 0xFF;
    const std::uint32_t d = (dst >> shift) & 0xFF;
    // Adding 127 rounds the division to nearest. For src 0x80400000 over dst 0xFF0000FF, inv is
    // 127: alpha gives 128 + 127 = 255, red stays 64 and blue becomes 127, so the result is
    // 0xFF40007F. The cap below matters only when a source channel exceeds its alpha.
    const std::uint32_t v = s + (d * inv + 127) / 255;
    out |= std::min<std::uint32_t>(v, 255) << shift;
  }
  return out;
}

}  // namespace

void TBitmap32::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // An unchanged size keeps the current pixels, so a caller that needs a blank bitmap must also
  // call Clear.
  if (width == Width() && height == Height()) return;
  if (width == 0 || height == 0) {
    // If either side is zero the image becomes null, so both Width and Height then report 0.
    image_ = QImage();
    return;
  }
  image_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels.
  image_.fill(0);
}

void TBitmap32::Clear(TColor32 color) {
  if (!Empty()) image_.fill(color);
}

TColor32 TBitmap32::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
  return reinterpret_cast<const TColor32*>(image_.constScanLine(y))[x];
}

void TBitmap32::SetPixel(int x, int y, TColor32 color) {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return;
  reinterpret_cast<TColor32*>(image_.scanLine(y))[x] = color;
}

void TBitmap32::Assign(const TBitmap32& source) {
  // A deep copy leaves the two bitmaps with separate pixels, so a later write to either has
  // nothing to detach from the other.
  image_ = source.image_.copy();
  DrawMode = source.DrawMode;
  OuterColor = source.OuterColor;
}

TPixelRows TBitmap32::Rows() {
  if (Empty()) return {};
  // bits() detaches a shared image here, before any row is written. The stride is converted from
  // bytes to words because callers step through Bits by whole pixels.
  return {reinterpret_cast<std::uint32_t*>(image_.bits()),
          static_cast<std::size_t>(image_.bytesPerLine()) / sizeof(TColor32), image_.width(),
          image_.height()};
}

void TBitmap32::DrawTo(TBitmap32& target) const {
  DrawRowsTo(target.Rows(), 0, Height());
}

void TBitmap32::DrawRowsTo(const TPixelRows& target, int rowFirst, int rowEnd) const {
  const int w = std::min(Width(), target.Width);
  // Rows past either bitmap are dropped: a source of 100 rows, a target of 80 and the range [60,
  // 120) draw rows 60 to 79.
  const int h = std::min({Height(), target.Height, rowEnd});
  for (int y = std::max(rowFirst, 0); y < h; ++y) {
    const auto* src = reinterpret_cast<const TColor32*>(image_.constScanLine(y));
    TColor32* dst = target.Bits + static_cast<std::size_t>(y) * target.Stride;
    switch (DrawMode) {
      case TDrawMode::dmOpaque:
        std::memcpy(dst, src, static_cast<std::size_t>(w) * sizeof(TColor32));
        break;
      case TDrawMode::dmTransparent:
        for (int x = 0; x < w; ++x)
          if (src[x] != OuterColor) dst[x] = src[x];
        break;
      case TDrawMode::dmBlend:
        for (int x = 0; x < w; ++x) dst[x] = BlendOver(src[x], dst[x]);
        break;
    }
  }
}

void TBitmap32::CopyRows(const TBitmap32& source, const TPixelRows& target, int rowFirst,
                         int rowEnd) {
  const int w = std::min(source.Width(), target.Width);
  const int h = std::min({source.Height(), target.Height, rowEnd});
  for (int y = std::max(rowFirst, 0); y < h; ++y)
    std::memcpy(target.Bits + static_cast<std::size_t>(y) * target.Stride,
                source.image_.constScanLine(y), static_cast<std::size_t>(w) * sizeof(TColor32));
}

void TBitmap32::CompositeRows(const TBitmap32& under, const TBitmap32* over,
                              const TPixelRows& target, int rowFirst, int rowEnd) {
  // The single pass indexes both sources with one width and height, so it needs them to match.
  const bool overlap =
      over != nullptr && over->Width() == under.Width() && over->Height() == under.Height();
  if (!overlap) {
    // Sizes that differ keep the two steps' exact reach.
    CopyRows(under, target, rowFirst, rowEnd);
    if (over != nullptr) over->DrawRowsTo(target, rowFirst, rowEnd);
    return;
  }
  const int w = std::min(under.Width(), target.Width);
  const int h = std::min({under.Height(), target.Height, rowEnd});
  const TColor32 outer = over->OuterColor;
  for (int y = std::max(rowFirst, 0); y < h; ++y) {
    const auto* below = reinterpret_cast<const TColor32*>(under.image_.constScanLine(y));
    const auto* above = reinterpret_cast<const TColor32*>(over->image_.constScanLine(y));
    TColor32* dst = target.Bits + static_cast<std::size_t>(y) * target.Stride;
    switch (over->DrawMode) {
      case TDrawMode::dmOpaque:
        std::memcpy(dst, above, static_cast<std::size_t>(w) * sizeof(TColor32));
        break;
      case TDrawMode::dmTransparent:
        for (int x = 0; x < w; ++x) dst[x] = above[x] != outer ? above[x] : below[x];
        break;
      case TDrawMode::dmBlend:
        // Blending reads the lower bitmap, not dst, so the target's earlier contents do not affect
        // the result.
        for (int x = 0; x < w; ++x) dst[x] = BlendOver(above[x], below[x]);
        break;
    }
  }
}

}  // namespace orrery
