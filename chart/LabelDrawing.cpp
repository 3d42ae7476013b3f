#include "chart/LabelDrawing.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace orrery {

namespace {

// Names longer than this many characters are cut: a label is a hint, the status bar has all.
constexpr qsizetype kLongestName = 28;

QColor ColorOf(TColor32 c) {
  return QColor::fromRgba(c);
}

}  // namespace

TLabelDrawing::TLabelDrawing() {
  // Without an application there are no fonts: no text measures, and nothing is placed.
  if (QGuiApplication::instance() == nullptr) return;
  font_ = QGuiApplication::font();
  // Pixel sizes, so that the text is as large on the chart's own pixels as on the desktop, and
  // scales with the device's pixels alone; no hinting, so that widths scale exactly too.
  font_.setPixelSize(std::max(QFontInfo(font_).pixelSize(), 8));
  font_.setHintingPreference(QFont::PreferNoHinting);
  const auto metrics = std::make_shared<QFontMetricsF>(font_);
  metrics_.LineHeight = metrics->height();
  metrics_.Width = [metrics](const std::string& text) {
    return metrics->horizontalAdvance(QString::fromStdString(text));
  };
}

TLabelDrawing::~TLabelDrawing() = default;

std::string TLabelDrawing::ShownName(std::string_view raw) {
  QString name = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
  for (QChar& c : name)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
      c = QChar(QChar::ReplacementCharacter);
  if (name.size() > kLongestName) {
    qsizetype cut = kLongestName - 1;
    if (name[cut - 1].isHighSurrogate()) --cut;  // never half a character
    name = name.left(cut) + QChar(0x2026);
  }
  return name.toStdString();
}

bool TLabelDrawing::Background(const TBitmap32& frame, const TLabelBox& box, double pixelRatio) {
  const QImage& image = frame.Image();
  if (image.isNull()) return false;
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (const TLabelPoint& c : box.Corners()) {
    left = std::min(left, c.X);
    right = std::max(right, c.X);
    top = std::min(top, c.Y);
    bottom = std::max(bottom, c.Y);
  }
  const auto pixel = [&](double v, int limit) {
    return static_cast<int>(std::clamp(std::floor(v * pixelRatio), 0.0, double(limit)));
  };
  const int x0 = pixel(left - 1, image.width()), x1 = pixel(right + 1, image.width() - 1);
  const int y0 = pixel(top - 1, image.height()), y1 = pixel(bottom + 1, image.height() - 1);
  for (int y = y0; y <= y1; ++y) {
    const auto* row = reinterpret_cast<const TColor32*>(image.constScanLine(y));
    for (int x = x0; x <= x1; ++x)
      if ((row[x] & 0x00FFFFFFu) != 0) return false;
  }
  return true;
}

void TLabelDrawing::Draw(TBitmap32& target, std::span<const TLabelPlacement> labels,
                         double pixelRatio) const {
  QImage& image = target.Image();
  if (image.isNull() || labels.empty()) return;
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  painter.scale(pixelRatio, pixelRatio);
  const QFontMetricsF metrics(font_);
  for (const TLabelPlacement& p : labels) {
    if (p.Kind != TLabelKind::Outside) continue;
    const QLineF leader(p.Anchor.X, p.Anchor.Y, p.LeaderTo.X, p.LeaderTo.Y);
    painter.setPen(QPen(ColorOf(p.Halo), 3 * kLabelHalo, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(leader);
    painter.setPen(QPen(ColorOf(p.Text), kLabelHalo, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(leader);
  }
  painter.setFont(font_);
  for (const TLabelPlacement& p : labels) {
    painter.save();
    painter.translate(p.Box.Centre.X, p.Box.Centre.Y);
    painter.rotate(p.Box.Angle * 180 / std::numbers::pi);
    const double lineHeight = metrics.height();
    const double top = -lineHeight * static_cast<double>(p.Lines.size()) / 2;
    for (std::size_t i = 0; i < p.Lines.size(); ++i) {
      const QString line = QString::fromStdString(p.Lines[i]);
      const QPointF at(-metrics.horizontalAdvance(line) / 2,
                       top + lineHeight * static_cast<double>(i) + metrics.ascent());
      // The halo: the text in the other colour, a halo's width off in eight directions. Glyphs
      // come from the font's cache, where an outline stroked each time would cost far more.
      painter.setPen(ColorOf(p.Halo));
      for (const QPointF off : {QPointF(-1, -1), QPointF(0, -1), QPointF(1, -1), QPointF(-1, 0),
                                QPointF(1, 0), QPointF(-1, 1), QPointF(0, 1), QPointF(1, 1)})
        painter.drawText(at + off * kLabelHalo, line);
      painter.setPen(ColorOf(p.Text));
      painter.drawText(at, line);
    }
    painter.restore();
  }
}

}  // namespace orrery
