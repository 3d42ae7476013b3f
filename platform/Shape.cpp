/*
 * Paints a solid colour with a black outline, repainting when the colour is set.
 */
#include "platform/Shape.h"

#include <QPainter>

namespace orrery {

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::SetBrush(const QColor& color) {
  brush_ = color;
  update();
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), brush_);
  painter.setPen(Qt::black);
  // A one-pixel outline reaches one pixel beyond the rectangle's width and height, hence the
  // shrinking.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace orrery
