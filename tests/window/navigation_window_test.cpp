// Finding one's way in the window: the path bar, Back and Forward over the focus history, the
// note over a detail view the detail rings cannot reach, several sources opened again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChartWindowFixture.h"
#include "support/TempFolder.h"
#include "window/PathBar.h"

namespace orrery {
namespace {

using testing::ChartFixture;
using testing::TempFolder;

class Navigation : public testing::ChartWindow {
 protected:
  TPathBar& Bar() { return Control<TPathBar>("pathBar"); }
  QToolButton& BarButton(const char* name) { return Control<QToolButton>(name); }
  void WindowKey(QKeySequence keys) {
    QApplication::setActiveWindow(&frm);
    QTest::keySequence(&frm, keys);
  }
  // The path bar's parts as shown: buttons and text alike, left to right ("*" marks the
  // marked button).
  std::vector<QString> BarParts() {
    std::vector<std::pair<int, QString>> at;
    for (QWidget* w : Bar().findChildren<QWidget*>()) {
      if (!w->isVisible() || w->parentWidget() == &Bar()) continue;  // Back, Forward, holders
      const QPoint x = w->mapTo(&Bar(), QPoint(0, 0));
      if (const auto* b = qobject_cast<QToolButton*>(w))
        at.emplace_back(x.x(), (b->isChecked() ? "*" : "") + b->text());
      else if (const auto* l = qobject_cast<QLabel*>(w); l != nullptr && l->text() != "\u203A")
        at.emplace_back(x.x(), l->text());
    }
    std::sort(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QString> out;
    for (const auto& [x, text] : at) out.push_back(text);
    return out;
  }
  QToolButton* PartButton(const QString& text) {
    for (QToolButton* b : Bar().Buttons())
      if (b->text() == text) return b;
    return nullptr;
  }
  const TTreeElement* Detail() const { return View().DetailRoot; }
};

// Every way of moving the focus is one move of the history, and every way of going Back and
// Forward retraces them; a new move drops what lay ahead.
TEST_F(Navigation, BackAndForwardRetraceEveryKindOfFocusMove) {
  ChartFixture fixture;
  Open(fixture);
  Ticks(21);
  // Each row: a step and the detail root after it ("" none).
  const std::function<void()> clickC = [&] { ClickChart(Mid(At("c_half"), kMainLayer)); };
  const std::function<void()> clickC1 = [&] { ClickChart(Mid(At("c_half/c1"), kMainLayer)); };
  const std::function<void()> clickB = [&] { ClickChart(Mid(At("b_quarter"), kMainLayer)); };
  const std::function<void()> up = [&] { ClickUp(); };
  const std::function<void()> listB1 = [&] { ClickListed(PathOf("b_quarter/b1")); };
  const std::function<void()> barC = [&] {
    QToolButton* c = PartButton("c_half");
    ASSERT_NE(c, nullptr);
    QTest::mouseClick(c, Qt::LeftButton);
  };
  const std::function<void()> altLeft = [&] { WindowKey(QKeySequence(Qt::ALT | Qt::Key_Left)); };
  const std::function<void()> altRight = [&] { WindowKey(QKeySequence(Qt::ALT | Qt::Key_Right)); };
  const std::function<void()> backButton = [&] {
    QTest::mouseClick(&BarButton("pathBack"), Qt::LeftButton);
  };
  // The mouse's own back and forward buttons, over the chart and over the directory list.
  const std::function<void()> mouseBack = [&] { QTest::mouseClick(&Pb(), Qt::BackButton); };
  const std::function<void()> mouseForward = [&] {
    QTest::mouseClick(Control<TDirectoryListBox>("dirBox").viewport(), Qt::ForwardButton);
  };
  struct Row {
    const char* What;
    const std::function<void()>& Step;
    const char* Detail;
  };
  const Row rows[] = {
      {"click c_half", clickC, "c_half"},
      {"click c1", clickC1, "c_half/c1"},
      {"up", up, "c_half"},
      {"click b_quarter", clickB, "b_quarter"},
      {"list b1", listB1, "b_quarter/b1"},
      {"Alt+Left", altLeft, "b_quarter"},
      {"Back button", backButton, "c_half"},
      {"mouse back", mouseBack, "c_half/c1"},
      {"Alt+Left", altLeft, "c_half"},
      {"Alt+Left", altLeft, ""},  // the chart before the first focus
      {"Alt+Left", altLeft, ""},  // nothing further back
      {"Alt+Right", altRight, "c_half"},
      {"mouse forward", mouseForward, "c_half/c1"},
      {"bar c_half", barC, "c_half"},  // a move: what lay ahead goes
      {"Alt+Right", altRight, "c_half"},
      {"Alt+Left", altLeft, "c_half/c1"},
  };
  for (const Row& row : rows) {
    row.Step();
    Ticks(21);
    const TTreeElement* expected = *row.Detail != '\0' ? &At(row.Detail) : nullptr;
    EXPECT_EQ(Detail(), expected) << row.What << ", expected " << row.Detail;
  }
  EXPECT_TRUE(BarButton("pathBack").isEnabled());
  EXPECT_TRUE(BarButton("pathForward").isEnabled());
  // A new tree: nothing behind or ahead.
  Open(fixture);
  EXPECT_FALSE(BarButton("pathBack").isEnabled());
  EXPECT_FALSE(BarButton("pathForward").isEnabled());
  altLeft();
  EXPECT_EQ(Detail(), nullptr);
}

// The bar names the opened path down to the focused element; a part's button focuses its
// folder as a click on its segment would, the directory list following it.
TEST_F(Navigation, ThePathBarShowsTheFocusedPathAndFocusesWhatIsClicked) {
  ChartFixture fixture;
  Open(fixture);
  Ticks(21);
  std::vector<QString> above;  // the temporary folder's path, as text
  const QString root = QString::fromStdString(fixture.Path());
  above.push_back("/");
  for (const QString& part : root.split('/', Qt::SkipEmptyParts)) above.push_back(part);
  const QString rootName = above.back();
  above.pop_back();
  const auto expectParts = [&](std::vector<QString> below, const char* when) {
    std::vector<QString> all = above;
    all.insert(all.end(), below.begin(), below.end());
    EXPECT_EQ(BarParts(), all) << when;
  };
  expectParts({rootName}, "before a focus");

  ClickChart(Mid(At("c_half/c1"), kMainLayer));
  Ticks(21);
  expectParts({rootName, "c_half", "*c1"}, "c1 focused");
  for (QToolButton* b : Bar().Buttons()) EXPECT_GE(Bar().PartOf(b), static_cast<int>(above.size()));

  QTest::mouseClick(PartButton("c_half"), Qt::LeftButton);
  Ticks(21);
  EXPECT_EQ(Detail(), &At("c_half"));
  EXPECT_EQ(Control<TDirectoryListBox>("dirBox").Directory(), PathOf("c_half"));
  expectParts({rootName, "*c_half"}, "c_half from the bar");
  // The scanned folder's button focuses the root, as the directory list does.
  QTest::mouseClick(PartButton(rootName), Qt::LeftButton);
  Ticks(21);
  EXPECT_EQ(Detail(), &frm.Root());
  expectParts({"*" + rootName}, "the root from the bar");
  // The marked button stays marked when clicked again, and nothing moves.
  QTest::mouseClick(PartButton(rootName), Qt::LeftButton);
  EXPECT_EQ(Detail(), &frm.Root());
  expectParts({"*" + rootName}, "the root clicked again");
}

// When the focused element lies deeper than the detail rings reach, the chart says so over
// the rings, which stay as the layers drew them; once they reach it, the note goes.
TEST_F(Navigation, ADetailViewTheDetailRingsCannotReachSaysSo) {
  ChartFixture fixture;
  Open(fixture);
  Ticks(21);
  struct Case {
    const char* Rings;
    const char* Focus;
    const char* Note;
  };
  const Case cases[] = {
      {"1", "c_half/c1", "Detail Rings show levels to 1; this folder is at level 2"},
      {"0", "c_half", "Detail Rings show levels to 0; this folder is at level 1"},
      {"2", "c_half/c1", ""},
      {"10", "b_quarter", ""},
  };
  for (const Case& c : cases) {
    Type("spMaxL1", c.Rings);
    ClickChart(Mid(At(c.Focus), kMainLayer));
    Ticks(21);
    ASSERT_EQ(Detail(), &At(c.Focus));
    EXPECT_EQ(DetailRingsNote(View()), c.Note) << c.Rings << " " << c.Focus;
    // What differs from the main layer where the detail layer drew nothing is the note, in a
    // band along the chart's top edge.
    const TBitmap32& shown = Pb().Buffer();
    const TBitmap32& main = frm.LayerBitmap(kMainLayer);
    const TBitmap32& detail = frm.LayerBitmap(kDetailLayer);
    int changed = 0;
    for (int y = 0; y < shown.Height(); ++y)
      for (int x = 0; x < shown.Width(); ++x) {
        if (detail.Pixel(x, y) != 0 || ((shown.Pixel(x, y) ^ main.Pixel(x, y)) & 0xFFFFFF) == 0)
          continue;
        ++changed;
        EXPECT_LT(y, 40) << x << ", " << y;
      }
    if (*c.Note != '\0')
      EXPECT_GT(changed, 100) << c.Rings << " " << c.Focus;
    else
      EXPECT_EQ(changed, 0) << c.Rings << " " << c.Focus;
  }
}

// "Open" on a chart of several sources, the path box as they left it, reads them again as F5
// does; the box edited to one folder scans that folder.
TEST_F(Navigation, OpenOnSeveralSourcesReadsThemAgain) {
  ChartFixture one;
  TempFolder two;
  two.File("x.bin", "abc");
  frm.OpenSources({one.Path(), two.path()});
  WaitForScan();
  QLineEdit& box = Control<QLineEdit>("edPath");
  EXPECT_EQ(box.text(), QString::fromStdString(one.Path() + ", " + two.path()));
  ASSERT_EQ(frm.ChartSources().size(), 2u);
  QTest::mouseClick(&Control<QPushButton>("Button2"), Qt::LeftButton);
  WaitForScan();
  EXPECT_EQ(frm.ChartSources().size(), 2u);
  EXPECT_EQ(frm.Root().Path(), "2 sources");
  EXPECT_TRUE(frm.Chart().HasBaseline());  // the chart it replaced, as F5 keeps it
  EXPECT_EQ(box.text(), QString::fromStdString(one.Path() + ", " + two.path()));

  Open(QString::fromStdString(two.path()));
  EXPECT_TRUE(frm.ChartSources().empty());
  EXPECT_EQ(frm.Root().Path(), two.path());
}

// F5 keeps the chart on screen, dimmed and with the progress line, until the new tree shows;
// the folder being read is cut in the middle in the panel and whole in its tooltip.
TEST_F(Navigation, TheOldChartStaysDimmedWhileItIsReadAgain) {
  TempFolder tmp;
  const std::string root = tmp / std::string(150, 'n');
  tmp.File(std::string(150, 'n') + "/a/f.bin", std::string(3000, 'x'));
  tmp.File(std::string(150, 'n') + "/b.bin", std::string(1000, 'x'));
  Open(QString::fromStdString(root));
  Ticks(21);
  const QPoint onA = Mid(At("a"), kMainLayer);
  const TColor32 before = Shown(onA);
  ASSERT_EQ(before, At("a").Color);

  struct Hold {
    std::atomic<bool> On{true};
    std::atomic<int> Folders{0};
    ~Hold() { On = false; }
  } hold;
  frm.NextScanOptions().Threads = 1;
  frm.NextScanOptions().BeforeFolder = [&hold] {
    if (++hold.Folders <= 1) return;
    while (hold.On) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  QApplication::setActiveWindow(&frm);
  QTest::keySequence(&frm, QKeySequence(Qt::Key_F5));
  QDeadlineTimer deadline(10000);
  while (hold.Folders < 2 && !deadline.hasExpired()) QCoreApplication::processEvents();
  QTest::qWait(300);  // the progress line follows a few times a second
  ASSERT_TRUE(frm.Scanning());
  const TColor32 dimmed = Shown(onA);
  EXPECT_NE(dimmed & 0xFFFFFF, 0u) << "the old chart stays";
  for (int shift : {0, 8, 16}) EXPECT_LE((dimmed >> shift) & 0xFF, (before >> shift) & 0xFF);
  EXPECT_NE(dimmed & 0xFFFFFF, before & 0xFFFFFF) << "dimmed";
  const QLabel& current = Control<QLabel>("lbCur");
  EXPECT_TRUE(current.text().contains(QChar(0x2026))) << current.text().toStdString();
  EXPECT_TRUE(current.toolTip().startsWith(QString::fromStdString(root)))
      << current.toolTip().toStdString();
  for (const char* line : {"lbTotal", "lbCur"})
    EXPECT_LE(Control<QLabel>(line).geometry().right(), TfrmMain::kPanelWidth) << line;

  hold.On = false;
  WaitForScan();
  Ticks(21);
  EXPECT_EQ(Shown(Mid(At("a"), kMainLayer)), At("a").Color);
  EXPECT_TRUE(current.toolTip().isEmpty());
}

// Off, a resize leaves the chart where it was; on (from the context menu, and kept), the
// view mode's relayout runs for the new box once the resize has settled.
TEST_F(Navigation, FitChartToWindowLaysTheChartOutForTheNewBoxOnceAResizeSettles) {
  ChartFixture fixture;
  Open(fixture);
  Ticks(21);
  ASSERT_EQ(View().CentreTo, testing::Both({319, 250}));
  const auto settle = [&] {
    QApplication::processEvents();
    QTest::qWait(TfrmMain::kFitAfterMilliseconds + 150);
    Ticks(21);
  };
  const auto expectFitted = [&](const char* when) {
    EXPECT_EQ(View().CentreTo, testing::Both({Pb().width() / 2, Pb().height() / 2})) << when;
    EXPECT_EQ(View().LayerOuter[kMainLayer], std::min(Pb().width(), Pb().height()) / 2) << when;
  };
  frm.resize(1100, 760);
  settle();
  EXPECT_EQ(View().CentreTo, testing::Both({319, 250})) << "off: the chart stays";

  // The menu's item, checked on.
  bool shown = false;
  QTimer inMenu;
  inMenu.setSingleShot(true);
  QObject::connect(&inMenu, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* a : menu->actions())
      if (a->text() == "Fit Chart to Window") {
        shown = true;
        EXPECT_TRUE(a->isCheckable());
        EXPECT_FALSE(a->isChecked());
        menu->close();
        a->trigger();
        return;
      }
    menu->close();
  });
  inMenu.start(0);
  const QPoint p = Mid(At("b_quarter"), kMainLayer);
  QContextMenuEvent event(QContextMenuEvent::Mouse, p, Pb().mapToGlobal(p));
  QApplication::sendEvent(&Pb(), &event);
  ASSERT_TRUE(shown);
  ASSERT_TRUE(frm.FitsChartToWindow());
  Ticks(21);
  expectFitted("when chosen");

  // With a detail view open, both layers follow the next resize, once it has settled.
  ClickChart(Mid(At("c_half"), kMainLayer));
  Ticks(21);
  const PerLayer<TPoint> before = View().CentreTo;
  frm.resize(900, 640);
  QApplication::processEvents();
  EXPECT_EQ(View().CentreTo, before) << "not before the resize has settled";
  settle();
  EXPECT_EQ(View().DetailRoot, &At("c_half"));
  // "Angular Detail": both centres at the shifted centre of the new box.
  EXPECT_EQ(View().CentreTo,
            testing::Both(ShiftedCentre(MidAngle(At("c_half")), Pb().width(), Pb().height())));
  EXPECT_NE(View().CentreTo, before);
  ExpectSegmentsShown(kMainLayer, {"b_quarter", "d_quarter.bin"});

  frm.SaveSettings();
  EXPECT_TRUE(ReadSavedView(*OpenSavedViewFile()).FitChart);
}

// A path of any depth costs the bar the buttons that fit; the rest gives way to "…".
TEST(PathBar, ADeepPathShowsItsFocusedEndAndAnEllipsis) {
  TPathBar bar;
  bar.resize(600, 30);
  std::vector<TPathBar::TPart> parts{{QStringLiteral("/"), false}};
  for (int i = 0; i < 100000; ++i) parts.push_back({QStringLiteral("level%1").arg(i), true});
  parts.push_back({QString(500, QChar('x')), true});  // cut in its middle
  bar.ShowPath(parts, static_cast<int>(parts.size()) - 1);
  const std::vector<QToolButton*> buttons = bar.Buttons();
  ASSERT_FALSE(buttons.empty());
  EXPECT_LT(buttons.size(), 20u);
  EXPECT_EQ(bar.PartOf(buttons.back()), static_cast<int>(parts.size()) - 1);
  EXPECT_TRUE(buttons.back()->isChecked());
  EXPECT_TRUE(buttons.back()->text().contains(QChar(0x2026)));
  EXPECT_EQ(buttons.back()->toolTip(), parts.back().Name);
  EXPECT_EQ(bar.PartOf(buttons.front()) + static_cast<int>(buttons.size()) - 1,
            bar.PartOf(buttons.back()));
  for (const QToolButton* b : buttons) EXPECT_LE(b->mapTo(&bar, b->rect().topRight()).x(), 600);
  // An empty path: no part at all.
  bar.ShowPath({}, -1);
  EXPECT_TRUE(bar.Buttons().empty());
}

}  // namespace
}  // namespace orrery
