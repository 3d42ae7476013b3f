/*
 * Keeps a back buffer at the widget's size in device pixels, copies it to the screen with an
 * optional outline on top, and turns Qt's input events into the box's own signals. Access to the
 * buffer, resizing and painting all go through Synced, so the buffer's size follows the widget
 * whichever comes first. A change of pixel ratio is looked for both on a screen change and before
 * each paint, and is announced once the buffer has its new size.
 */
#include "platform/PaintBox32.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace orrery {

TPaintBox32::TPaintBox32(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // Promises Qt that paintEvent fills the whole box, so no background is drawn first; the black
  // fill for an empty buffer keeps that promise too.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  ratio_ = PixelRatio();
  Synced();
}

// A width of 333 at a ratio of 1.25 is 416.25 device pixels, so the buffer gets 417.
int TPaintBox32::DevicePixels(int logical) const {
  // Rounded up so the buffer covers the whole box; the small margin keeps 500 x 1.1 at 550
  // rather than letting the product's last bit make it 551.
  return static_cast<int>(std::ceil(logical * PixelRatio() - 1e-9));
}

TBitmap32& TPaintBox32::Synced() const {
  buffer_.SetSize(DeviceWidth(), DeviceHeight());  // no-op while the size holds
  return buffer_;
}

void TPaintBox32::NoticePixelRatio() {
  const double ratio = PixelRatio();
  if (ratio == ratio_) return;
  // Stored before the signal, so a listener that leads back here finds the ratio unchanged and
  // does not set off a second signal.
  ratio_ = ratio;
  Synced();
  emit PixelRatioChanged();
}

bool TPaintBox32::event(QEvent* event) {
  if (event->type() == QEvent::ScreenChangeInternal) NoticePixelRatio();
  return QWidget::event(event);
}

void TPaintBox32::resizeEvent(QResizeEvent* event) {
  Synced();
  QWidget::resizeEvent(event);
}

void TPaintBox32::paintEvent(QPaintEvent*) {
  NoticePixelRatio();
  QPainter painter(this);
  Synced();
  const int w = buffer_.Width();
  const int h = buffer_.Height();
  if (w == 0 || h == 0) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // QImage's width and height count device pixels whatever ratio is set on it below, so they
  // compare directly with the buffer's.
  if (screen_.width() != w || screen_.height() != h) screen_ = QImage(w, h, QImage::Format_RGB32);
  const QImage& source = buffer_.Image();
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const TColor32*>(source.constScanLine(y));
    auto* out = reinterpret_cast<TColor32*>(screen_.scanLine(y));
    // Format_RGB32 expects the top byte to be 0xFF, so the buffer's alpha is overwritten in the
    // copy and left as it is in the buffer.
    for (int x = 0; x < w; ++x) out[x] = in[x] | 0xFF000000u;
  }
  // Device pixels onto device pixels: at a ratio of 2 the image covers the box at half its
  // pixel size, so nothing is scaled up.
  screen_.setDevicePixelRatio(PixelRatio());
  painter.drawImage(QPointF(0, 0), screen_);
  if (!overlay_.isEmpty()) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The 2-wide white line covers the middle of the 4-wide black one, leaving a dark edge of 1 on
    // each side.
    painter.setPen(QPen(Qt::black, 4));
    painter.drawPath(overlay_);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawPath(overlay_);
  }
}

void TPaintBox32::SetOverlay(const QPainterPath& path) {
  if (path == overlay_) return;
  overlay_ = path;
  update();
}

void TPaintBox32::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  QWidget::mousePressEvent(event);
}

void TPaintBox32::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      event->button() == Qt::LeftButton && pressed_ && rect().contains(event->position().toPoint());
  // Cleared even when the release falls outside the box, so an abandoned press cannot complete a
  // later click. Clicked is emitted after this.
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

namespace orrery {

void TPaintBox32::leaveEvent(QEvent* event) {
  emit MouseLeft();
  QWidget::leaveEvent(event);
}

void TPaintBox32::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Keypad Enter and keypad arrows carry KeypadModifier; dropping it lets them pass the NoModifier
  // test below.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (key == Qt::Key_Menu || (key == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
    event->accept();
    emit ContextMenuKey();
    return;
  }
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
      if (mods == Qt::NoModifier) {
        event->accept();
        emit KeyPressed(key, mods);
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void TPaintBox32::contextMenuEvent(QContextMenuEvent* event) {
  // Accepted here so that the request does not travel on to the parent widget.
  event->accept();
  if (event->reason() == QContextMenuEvent::Keyboard)
    emit ContextMenuKey();
  else
    emit ContextMenuAt(event->pos());
}

}  // namespace orrery
