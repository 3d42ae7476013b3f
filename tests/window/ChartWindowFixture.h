// The main window with its animation played by the test, tick by tick, and helpers that find
// the pixels of segments as laid out. Shared by the window test files.
#pragma once

#include <QPushButton>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "WindowFixture.h"
#include "chart/Animation.h"
#include "layout/Rings.h"
#include "platform/DirectoryListBox.h"
#include "platform/PaintBox32.h"
#include "platform/Timer.h"

namespace orrery::testing {

constexpr double kPi = kTwoPi / 2;
constexpr TColor32 kSentinel = 0xFF123456;  // no layer draws this; it shows an untouched buffer

// Every test plays the animation itself: the real timer is kept from delivering, so no tick
// runs between the steps a test takes, however slow the machine.
class ChartWindow : public testing::Window {
 protected:
  ChartWindow() { frm.AnimationTimer().blockSignals(true); }

  void Ticks(int n) {
    for (int i = 0; i < n; ++i) frm.Tick();
  }

  TPaintBox32& Pb() { return Control<TPaintBox32>("pb"); }
  TColor32 Shown(QPoint p) { return Pb().Buffer().Pixel(p.x(), p.y()); }
  QString Caption(const char* label) { return Control<QLabel>(label).text(); }
  QString PathOf(const char* relative) {
    return QString::fromStdString(frm.Root().Path()) + "/" + relative;
  }

  // The pixel holding the point at `radius` and `angle` about the layer's current centre.
  QPoint Polar(int layer, double radius, double angle) const {
    const TPoint c = View().Centre[static_cast<std::size_t>(layer)];
    return {static_cast<int>(std::floor(c.X + std::cos(angle) * radius)),
            static_cast<int>(std::floor(c.Y - std::sin(angle) * radius))};
  }
  // The middle of the element's segment as last drawn.
  QPoint Mid(const TTreeElement& e, int layer) const {
    const Sector s =
        layer == kMainLayer ? MainGeometry(View().MainRings, e).Current : e.Geometry(layer).Current;
    return Polar(layer, (s.InnerRadius + s.OuterRadius) / 2, (s.StartAngle + s.EndAngle) / 2);
  }

  // Through the window's platform window, as the windowing system delivers a move: the window
  // finds the paint box under the point itself. Qt drops a move to where the mouse already is,
  // so the mouse first leaves the paint box, which changes nothing.
  void Hover(QPoint p) {
    QTest::mouseMove(frm.windowHandle(), Pb().mapTo(&frm, QPoint(-4, -4)));
    QTest::mouseMove(frm.windowHandle(), Pb().mapTo(&frm, p));
  }
  void ClickChart(QPoint p) {
    Hover(p);
    QTest::mouseClick(&Pb(), Qt::LeftButton, {}, p);
  }
  void ClickUp() { QTest::mouseClick(&Control<QPushButton>("Button3"), Qt::LeftButton); }

  void ExpectSegmentsShown(int layer, const std::vector<const char*>& elements) {
    for (const char* name : elements) {
      const TTreeElement& e = At(name);
      EXPECT_EQ(Shown(Mid(e, layer)), e.Color) << name << " in layer " << layer;
    }
  }

  // The marker is opaque red blended over a cleared part of the detail bitmap, which leaves
  // premultiplied pure red there (alpha equal to red, no green or blue); no segment colour of
  // the Random scheme gives that. All of it lies in the marker's box around `m`, an outline of
  // diameter 6 covers several pixels, and each of them changes what the main layer shows.
  void ExpectMarkerAt(TPoint m) {
    const TBitmap32& detail = frm.LayerBitmap(kDetailLayer);
    const TBitmap32& main = frm.LayerBitmap(kMainLayer);
    int inBox = 0;
    for (int y = 0; y < detail.Height(); ++y)
      for (int x = 0; x < detail.Width(); ++x) {
        const TColor32 c = detail.Pixel(x, y);
        if ((c & 0xFFFF) != 0 || (c >> 24) != ((c >> 16) & 0xFF) || (c >> 24) < 0x40) continue;
        if (std::abs(x - m.X) <= 4 && std::abs(y - m.Y) <= 4) {
          ++inBox;
          EXPECT_NE(Shown({x, y}), main.Pixel(x, y)) << "marker pixel (" << x << ", " << y << ")";
        } else {
          ADD_FAILURE() << "red at (" << x << ", " << y << "), marker at (" << m.X << ", " << m.Y
                        << ")";
        }
      }
    EXPECT_GE(inBox, 8) << "marker at (" << m.X << ", " << m.Y << ")";
  }
};

}  // namespace orrery::testing
