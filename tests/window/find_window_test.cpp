// Find in the window, as a user finds: Ctrl+F or "/" opens the box, typing filters the chart
// and the status bar counts the matches, a filter that cannot be read says why and changes
// nothing, Escape clears, F3 and Shift+F3 step through the matches, largest first, and the
// context menu copies their paths.
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "ChartWindowFixture.h"
#include "chart/FindTint.h"
#include "find/Matches.h"
#include "window/FindBar.h"

namespace orrery {
namespace {

using testing::ChartFixture;

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

class FindWindow : public testing::ChartWindow {
 protected:
  FindWindow() {
    QLocale::setDefault(kEnglish);
    Open(fixture_);
    Ticks(21);
  }
  ~FindWindow() override { QLocale::setDefault(QLocale::system()); }

  void WindowKey(QKeySequence keys) {
    QApplication::setActiveWindow(&frm);
    QTest::keySequence(&frm, keys);
  }
  QLineEdit& Box() { return Control<QLineEdit>("edFind"); }
  // Ticks until the running pass, if any, is on show; then the frames at rest.
  void Settle() {
    const QDeadlineTimer deadline(10000);
    while (frm.Chart().Finding() && !deadline.hasExpired()) frm.Tick();
    ASSERT_FALSE(frm.Chart().Finding());
    Ticks(21);
  }
  QString FindStatus() { return Control<QLabel>("sbFind").text(); }
  QString Problem() { return Control<QLabel>("lbFindProblem").text(); }

  ChartFixture fixture_;
};

TEST_F(FindWindow, TypingFiltersTheChartAndEscapeGivesItBack) {
  TTreeElement& file = At("d_quarter.bin");
  TTreeElement& folder = At("c_half");
  const QPoint onFile = Mid(file, 0), onFolder = Mid(folder, 0);
  EXPECT_EQ(Shown(onFile), file.Color);
  EXPECT_FALSE(Control<TFindBar>("findBar").isVisible());
  WindowKey(QKeySequence(Qt::CTRL | Qt::Key_F));
  ASSERT_TRUE(Control<TFindBar>("findBar").isVisible());
  EXPECT_EQ(QApplication::focusWidget(), &Box());

  QTest::keyClicks(&Box(), "*.bin");
  Settle();
  EXPECT_EQ(FindStatus(), "3 matches · 3.9 KiB (100.0 % of the tree)");
  EXPECT_EQ(Shown(onFile), file.Color);
  EXPECT_EQ(Shown(onFolder), DimmedColor(folder.Color));

  QTest::keyClicks(&Box(), " size>1k");
  Settle();
  EXPECT_EQ(FindStatus(), "1 match · 2.0 KiB (50.0 % of the tree)");
  EXPECT_EQ(Shown(onFile), DimmedColor(file.Color));
  EXPECT_EQ(Problem(), "");

  // Half a filter: it says why, and the chart keeps the last one.
  QTest::keyClicks(&Box(), "x");
  Settle();
  EXPECT_EQ(Problem(), "size: \"1kx\" is not a size (such as 100M, 1.5G or 512)");
  EXPECT_EQ(FindStatus(), "1 match · 2.0 KiB (50.0 % of the tree)");
  EXPECT_EQ(Shown(onFile), DimmedColor(file.Color));

  QTest::keyClick(&Box(), Qt::Key_Escape);
  EXPECT_FALSE(Control<TFindBar>("findBar").isVisible());
  EXPECT_EQ(frm.Chart().Filter(), nullptr);
  Settle();
  EXPECT_EQ(FindStatus(), "");
  EXPECT_EQ(Shown(onFile), file.Color);
  EXPECT_EQ(Shown(onFolder), folder.Color);

  // "/" on the chart opens the box too.
  Pb().setFocus();
  QTest::keyClick(&Pb(), Qt::Key_Slash);
  EXPECT_TRUE(Control<TFindBar>("findBar").isVisible());
}

TEST_F(FindWindow, F3StepsThroughTheMatchesLargestFirstFocusingWhereTheyAreNotDrawn) {
  WindowKey(QKeySequence(Qt::CTRL | Qt::Key_F));
  QTest::keyClicks(&Box(), "type:file");
  Settle();
  TTreeElement* const order[] = {&At("c_half/c1/c2/g.bin"), &At("d_quarter.bin"),
                                 &At("b_quarter/b1/b2/b3/f.bin")};
  for (int step = 0; step < 4; ++step) {
    WindowKey(QKeySequence(Qt::Key_F3));
    EXPECT_EQ(frm.KeyboardCursor(), order[step % 3]) << step;
  }
  // g.bin lies beyond the main rings: its folder was focused to show it.
  EXPECT_EQ(View().DetailRoot, &At("c_half/c1/c2"));
  WindowKey(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  EXPECT_EQ(frm.KeyboardCursor(), order[2]);
  EXPECT_EQ(View().DetailRoot, &At("b_quarter/b1/b2/b3"));
  WindowKey(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  EXPECT_EQ(frm.KeyboardCursor(), order[1]);
  // Enter and Shift+Enter in the box step as F3 and Shift+F3 do.
  QTest::keyClick(&Box(), Qt::Key_Return);
  EXPECT_EQ(frm.KeyboardCursor(), order[2]);
  QTest::keyClick(&Box(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(frm.KeyboardCursor(), order[1]);
}

TEST_F(FindWindow, TheContextMenuCopiesThePathsOfTheMatches) {
  const QString base = QString::fromStdString(frm.Root().Path());
  const auto menuItems = [&](const QString& choice) {
    QStringList items;
    QTimer inMenu;
    inMenu.setSingleShot(true);
    QObject::connect(&inMenu, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        if (!a->isSeparator()) items << a->text();
        if (a->text() == choice) chosen = a;
      }
      menu->close();
      if (chosen != nullptr) chosen->trigger();
    });
    inMenu.start(0);
    const QPoint at = Mid(At("c_half"), 0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Pb().mapToGlobal(at));
    QApplication::sendEvent(&Pb(), &event);
    return items;
  };
  EXPECT_FALSE(menuItems({}).contains("Copy Paths of Matches"));  // no filter: as always
  WindowKey(QKeySequence(Qt::CTRL | Qt::Key_F));
  QTest::keyClicks(&Box(), "/\\.bin$/");
  Settle();
  EXPECT_TRUE(menuItems("Copy Paths of Matches").contains("Copy Paths of Matches"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), base + "/c_half/c1/c2/g.bin\n" + base +
                                                      "/d_quarter.bin\n" + base +
                                                      "/b_quarter/b1/b2/b3/f.bin\n");
}

}  // namespace
}  // namespace orrery
