// The chart as it reaches the paint box through the real window: the animation played tick by
// tick, hover and clicks on the chart, "up", the directory list and the colour schemes. Pixels
// are read at the middle of a segment as laid out, so the figures follow the layout rather than
// restating it.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ChartFixture.h"
#include "ChartWindowFixture.h"
#include "WindowFixture.h"
#include "chart/Animation.h"
#include "chart/Colors.h"
#include "layout/HitTest.h"
#include "layout/Rings.h"
#include "platform/DirectoryListBox.h"
#include "platform/PaintBox32.h"
#include "platform/RadioGroup.h"
#include "platform/Timer.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

namespace orrery {
namespace {

using testing::Both;
using testing::ChartFixture;
using testing::TempFolder;

using testing::ChartWindow;
using testing::kPi;
using testing::kSentinel;

TEST_F(ChartWindow, OpenGrowsTheRingsInTwentyOneTicksThenTheChartRests) {
  ChartFixture fixture;
  Open(fixture);
  Ticks(20);
  EXPECT_EQ(View().FrameCount()[0], 20);
  frm.Tick();
  EXPECT_EQ(View().FrameCount()[0], 21);
  EXPECT_TRUE(frm.AnimationTimer().Enabled());  // on again after the tick

  ExpectSegmentsShown(0, {"b_quarter", "b_quarter/b1", "b_quarter/b1/b2", "c_half", "c_half/c1",
                          "c_half/c1/c2", "d_quarter.bin"});
  const std::pair<const char*, QPoint> black[] = {
      {"centre", Polar(0, 0, 0)},
      {"the root's own ring", Polar(0, 75, kPi)},
      {"level 4, beyond the main limit", Polar(0, 275, kPi / 4)},
      {"beyond every ring", Polar(0, 300, kPi)},
  };
  for (const auto& [where, p] : black) EXPECT_EQ(Shown(p), 0x00000000u) << where;
  // The paint box puts the back buffer on screen.
  const QPoint half = Mid(At("c_half"), 0);
  EXPECT_EQ(Pb().grab().toImage().pixel(half), At("c_half").Color);

  // Resting ticks leave every pixel alone, even one that no frame would draw.
  Pb().Buffer().SetPixel(0, 0, kSentinel);
  const QImage rested = Pb().Buffer().Image();
  Ticks(3);
  EXPECT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{21, 21}));
  EXPECT_EQ(Pb().Buffer().Image(), rested);
}

TEST_F(ChartWindow, TheWindowsTimerPlaysTheTransition) {
  frm.AnimationTimer().blockSignals(false);
  ChartFixture fixture;
  Open(fixture);
  QSignalSpy ticks(&frm.AnimationTimer(), &TTimer::Timer);
  // Waits on delivered ticks, not on time: each wait ends at the next tick.
  while (View().FrameCount()[0] < kTransitionFrames && ticks.wait(10000)) {
  }
  ASSERT_EQ(View().FrameCount()[0], kTransitionFrames);
  ExpectSegmentsShown(0, {"c_half", "d_quarter.bin"});
}

TEST_F(ChartWindow, HoverNamesTheSegmentAndAClickOpensTheDetailRingsInEveryMode) {
  ChartFixture fixture;
  for (const int mode : {kModeAngularDetail, kModeDetailOutside, kModeDetailInside}) {
    SCOPED_TRACE(mode);
    ClickMode(mode);
    Open(fixture);  // drops the detail view of the mode before
    Ticks(kTransitionFrames);
    TTreeElement& half = At("c_half");
    const QPoint p = Mid(half, 0);

    Hover(p);
    EXPECT_EQ(View().Hovered, &half);
    EXPECT_EQ(Caption("lbCur"), PathOf("c_half"));
    EXPECT_EQ(Pb().Hint(), PathOf("c_half"));
    Hover(Polar(0, 0, 0));
    EXPECT_EQ(View().Hovered, nullptr);
    EXPECT_EQ(Caption("lbCur"), "-");
    EXPECT_EQ(Pb().Hint(), "-");

    ClickChart(p);
    EXPECT_EQ(View().DetailRoot, &half);
    EXPECT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{0, 0}));  // the first focus moves both
    EXPECT_EQ(Control<TDirectoryListBox>("dirBox").Directory(), PathOf("c_half"));

    Ticks(kTransitionFrames);
    EXPECT_EQ(View().Centre, View().CentreTo);
    ExpectSegmentsShown(1, {"c_half", "c_half/c1", "c_half/c1/c2", "c_half/c1/c2/g.bin"});
    ExpectMarkerAt(MarkerPoint(half.Geometry(kMainLayer).Current, View().Centre[0]));
  }
}

// 3 o'clock is angle 0 and a full turn at once: there b_quarter starts, d_quarter ends and the
// empty a_empty sits (0..0). A shared edge goes to the earlier sibling, and a point beyond a
// segment's outer radius belongs to what lies below it; a pixel either side is plain.
TEST_F(ChartWindow, HoverOnTheBoundaryAtThreeOClockFollowsTheHitTestRule) {
  ChartFixture fixture;
  Open(fixture);
  Ticks(21);
  const TPoint c = View().Centre[kMainLayer];
  ASSERT_EQ(c.X, std::floor(c.X));
  ASSERT_EQ(c.Y, std::floor(c.Y));
  const auto ringMiddle = [&](const char* element) {
    const Sector s = MainGeometry(View().MainRings, At(element)).Current;
    return (s.InnerRadius + s.OuterRadius) / 2;
  };
  const struct {
    const char* ring;  // whose ring the point lies in
    int dy;            // pixels below 3 o'clock
    const char* hovered;
  } cases[] = {
      {"b_quarter", 0, "a_empty"},
      {"b_quarter", -1, "b_quarter"},
      {"b_quarter", 1, "d_quarter.bin"},
      {"b_quarter/b1", 0, "b_quarter/b1"},
      {"b_quarter/b1/b2", 0, "b_quarter/b1/b2"},
  };
  for (const auto& t : cases) {
    const QPoint p(static_cast<int>(c.X + std::floor(ringMiddle(t.ring))),
                   static_cast<int>(c.Y) + t.dy);
    Hover(p);
    ASSERT_NE(View().Hovered, nullptr) << t.ring << " " << t.dy;
    EXPECT_EQ(View().Hovered, &At(t.hovered))
        << t.ring << " " << t.dy << ": " << View().Hovered->Name();
    const TPolar at = PolarPosition(p.x(), p.y(), c);
    EXPECT_EQ(View().Hovered, ElementAt(frm.Root(), kMainLayer, at.Radius, at.Angle));
  }
}

TEST_F(ChartWindow, DetailClicksUpAndTheDirectoryListMoveTheFocus) {
  ChartFixture fixture;
  Open(fixture);
  Ticks(kTransitionFrames);
  ClickChart(Mid(At("c_half"), 0));
  Ticks(kTransitionFrames);

  // Deeper: the detail rings lie over the main rings and are searched first.
  TTreeElement& c1 = At("c_half/c1");
  ClickChart(Mid(c1, 1));
  EXPECT_EQ(Caption("lbCur"), PathOf("c_half/c1"));
  EXPECT_EQ(View().DetailRoot, &c1);
  EXPECT_EQ(View().FrameCount()[1], 0);
  EXPECT_FALSE(View().AnglesFirst()[1]);
  Ticks(kTransitionFrames);
  ExpectSegmentsShown(1, {"c_half/c1", "c_half/c1/c2", "c_half/c1/c2/g.bin"});
  ExpectMarkerAt(MarkerPoint(c1.Geometry(kMainLayer).Current, View().Centre[0]));

  ClickUp();
  EXPECT_EQ(View().DetailRoot, &At("c_half"));
  EXPECT_EQ(View().FrameCount()[1], 0);
  EXPECT_TRUE(View().AnglesFirst()[1]);
  EXPECT_EQ(Control<TDirectoryListBox>("dirBox").Directory(), PathOf("c_half"));
  Ticks(kTransitionFrames);
  ExpectSegmentsShown(1, {"c_half", "c_half/c1", "c_half/c1/c2"});

  ClickUp();  // c_half lies directly below the root: the detail view closes
  EXPECT_EQ(View().DetailRoot, nullptr);
  Ticks(kTransitionFrames);
  EXPECT_EQ(View().CentreTo, Both({319, 250}));
  EXPECT_EQ(View().Centre[0], (TPoint{319, 250}));
  EXPECT_EQ(Pb().Buffer().Image(), frm.LayerBitmap(kMainLayer).Image());

  const QString root = QString::fromStdString(fixture.Path());
  const struct {
    QString clicked;
    const TTreeElement* focused;
    QString listed;  // the list box then follows the focused folder
  } jumps[] = {
      {PathOf("c_half/c1/c2"), &At("c_half/c1/c2"), PathOf("c_half/c1/c2")},
      {root.left(root.lastIndexOf('/')), &frm.Root(), root},  // outside the scanned folder
  };
  for (const auto& jump : jumps) {
    SCOPED_TRACE(jump.clicked.toStdString());
    ClickListed(jump.clicked);
    EXPECT_EQ(View().DetailRoot, jump.focused);
    EXPECT_EQ(View().FrameCount()[1], 0);
    EXPECT_EQ(Control<TDirectoryListBox>("dirBox").Directory(), jump.listed);
  }
  Ticks(kTransitionFrames);
  ExpectSegmentsShown(1, {"b_quarter", "c_half", "d_quarter.bin"});
}

// File names are bytes: "caf\xE9" and "caf\xE8" (Latin-1 e-acute and e-grave) are not UTF-8.
// The hover text must keep them apart, and the directory list must show such a folder when it
// is focused and focus it again when it is clicked. How the bytes read is the window's choice.
TEST_F(ChartWindow, NamesThatAreNotUtf8ShowApartAndRoundTripThroughTheDirectoryList) {
  TempFolder folder;
  folder.File("caf\xE9/a.bin", std::string(2000, 'a'));
  folder.File("caf\xE8/b.bin", std::string(1000, 'b'));
  Open(QString::fromStdString(folder.path()));
  Ticks(kTransitionFrames);
  TTreeElement& acute = At("caf\xE9");
  TTreeElement& grave = At("caf\xE8");

  Hover(Mid(acute, 0));
  ASSERT_EQ(View().Hovered, &acute);
  const QString acuteText = Caption("lbCur");
  EXPECT_EQ(Pb().Hint(), acuteText);
  Hover(Mid(grave, 0));
  ASSERT_EQ(View().Hovered, &grave);
  const QString graveText = Caption("lbCur");
  EXPECT_TRUE(acuteText.startsWith(QString::fromStdString(folder.path()) + "/caf"))
      << acuteText.toStdString();
  EXPECT_NE(acuteText, graveText) << "two names that differ in one byte read the same";

  ClickChart(Mid(acute, 0));
  ASSERT_EQ(View().DetailRoot, &acute);
  const QString listed = Control<TDirectoryListBox>("dirBox").Directory();
  EXPECT_NE(listed, QString::fromStdString(folder.path())) << "the list shows the folder";
  ClickChart(Mid(grave, 0));
  ASSERT_EQ(View().DetailRoot, &grave);
  ClickListed(listed);  // back to the first folder through the list
  EXPECT_EQ(View().DetailRoot, &acute);
}

// m_dir/x.jpg, x.jpg and z.bin, 1000 bytes each: x.jpg is the second entry of the root, so
// Filetype draws it darker, while m_dir/x.jpg is the first of its folder. Last written, in
// UTC, with the window's clock at kNow (2020-01-01 00:00): z.bin just now, x.jpg half a year
// (182.5 days) before, m_dir/x.jpg a year before, m_dir half a year ahead.
class ColourWindow : public ChartWindow {
 protected:
  static constexpr long long kNowSeconds = 1577836800;  // 2020-01-01 00:00 UTC
  static constexpr double kNow = 43831.0;               // the same as a date-time value
  static constexpr long long kHalfYear = 15768000;      // 182.5 days

  ColourWindow() {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    for (const char* file : {"m_dir/x.jpg", "x.jpg", "z.bin"}) folder.File(file, kThousand);
    folder.SetModified("z.bin", kNowSeconds);
    folder.SetModified("x.jpg", kNowSeconds - kHalfYear);
    folder.SetModified("m_dir/x.jpg", kNowSeconds - 2 * kHalfYear);
    folder.SetModified("m_dir", kNowSeconds + kHalfYear);
    frm.SetClock([] { return kNow; });
  }
  void OpenFolder() { Open(QString::fromStdString(folder.path())); }
  bool LegendShown() { return Control<QGroupBox>("gbColorLegend").isVisible(); }

  static inline const std::string kThousand = std::string(1000, 'x');
  static inline const std::vector<const char*> kElements{"m_dir", "m_dir/x.jpg", "x.jpg", "z.bin"};
  testing::ScopedEnv timeZone{"TZ"};  // put back, and tzset, when the test ends
  TempFolder folder;
};

TEST_F(ColourWindow, EachSchemeRedrawsTheChartOnceInItsColours) {
  OpenFolder();
  Ticks(kTransitionFrames);
  const struct {
    int item;
    bool legend;
    // Colours of kElements; none for Random, which must only differ from the scheme before.
    std::optional<std::vector<TColor32>> colors;
  } schemes[] = {
      {kColorFiletype, true, {{0xFFBFBFBF, 0xFF0000FF, 0xFF0000AA, 0xFF7F7F00}}},
      // Yellow half a year ahead, blue a year old, magenta half a year old (darker: second
      // of the root), red new.
      {kColorAge, false, {{0xFFFFFF00, 0xFF0000FF, 0xFFAA00AA, 0xFFFF0000}}},
      {kColorRandom, false, std::nullopt},
  };
  std::vector<TColor32> before;
  for (const auto& scheme : schemes) {
    SCOPED_TRACE(scheme.item);
    ClickItem("rgColor", scheme.item);
    EXPECT_EQ(View().ColorMode, scheme.item);
    EXPECT_EQ(LegendShown(), scheme.legend);
    EXPECT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{20, 20}));

    frm.Tick();
    EXPECT_EQ(View().FrameCount(), (PerLayer<std::int32_t>{21, 21}));
    std::vector<TColor32> colors;
    for (const char* name : kElements) colors.push_back(At(name).Color);
    if (scheme.colors) {
      EXPECT_EQ(colors, *scheme.colors);
    } else {
      for (std::size_t i = 0; i < colors.size(); ++i) EXPECT_NE(colors[i], before[i]) << i;
    }
    ExpectSegmentsShown(0, kElements);
    before = colors;

    Pb().Buffer().SetPixel(0, 0, kSentinel);
    frm.Tick();  // the redraw was a single frame
    EXPECT_EQ(Shown({0, 0}), kSentinel);
  }
}

TEST_F(ColourWindow, OpenWithFiletypeChosenColoursTheNewTreeAtRandom) {
  OpenFolder();
  ClickItem("rgColor", kColorFiletype);
  OpenFolder();
  Ticks(kTransitionFrames);
  EXPECT_EQ(Control<TRadioGroup>("rgColor").ItemIndex(), kColorFiletype);
  EXPECT_TRUE(LegendShown());
  // Random channels stop at 254, so no random colour is Filetype's blue.
  EXPECT_NE(At("m_dir/x.jpg").Color, 0xFF0000FFu);
  EXPECT_NE(At("m_dir").Color, 0xFFBFBFBFu);
  ExpectSegmentsShown(0, kElements);
}

}  // namespace
}  // namespace orrery
