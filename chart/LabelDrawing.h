// The labels' text on the chart's pixels: measured and drawn in the desktop's font, at the
// device's resolution, with a thin halo; the names as the window shows them. QtGui only.
#pragma once

#include <QFont>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "chart/Labels.h"
#include "render/Bitmap32.h"

namespace orrery {

class TLabelDrawing {
 public:
  // The desktop's font at the time (QGuiApplication::font()); without a QGuiApplication the
  // metrics measure nothing and no label is placed.
  TLabelDrawing();
  ~TLabelDrawing();
  TLabelDrawing(const TLabelDrawing&) = delete;
  TLabelDrawing& operator=(const TLabelDrawing&) = delete;

  // How text measures in box pixels; good while this lives.
  const TLabelMetrics& Metrics() const { return metrics_; }
  // Draws `labels` (box pixels) over `target` (device pixels, `pixelRatio` of them per box
  // pixel): leader lines, then halos, then text.
  void Draw(TBitmap32& target, std::span<const TLabelPlacement> labels, double pixelRatio) const;
  // The box, and a pixel round it, holds nothing but the chart's background in `frame`.
  static bool Background(const TBitmap32& frame, const TLabelBox& box, double pixelRatio);
  // A name's raw bytes as the label shows them: UTF-8 (a byte that is none becomes U+FFFD),
  // control characters as U+FFFD too, and a long name cut with an ellipsis.
  static std::string ShownName(std::string_view raw);

 private:
  QFont font_;
  TLabelMetrics metrics_;
};

}  // namespace orrery
