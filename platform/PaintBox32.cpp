#include "platform/PaintBox32.h"

#include <QMouseEvent>
#include <QPainter>

namespace orrery {

TPaintBox32::TPaintBox32(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  buffer_.SetSize(width(), height());
}

TBitmap32& TPaintBox32::Synced() const {
  buffer_.SetSize(width(), height());  // no-op while the size holds
  return buffer_;
}

void TPaintBox32::resizeEvent(QResizeEvent* event) {
  buffer_.SetSize(width(), height());
  QWidget::resizeEvent(event);
}

void TPaintBox32::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Synced();
  const int w = buffer_.Width();
  const int h = buffer_.Height();
  if (w == 0 || h == 0) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  if (screen_.width() != w || screen_.height() != h) screen_ = QImage(w, h, QImage::Format_RGB32);
  const QImage& source = buffer_.Image();
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const TColor32*>(source.constScanLine(y));
    auto* out = reinterpret_cast<TColor32*>(screen_.scanLine(y));
    for (int x = 0; x < w; ++x) out[x] = in[x] | 0xFF000000u;
  }
  painter.drawImage(0, 0, screen_);
}

void TPaintBox32::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  QWidget::mousePressEvent(event);
}

void TPaintBox32::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      event->button() == Qt::LeftButton && pressed_ && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) pressed_ = false;
  if (click) emit Clicked();
  QWidget::mouseReleaseEvent(event);
}

void TPaintBox32::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseMoved(event->modifiers(), p.x(), p.y());
  QWidget::mouseMoveEvent(event);
}

}  // namespace orrery
