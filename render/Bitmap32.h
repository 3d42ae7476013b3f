// A 32-bit bitmap: one TColor32 word (0xAARRGGBB) per pixel, over a QImage in
// Format_ARGB32_Premultiplied. Opaque colours and the cleared 0x00000000 are the same words in
// either form; translucent pixels are whatever the rasteriser blended.
// Needs only QtGui: the shape code and its tests link no widgets.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>

#include "tree/Color32.h"

namespace orrery {

enum class TDrawMode {
  dmOpaque,       // every pixel replaces the destination's
  dmBlend,        // source-over by the pixel's own alpha
  dmTransparent,  // pixels equal to OuterColor are skipped, the others replace
};

// A bitmap's pixels for drawing from several threads at once, each into rows of its own:
// Stride words from one row to the next. Take them on one thread before the others start
// (a writable view may first copy an image shared with a copy of it).
struct TPixelRows {
  std::uint32_t* Bits = nullptr;  // null for an empty bitmap
  std::size_t Stride = 0;
  int Width = 0;
  int Height = 0;
};

class TBitmap32 {
 public:
  TBitmap32() = default;
  TBitmap32(int width, int height) { SetSize(width, height); }
  virtual ~TBitmap32() = default;

  // Resizes; the old pixels are not kept (the new ones are 0x00000000). Negative sizes are 0.
  void SetSize(int width, int height);
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  bool Empty() const { return image_.isNull(); }

  void Clear(TColor32 color);
  // 0 outside the bitmap.
  TColor32 Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor32 color);

  // Makes this bitmap a copy of `source`: size, pixels and draw mode.
  void Assign(const TBitmap32& source);
  // Draws this bitmap onto `target` with its top-left corner at (0, 0), by DrawMode.
  void DrawTo(TBitmap32& target) const;
  // The same for the rows [rowFirst, rowEnd) only; rows of separate calls may be drawn at once.
  void DrawRowsTo(const TPixelRows& target, int rowFirst, int rowEnd) const;
  // Copies the rows [rowFirst, rowEnd) of `source` (same size) into the same rows of this one.
  static void CopyRows(const TBitmap32& source, const TPixelRows& target, int rowFirst, int rowEnd);
  // CopyRows of `under`, then over->DrawRowsTo on them (unless over is null), in one pass: each
  // pixel is read once from each and written once.
  static void CompositeRows(const TBitmap32& under, const TBitmap32* over, const TPixelRows& target,
                            int rowFirst, int rowEnd);

  TPixelRows Rows();

  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }

  TDrawMode DrawMode = TDrawMode::dmOpaque;
  TColor32 OuterColor = 0x00000000;

 private:
  QImage image_;
};

}  // namespace orrery
