// Faults of the chart that a user could meet in the window, each played through the real window
// tick by tick: detail segments drawn past 2pi that could not be hovered or clicked, a colour
// change that froze a running transition half-morphed, a resize that left the chart black, and
// frames piling up while a centre stood at or past the paint box's left edge.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "ChartFixture.h"
#include "ChartWindowFixture.h"
#include "WindowFixture.h"
#include "chart/Animation.h"
#include "chart/Colors.h"
#include "chart/LayerRenderer.h"
#include "layout/Rings.h"
#include "platform/PaintBox32.h"
#include "platform/Timer.h"
#include "support/TempFolder.h"

namespace orrery {
namespace {

using testing::ChartFixture;
using testing::TempFolder;

class WindowFaults : public testing::ChartWindow {
 protected:
  void Ticks(int n = kTransitionFrames) { ChartWindow::Ticks(n); }

  // The layer's bitmap holds exactly its final frame (with the focus marker, which lies on the
  // detail bitmap), as drawn afresh into a clear bitmap: nothing of an earlier frame is left.
  void ExpectOnlyTheFinalFrame(int layer) {
    const TBitmap32Ex& drawn = frm.LayerBitmap(layer);
    TBitmap32Ex fresh;
    fresh.SetSize(drawn.Width(), drawn.Height());
    TBitmapSegmentPainter painter(fresh);
    const auto L = static_cast<std::size_t>(layer);
    DrawLayer(frm.Root(), View().Centre[L], 1, layer, 1.0, false, View().LayerLevels[L], painter);
    const TTreeElement* marked = View().DetailRoot;
    if (layer == kDetailLayer && marked != nullptr && marked->Level() < View().LayerLevels[0]) {
      const TPoint m = MarkerPoint(marked->Geometry(kMainLayer).Current, View().Centre[0]);
      const int h = kMarkerHalfSize;
      fresh.Ellipse({FixedFromInt(m.X - h), FixedFromInt(m.Y - h), FixedFromInt(m.X + h),
                     FixedFromInt(m.Y + h)},
                    kMarkerColor, kMarkerStyle);
    }
    int differ = 0;
    for (int y = 0; y < drawn.Height(); ++y)
      for (int x = 0; x < drawn.Width(); ++x) differ += drawn.Pixel(x, y) != fresh.Pixel(x, y);
    EXPECT_EQ(differ, 0) << "pixels of layer " << layer << " that its final frame does not draw";
  }
};

// a_dir takes 7/8 of the circle and z_dir the last eighth (7pi/4..2pi), so the detail rings of
// z_dir run past 2pi in every mode; its later child q.bin is the segment that crosses 3 o'clock.
TEST_F(WindowFaults, DetailSegmentsPastTwoPiAreHoveredAndClicked) {
  TempFolder folder;
  folder.File("a_dir/a.bin", std::string(7000, 'x'));
  folder.File("z_dir/p.bin", std::string(500, 'x'));
  folder.File("z_dir/q.bin", std::string(500, 'x'));
  for (const int mode : {kModeAngularDetail, kModeDetailOutside, kModeDetailInside}) {
    SCOPED_TRACE(mode);
    ClickMode(mode);
    Open(QString::fromStdString(folder.path()));
    Ticks();
    ClickChart(Mid(At("z_dir"), kMainLayer));
    Ticks();
    ASSERT_EQ(View().DetailRoot, &At("z_dir"));

    TTreeElement& q = At("z_dir/q.bin");
    const Sector& s = q.Geometry(kDetailLayer).Current;
    ASSERT_GT(s.EndAngle, kTwoPi + 0.1);
    // Halfway from 3 o'clock to where q.bin ends one turn on: drawn in q.bin's colour.
    const QPoint p =
        Polar(kDetailLayer, (s.InnerRadius + s.OuterRadius) / 2, (s.EndAngle - kTwoPi) / 2);
    EXPECT_EQ(Shown(p), q.Color);
    Hover(p);
    EXPECT_EQ(View().Hovered, &q);
    EXPECT_EQ(Control<QLabel>("lbCur").text(),
              QString::fromStdString(folder.path()) + "/z_dir/q.bin");
    ClickChart(p);
    EXPECT_EQ(View().DetailRoot, &q);
  }
}

// In "Angular Detail" a focus glides both centres over the first 15 frames.
TEST_F(WindowFaults, AColourChangeLetsARunningTransitionPlayOnInTheNewColours) {
  ChartFixture fixture;
  Open(fixture);
  Ticks();
  ClickChart(Mid(At("c_half"), kMainLayer));
  ASSERT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{0, 0}));
  Ticks(5);

  ClickItem("rgColor", kColorAge);
  EXPECT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{5, 5}));
  Ticks(kTransitionFrames - 5);
  EXPECT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{21, 21}));
  EXPECT_EQ(View().Centre, View().CentreTo);  // both glides arrived
  for (const auto& [name, layer] : {std::pair{"b_quarter", kMainLayer},
                                    {"d_quarter.bin", kMainLayer},
                                    {"c_half/c1", kDetailLayer},
                                    {"c_half/c1/c2/g.bin", kDetailLayer}}) {
    const LayerGeom& g = At(name).Geometry(layer);
    EXPECT_NEAR(g.Current.InnerRadius, g.To.InnerRadius, 0.05) << name;
    EXPECT_NEAR(g.Current.OuterRadius, g.To.OuterRadius, 0.05) << name;
    EXPECT_NEAR(g.Current.EndAngle, g.To.EndAngle, 1e-3) << name;
  }
  // Age colours every entry written just now red, darker at even positions.
  EXPECT_EQ(At("b_quarter").Color, 0xFFAA0000u);
  ExpectSegmentsShown(kMainLayer, {"b_quarter", "d_quarter.bin"});
  ExpectSegmentsShown(kDetailLayer, {"c_half", "c_half/c1", "c_half/c1/c2", "c_half/c1/c2/g.bin"});

  // At rest, a colour change redraws each layer once.
  ClickItem("rgColor", kColorFiletype);
  EXPECT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{20, 20}));
  frm.Tick();
  EXPECT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{21, 21}));
  ExpectSegmentsShown(kMainLayer, {"b_quarter", "d_quarter.bin"});
  ExpectSegmentsShown(kDetailLayer, {"c_half", "c_half/c1", "c_half/c1/c2", "c_half/c1/c2/g.bin"});
}

TEST_F(WindowFaults, AfterAResizeTheChartIsDrawnAtOnceWithItsCentresAndRadii) {
  ChartFixture fixture;
  ClickMode(kModeDetailOutside);
  Open(fixture);
  Ticks();
  ClickChart(Mid(At("c_half"), kMainLayer));
  Ticks();
  const PerLayer<TPoint> centres = View().Centre;
  const LayerGeom main = At("b_quarter").Geometry(kMainLayer);
  const LayerGeom detail = At("c_half/c1").Geometry(kDetailLayer);

  for (const QSize size : {QSize(1100, 640), QSize(900, 500)}) {
    SCOPED_TRACE(size.width());
    frm.resize(size);
    QApplication::processEvents();
    ASSERT_EQ(frm.LayerBitmap(kMainLayer).Width(), Pb().width());
    // No tick has run: the chart is on screen all the same, where it stood.
    EXPECT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{21, 21}));
    EXPECT_EQ(View().Centre, centres);
    EXPECT_EQ(At("b_quarter").Geometry(kMainLayer), main);
    EXPECT_EQ(At("c_half/c1").Geometry(kDetailLayer), detail);
    ExpectSegmentsShown(kMainLayer, {"b_quarter", "d_quarter.bin"});
    ExpectSegmentsShown(kDetailLayer, {"c_half", "c_half/c1", "c_half/c1/c2"});
    ExpectOnlyTheFinalFrame(kMainLayer);
    ExpectOnlyTheFinalFrame(kDetailLayer);
  }

  // A focus one level down moves the detail layer alone; its frames composite the main layer
  // as the resize left it, whole.
  ClickChart(Mid(At("c_half/c1"), kDetailLayer));
  ASSERT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{21, 0}));
  Ticks();
  ExpectSegmentsShown(kMainLayer, {"b_quarter", "d_quarter.bin"});
  ExpectSegmentsShown(kDetailLayer, {"c_half/c1", "c_half/c1/c2", "c_half/c1/c2/g.bin"});
}

TEST_F(WindowFaults, FramesNeverPileUpWhileACentreStandsAtTheLeftEdge) {
  // A paint box 200 pixels wide: "Angular Detail" sets both centres 150 pixels from the box's
  // middle, away from the focused segment, here beyond the box's left edge.
  frm.resize(TfrmMain::kPanelWidth + 2 * TfrmMain::kChartInset + 200, frm.height());
  QApplication::processEvents();
  ASSERT_EQ(Pb().width(), 200);
  ChartFixture fixture;
  Open(fixture);
  Ticks();
  ClickChart(Mid(At("b_quarter"), kMainLayer));
  ASSERT_EQ(View().DetailRoot, &At("b_quarter"));
  Ticks();
  ASSERT_LE(View().Centre[0].X, 1);
  ExpectOnlyTheFinalFrame(kMainLayer);
  ExpectOnlyTheFinalFrame(kDetailLayer);
}

}  // namespace
}  // namespace orrery
