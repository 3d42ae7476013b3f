// The chart's surface: a widget that shows a 32-bit back buffer. Only the colour channels reach
// the screen; alpha plays no part there, so cleared (0x00000000) pixels show black.
// The buffer always has the widget's size in device pixels (its size in logical pixels times the
// screen's device pixel ratio, rounded up), so that a high-density screen shows it pixel for
// pixel; a resize or a change of ratio clears it. Mouse positions stay in logical pixels.
// The box takes focus on a click or Tab and reports the chart's keys; an outline drawn over the
// buffer on screen (the keyboard cursor) never touches the buffer's pixels.
#pragma once

#include <QImage>
#include <QPainterPath>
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

  // Device pixels per logical pixel of the screen the box is on; 1 on an ordinary screen.
  double PixelRatio() const { return devicePixelRatioF(); }
  // The buffer's size: the box's size in device pixels.
  int DeviceWidth() const { return DevicePixels(width()); }
  int DeviceHeight() const { return DevicePixels(height()); }

  // Tooltip text; its own setting, not inherited from the parent.
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& text) { setToolTip(text); }

  // A path in box pixels, outlined on screen over the buffer (light line on a dark edge, seen
  // on any colour); an empty path shows nothing.
  void SetOverlay(const QPainterPath& path);
  const QPainterPath& Overlay() const { return overlay_; }

 signals:
  // Left button pressed and released inside the box.
  void Clicked();
  // Every mouse move over the box, in box pixels, with or without a button held.
  void MouseMoved(Qt::KeyboardModifiers modifiers, int x, int y);
  // The mouse left the box.
  void MouseLeft();
  // A key of the chart while the box has focus: an arrow, Return or Enter, Backspace. Every
  // other key goes on to the parents (window shortcuts).
  void KeyPressed(int key, Qt::KeyboardModifiers modifiers);
  // The context menu asked for with the mouse, at box pixel `pos`.
  void ContextMenuAt(QPoint pos);
  // The context menu asked for from the keyboard (the Menu key or Shift+F10).
  void ContextMenuKey();
  // The device pixel ratio changed (the window moved to another screen, or the screen's scale
  // changed): the size in device pixels may differ although the logical size holds.
  void PixelRatioChanged();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TBitmap32& Synced() const;
  int DevicePixels(int logical) const;
  // Tells the owner once when the ratio differs from the one last seen.
  void NoticePixelRatio();

  mutable TBitmap32 buffer_;
  QImage screen_;  // opaque copy of the buffer, reused between paints
  bool pressed_ = false;
  QPainterPath overlay_;
  double ratio_ = 0;  // device pixel ratio last seen; 0 before the first look
};

}  // namespace orrery
