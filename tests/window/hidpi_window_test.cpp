// The window on a high-density screen (run with QT_SCALE_FACTOR above 1): the chart is drawn at
// device resolution, while the layout, hover and clicks stay in the paint box's logical pixels,
// so the element under a point is the one drawn there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <optional>
#include <vector>

#include "ChartFixture.h"
#include "WindowFixture.h"
#include "layout/Rings.h"
#include "platform/PaintBox32.h"
#include "platform/Timer.h"

namespace orrery {
namespace {

using testing::ChartFixture;

double ScaleFactor() {
  return qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
}

int DeviceSize(int logical) {
  return static_cast<int>(std::ceil(logical * ScaleFactor() - 1e-9));
}

class HighDensityWindow : public testing::Window {
 protected:
  HighDensityWindow() { frm.AnimationTimer().blockSignals(true); }

  TPaintBox32& Pb() { return Control<TPaintBox32>("pb"); }
  void PlayTransition() {
    for (int i = 0; i < 25; ++i) frm.Tick();
  }
  // As the windowing system delivers a move, in logical window coordinates; the mouse first
  // leaves the box, since Qt drops a move to where the mouse already is.
  void Hover(QPoint p) {
    QTest::mouseMove(frm.windowHandle(), Pb().mapTo(&frm, QPoint(-4, -4)));
    QTest::mouseMove(frm.windowHandle(), Pb().mapTo(&frm, p));
  }
  // The colour shown around logical point p when the device pixels there are all one colour.
  std::optional<TColor32> ShownAround(QPoint p) {
    const TBitmap32& shown = Pb().Buffer();
    const double r = Pb().PixelRatio();
    const int x = static_cast<int>(p.x() * r), y = static_cast<int>(p.y() * r);
    const TColor32 c = shown.Pixel(x, y);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (shown.Pixel(x + dx, y + dy) != c) return std::nullopt;
    return c;
  }
};

TEST_F(HighDensityWindow, BitmapsHaveTheDeviceSizeAndTheLayoutStaysLogical) {
  ASSERT_GT(ScaleFactor(), 1) << "run with QT_SCALE_FACTOR above 1";
  TPaintBox32& pb = Pb();
  EXPECT_EQ(pb.PixelRatio(), ScaleFactor());
  EXPECT_EQ(pb.size(), QSize(638, 500));
  EXPECT_EQ(pb.Buffer().Width(), DeviceSize(638));
  EXPECT_EQ(pb.Buffer().Height(), DeviceSize(500));
  for (int layer = 0; layer < 2; ++layer) {
    EXPECT_EQ(frm.LayerBitmap(layer).Width(), DeviceSize(638));
    EXPECT_EQ(frm.LayerBitmap(layer).Height(), DeviceSize(500));
    EXPECT_EQ(frm.LayerBitmap(layer).PixelRatio, ScaleFactor());
  }
  ChartFixture fixture;
  Open(fixture);
  PlayTransition();
  // The layout in logical pixels, as at ratio 1: centre of the 638 x 500 box, and
  // "Angular Detail" rings of 3 levels up to the box's half height less the fan.
  EXPECT_EQ(View().Centre[0], (TPoint{319, 250}));
  EXPECT_EQ(View().LayerLevels[0], 4);
  const Sector& half = At("c_half").Geometry(0).Current;
  EXPECT_DOUBLE_EQ(half.StartAngle, kTwoPi / 4);
  EXPECT_DOUBLE_EQ(half.EndAngle, 3 * kTwoPi / 4);
}

TEST_F(HighDensityWindow, HoverAndClickFindTheElementDrawnAtEachLogicalPoint) {
  ChartFixture fixture;
  Open(fixture);
  PlayTransition();
  int onSegments = 0, onBackground = 0;
  for (int y = 4; y < 500; y += 6)
    for (int x = 4; x < 638; x += 6) {
      const QPoint p(x, y);
      const std::optional<TColor32> shown = ShownAround(p);
      if (!shown) continue;  // an edge: which side a point falls on is the layout's call
      Hover(p);
      const TTreeElement* hovered = View().Hovered;
      if (*shown == 0) {
        // The root is never drawn, but its own ring answers the mouse, as at ratio 1.
        EXPECT_TRUE(hovered == nullptr || hovered == &frm.Root())
            << "background at " << x << ", " << y << " hits " << hovered->Name();
        ++onBackground;
      } else {
        ASSERT_NE(hovered, nullptr) << "nothing hit at " << x << ", " << y;
        EXPECT_EQ(hovered->Color, *shown) << hovered->Name() << " at " << x << ", " << y;
        ++onSegments;
      }
    }
  EXPECT_GT(onSegments, 300);
  EXPECT_GT(onBackground, 300);

  // A click focuses what is drawn under it.
  TTreeElement& half = At("c_half");
  const Sector& s = half.Geometry(0).Current;
  const double a = (s.StartAngle + s.EndAngle) / 2, r = (s.InnerRadius + s.OuterRadius) / 2;
  const QPoint mid(static_cast<int>(319 + std::cos(a) * r),
                   static_cast<int>(250 - std::sin(a) * r));
  ASSERT_EQ(ShownAround(mid), half.Color);
  Hover(mid);
  QTest::mouseClick(&Pb(), Qt::LeftButton, {}, mid);
  EXPECT_EQ(View().DetailRoot, &half);
}

// The context menu acts on the element drawn under the point it opened at, whatever the ratio
// between device and logical pixels: Open hands the desktop that element's path.
TEST_F(HighDensityWindow, TheContextMenuActsOnTheElementDrawnUnderThePoint) {
  ChartFixture fixture;
  Open(fixture);
  PlayTransition();
  std::vector<QUrl> opened;
  frm.Desktop().OpenUrl = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  for (const char* name : {"d_quarter.bin", "c_half", "b_quarter", "c_half/c1", "b_quarter/b1"}) {
    const TTreeElement& e = At(name);
    const Sector& s = e.Geometry(0).Current;
    const double a = (s.StartAngle + s.EndAngle) / 2, r = (s.InnerRadius + s.OuterRadius) / 2;
    const QPoint p(static_cast<int>(319 + std::cos(a) * r),
                   static_cast<int>(250 - std::sin(a) * r));
    ASSERT_EQ(ShownAround(p), e.Color) << name;
    opened.clear();
    QTimer inMenu;
    inMenu.setSingleShot(true);
    QObject::connect(&inMenu, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      QAction* chosen = nullptr;
      for (QAction* action : menu->actions())
        if (action->text() == "Open") chosen = action;
      menu->close();
      if (chosen != nullptr) chosen->trigger();
    });
    inMenu.start(0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, p, Pb().mapToGlobal(p));
    QApplication::sendEvent(&Pb(), &event);
    ASSERT_EQ(opened.size(), 1u) << name;
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), fixture.Path() + "/" + name) << name;
  }
}

}  // namespace
}  // namespace orrery
