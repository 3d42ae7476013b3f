// The chart's surface: a widget that shows a 32-bit back buffer. Only the colour channels reach
// the screen; alpha plays no part there, so cleared (0x00000000) pixels show black.
// The buffer always has the widget's size; a resize clears it.
#pragma once

#include <QImage>
#include <QWidget>

#include "render/Bitmap32.h"

namespace orrery {

class TPaintBox32 : public QWidget {
  Q_OBJECT

 public:
  explicit TPaintBox32(QWidget* parent = nullptr);

  // Sized on access as well as on resize: a hidden widget gets its resize events only when shown.
  TBitmap32& Buffer() { return Synced(); }
  const TBitmap32& Buffer() const { return Synced(); }
  // Shows the buffer's current pixels at the next paint.
  void Repaint() { update(); }

  // Tooltip text; its own setting, not inherited from the parent.
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& text) { setToolTip(text); }

 signals:
  // Left button pressed and released inside the box.
  void Clicked();
  // Every mouse move over the box, in box pixels, with or without a button held.
  void MouseMoved(Qt::KeyboardModifiers modifiers, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  TBitmap32& Synced() const;

  mutable TBitmap32 buffer_;
  QImage screen_;  // opaque copy of the buffer, reused between paints
  bool pressed_ = false;
};

}  // namespace orrery
