// A filled rectangle with a one-pixel black outline, used for the colour legend's swatches.
#pragma once

#include <QColor>
#include <QWidget>

namespace orrery {

class TShape : public QWidget {
  Q_OBJECT

 public:
  explicit TShape(QWidget* parent = nullptr);

  QColor Brush() const { return brush_; }
  void SetBrush(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor brush_ = Qt::white;
};

}  // namespace orrery
