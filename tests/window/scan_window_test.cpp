// "Open" with the scan in the background, through the real window: the progress line, Stop
// and Escape, a stopped scan's partial chart, a second "Open", failures, and closing the window
// while a scan runs.
#include <QApplication>
#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <thread>

#include "WindowFixture.h"
#include "chart/Animation.h"
#include "compare/Compare.h"
#include "io/Baseline.h"
#include "io/NcduExport.h"
#include "layout/Rings.h"
#include "platform/DirectoryListBox.h"
#include "platform/PaintBox32.h"
#include "support/TempFolder.h"
#include "support/Trees.h"

namespace orrery::testing {
namespace {

using namespace std::chrono_literals;

// Twenty folders of three files: 80 entries, 20 * (1 + 2 + 3) = 120 bytes.
void MakeFolders(const TempFolder& tmp) {
  for (int i = 0; i < 20; ++i)
    for (int j = 1; j <= 3; ++j)
      tmp.File("f" + std::to_string(i) + "/" + std::to_string(j),
               std::string(static_cast<std::size_t>(j), 'x'));
}

class ScanWindow : public Window {
 protected:
  // Slows every folder down so that a test can act while the scan runs; counts folders. Two
  // threads, whatever the machine's cores: on one with many, the fixture's twenty folders
  // would all be read at once, before a test gets to act.
  void SlowScan() {
    frm.NextScanOptions().Threads = 2;
    frm.NextScanOptions().BeforeFolder = [this] {
      ++folders;
      std::this_thread::sleep_for(100ms);  // 21 folders on two threads: a second at least
    };
  }
  void ClickOpen() { QTest::mouseClick(&Control<QPushButton>("Button2"), Qt::LeftButton); }
  // "Open" on `folder` with every folder slowed down, as a user would start it.
  void StartSlowScan(const TempFolder& folder) {
    SlowScan();
    Control<QLineEdit>("edPath").setText(QString::fromStdString(folder.path()));
    ClickOpen();
  }
  // Events until the scan has reached `n` folders.
  void RunUntilFolders(int n) {
    QDeadlineTimer deadline(30000);
    while (folders < n && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // Holds the scan before every folder after the first `free` until ReleaseScan, so that a
  // test acts while it surely runs, however busy the machine.
  void HoldScanAfter(int free) {
    held = true;
    frm.NextScanOptions().BeforeFolder = [this, free] {
      if (++folders <= free) return;
      while (held) std::this_thread::sleep_for(1ms);
    };
  }
  void ReleaseScan() { held = false; }
  QString Current() { return Control<QLabel>("lbCur").text(); }
  QString Button() { return Control<QPushButton>("Button2").text(); }

  ~ScanWindow() override {
    ReleaseScan();  // a test that ended early leaves no scan thread held
    WaitForScan();
  }

  std::atomic<int> folders{0};
  std::atomic<bool> held{false};
};

TEST_F(ScanWindow, ProgressWhileScanningThenStopKeepsThePartialTree) {
  TempFolder tmp;
  MakeFolders(tmp);
  frm.SetGrowWhileScanning(false);  // the chart shows the tree once scanned
  StartSlowScan(tmp);
  EXPECT_TRUE(frm.Scanning());
  EXPECT_EQ(Button(), "Stop");
  RunUntilFolders(3);
  QTest::qWait(150);  // the progress line follows several times a second
  EXPECT_TRUE(Totals().startsWith("Scanning... Size: ")) << Totals().toStdString();
  EXPECT_TRUE(Totals().contains(" Elements: ")) << Totals().toStdString();
  // The folder being read, or its path cut in the middle to fit the panel: the kept head is
  // the head of the fixture's path and the kept tail ends in one of its folders.
  const QString shown = Current();
  const QString root = QString::fromStdString(tmp.path());
  const qsizetype cut = shown.indexOf(QChar(0x2026));
  if (cut < 0) {
    EXPECT_TRUE(shown.startsWith(root)) << shown.toStdString();
  } else {
    EXPECT_TRUE(root.startsWith(shown.left(cut))) << shown.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/f\\d+$")).match(shown).hasMatch())
        << shown.toStdString();
  }
  EXPECT_LE(Control<QLabel>("lbCur").geometry().right(), TfrmMain::kPanelWidth);
  // The chart says a scan runs: its note, light grey on black, in a line across the middle
  // (no ring of the old tree is left anywhere), and the old tree is gone.
  const QImage& chart = Control<TPaintBox32>("pb").Buffer().Image();
  QRect lit;
  bool fullGrey = false, onlyGrey = true;
  for (int y = 0; y < chart.height(); ++y)
    for (int x = 0; x < chart.width(); ++x) {
      const QRgb p = chart.pixel(x, y);
      if ((p & 0xFFFFFF) == 0) continue;
      lit |= QRect(x, y, 1, 1);
      onlyGrey = onlyGrey && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) <= 200;
      fullGrey = fullGrey || (p & 0xFFFFFF) == 0xC8C8C8;
    }
  EXPECT_TRUE(onlyGrey);
  EXPECT_TRUE(fullGrey);
  EXPECT_LE(std::abs(lit.center().x() - chart.width() / 2), 4) << lit.x() << "+" << lit.width();
  EXPECT_LE(std::abs(lit.center().y() - chart.height() / 2), 4) << lit.y() << "+" << lit.height();
  EXPECT_LT(lit.height(), 40);
  EXPECT_LT(lit.width(), chart.width() / 2);
  EXPECT_EQ(frm.Root().ChildCount(), 0u);

  ClickOpen();  // "Stop"
  WaitForScan();
  EXPECT_EQ(Button(), "Open");
  EXPECT_TRUE(Totals().endsWith(", scan stopped")) << Totals().toStdString();
  EXPECT_LT(frm.Root().Count(), 80);
  EXPECT_EQ(frm.Root().ChildCount(), 20u);  // the start folder was read whole
  ExpectTotalsAreSums(frm.Root());
  EXPECT_EQ(Totals(), QStringLiteral("Size: %1 Elements: %2, scan stopped")
                          .arg(frm.Root().Size)
                          .arg(frm.Root().Count()));
  EXPECT_GT(View().LayerOuter[0], 0);  // laid out as after any "Open"

  // The next "Open" reads everything.
  frm.NextScanOptions().BeforeFolder = nullptr;
  Open(QString::fromStdString(tmp.path()));
  EXPECT_EQ(Totals(), "Size: 120 Elements: 80");
}

// An export file opens as a folder does: in the background, with the progress line, Stop and
// Escape, and a stopped import keeps what was read as a whole tree.
TEST_F(ScanWindow, AnImportRunsInTheBackgroundAndStopKeepsThePartialTree) {
  TempFolder tmp;
  MakeFolders(tmp);
  TFolderTree scanned;
  TRandom random(0);
  ScanFolder(scanned, tmp.path(), random);
  TempFolder files;
  ASSERT_EQ(ExportNcduFile(scanned, files / "tree.json"), "");
  const QString file = QString::fromStdString(files / "tree.json");
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Stop");
    folders = 0;
    SlowScan();
    Control<QLineEdit>("edPath").setText(file);
    ClickOpen();
    EXPECT_TRUE(frm.Scanning());
    EXPECT_EQ(Button(), "Stop");
    RunUntilFolders(3);
    QTest::qWait(150);
    EXPECT_TRUE(Totals().startsWith("Scanning... Size: ")) << Totals().toStdString();
    EXPECT_TRUE(Current().contains(QStringLiteral("/f"))) << Current().toStdString();
    if (escape) {
      QTest::keyClick(&frm, Qt::Key_Escape);
    } else {
      ClickOpen();  // "Stop"
    }
    WaitForScan();
    EXPECT_EQ(Button(), "Open");
    EXPECT_EQ(Totals(), QStringLiteral("Size: %1 Elements: %2, scan stopped")
                            .arg(frm.Root().Size)
                            .arg(frm.Root().Count()));
    EXPECT_LT(frm.Root().Count(), 80);
    EXPECT_EQ(frm.Root().Path(), tmp.path());
    ExpectTotalsAreSums(frm.Root());
    EXPECT_GT(View().LayerOuter[0], 0);  // laid out as after any "Open"
  }
  frm.NextScanOptions().BeforeFolder = nullptr;
  Open(file);
  EXPECT_EQ(Totals(), "Size: 120 Elements: 80");
}

TEST_F(ScanWindow, EscapeStopsTheScan) {
  TempFolder tmp;
  MakeFolders(tmp);
  StartSlowScan(tmp);
  RunUntilFolders(3);
  QTest::keyClick(&frm, Qt::Key_Escape);
  WaitForScan();
  EXPECT_TRUE(Totals().endsWith(", scan stopped")) << Totals().toStdString();
  ExpectTotalsAreSums(frm.Root());
}

TEST_F(ScanWindow, OtherControlsStayHarmlessDuringAScan) {
  TempFolder tmp;
  MakeFolders(tmp);
  StartSlowScan(tmp);
  RunUntilFolders(2);
  ClickMode(1);
  ClickItem("rgColor", 1);
  ClickItem("rgColor", 0);
  QTest::mouseClick(&Control<QPushButton>("Button3"), Qt::LeftButton);  // "up"
  QTest::mouseMove(&Control<TPaintBox32>("pb"), QPoint(300, 250));
  frm.resize(frm.width() + 40, frm.height() + 30);
  frm.NextScanOptions().BeforeFolder = nullptr;
  WaitForScan();
  EXPECT_EQ(Totals(), "Size: 120 Elements: 80");
}

// While a scan runs without a growing chart the chart holds an empty placeholder, and the user
// may focus it through the directory list or the keyboard; the end of the scan must leave no
// reference into it.
TEST_F(ScanWindow, FocusingThePlaceholderDuringAScanLeavesAConsistentView) {
  TempFolder tmp;
  MakeFolders(tmp);
  frm.SetGrowWhileScanning(false);
  const auto clickListed = [this](const QString& folder) {
    TDirectoryListBox& box = Control<TDirectoryListBox>("dirBox");
    box.SetDirectory(folder);
    const QRect shown = box.visualRect(box.currentIndex()) & box.viewport()->rect();
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {},
                      QPoint(shown.left() + 4, shown.center().y()));
  };
  const auto keys = [this](std::initializer_list<Qt::Key> pressed) {
    TPaintBox32& pb = Control<TPaintBox32>("pb");
    pb.setFocus();
    for (Qt::Key key : pressed) QTest::keyClick(&pb, key);
  };
  const struct {
    const char* name;
    std::function<void()> act;
  } ways[] = {
      {"directory list", [&] { clickListed(QString::fromStdString(tmp / "f3")); }},
      {"Down, Enter",
       [&] {
         keys({Qt::Key_Down, Qt::Key_Return});
       }},
      {"Up, Enter",
       [&] {
         keys({Qt::Key_Up, Qt::Key_Return});
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    folders = 0;
    StartSlowScan(tmp);
    RunUntilFolders(2);
    way.act();
    frm.NextScanOptions().BeforeFolder = nullptr;
    WaitForScan();
    EXPECT_EQ(Totals(), "Size: 120 Elements: 80");
    EXPECT_EQ(View().DetailRoot, nullptr);
    EXPECT_EQ(View().FocusTarget, nullptr);
    EXPECT_EQ(View().Hovered, nullptr);
    for (int i = 0; i < kTransitionFrames + 1; ++i) frm.Tick();
    // The new tree works as after any "Open": a click in the list focuses its folder.
    clickListed(QString::fromStdString(tmp / "f3"));
    EXPECT_EQ(View().DetailRoot, &At("f3"));
    for (int i = 0; i < kTransitionFrames + 1; ++i) frm.Tick();
  }
}

// The chart grows while the scan runs: the folders read so far on show, consistent at every
// growth; a folder focused from the directory list stays focused to the end, with its detail
// rings; a stop keeps what is on show.
TEST_F(ScanWindow, TheChartGrowsWhileScanningAndAFocusStays) {
  TempFolder tmp;
  MakeFolders(tmp);
  // The scan waits after the start folder until the focus is made, then grows slowly on.
  held = true;
  frm.NextScanOptions().Threads = 2;
  frm.NextScanOptions().BeforeFolder = [this] {
    if (++folders > 1)
      while (held) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(40ms);
  };
  Control<QLineEdit>("edPath").setText(QString::fromStdString(tmp.path()));
  ClickOpen();
  QDeadlineTimer deadline(30000);
  while (frm.Root().ChildCount() == 0 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_TRUE(frm.Scanning());
  EXPECT_EQ(frm.Root().ChildCount(), 20u);  // the start folder's listing, on show
  ExpectTotalsAreSums(frm.Root());
  EXPECT_TRUE(View().Drawable[0]);
  EXPECT_FALSE(frm.Chart().Matches());
  TDirectoryListBox& box = Control<TDirectoryListBox>("dirBox");
  box.SetDirectory(QString::fromStdString(tmp / "f7"));
  const QRect shown = box.visualRect(box.currentIndex()) & box.viewport()->rect();
  QTest::mouseClick(box.viewport(), Qt::LeftButton, {},
                    QPoint(shown.left() + 4, shown.center().y()));
  TTreeElement* const f7 = View().DetailRoot;
  ASSERT_NE(f7, nullptr);
  EXPECT_EQ(f7->Path(), tmp / "f7");
  ReleaseScan();
  QTest::qWait(300);  // more growth meanwhile
  ExpectTotalsAreSums(frm.Root());
  EXPECT_EQ(View().DetailRoot, f7);
  frm.NextScanOptions().BeforeFolder = nullptr;
  WaitForScan();
  EXPECT_EQ(Totals(), "Size: 120 Elements: 80");
  EXPECT_EQ(View().DetailRoot, f7);  // the same node, now complete
  EXPECT_EQ(f7->ChildCount(), 3u);
  for (int i = 0; i < kTransitionFrames + 1; ++i) frm.Tick();
  EXPECT_TRUE(View().Drawable[1]);
  EXPECT_NE(f7->Geometry(kDetailLayer).To.OuterRadius, 0);

  // A stop keeps the tree on show, totalled (another folder: one on show again is a rescan,
  // which moves from its baseline's rings at the end instead of growing).
  TempFolder other;
  MakeFolders(other);
  folders = 0;
  HoldScanAfter(1);
  Control<QLineEdit>("edPath").setText(QString::fromStdString(other.path()));
  ClickOpen();
  deadline = QDeadlineTimer(30000);
  while (frm.Root().ChildCount() == 0 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const TTreeElement* const root = &frm.Root();
  ClickOpen();  // "Stop"
  ReleaseScan();
  WaitForScan();
  EXPECT_EQ(&frm.Root(), root);
  EXPECT_TRUE(Totals().endsWith(", scan stopped")) << Totals().toStdString();
  EXPECT_EQ(frm.Root().ChildCount(), 20u);
  EXPECT_LT(frm.Root().Count(), 80);
  ExpectTotalsAreSums(frm.Root());
}

// A baseline set while the tree grows is compared, a step at a time, with the tree as it then
// is: the scan's end waits for the comparison before its closing pass links and totals what
// is left, so the tree on show never changes while it is compared.
TEST_F(ScanWindow, TheScansEndWaitsForTheComparisonOfTheGrowingTree) {
  TempFolder tmp;
  // A chain of folders, read in that order on one thread: the root, "a" (more entries than
  // a step's), then "a/s", where the scan waits.
  for (std::size_t i = 0; i < kStepNodes + 1000; ++i) tmp.File("a/" + std::to_string(i), "");
  tmp.File("a/s/t/x", "x");
  tmp.File("baseline.json", R"([1,2,{"progname":"test"},[{"name":"/b"},{"name":"a"}]])");
  HoldScanAfter(2);
  frm.NextScanOptions().Threads = 1;
  Control<QLineEdit>("edPath").setText(QString::fromStdString(tmp.path()));
  ClickOpen();
  QDeadlineTimer deadline(60000);
  while (frm.Root().Count() <= static_cast<std::int64_t>(kStepNodes) && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_TRUE(frm.Scanning());
  frm.NextScanOptions().BeforeFolder = nullptr;  // the baseline's read waits for nothing
  bool compared = false;
  std::int64_t changes = 0, count = -1;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!frm.Chart().Comparing()) {
      count = -1;
      return;
    }
    compared = true;
    if (count >= 0 && frm.Root().Count() != count) ++changes;
    count = frm.Root().Count();
  });
  watch.start();
  frm.CompareWith(QString::fromStdString(tmp / "baseline.json"),
                  [&](const TBaselineRead&) { ReleaseScan(); });
  WaitForScan();
  while ((frm.Chart().Comparing() || frm.Chart().Comparison() == nullptr) && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_TRUE(compared);
  EXPECT_EQ(changes, 0);
  ASSERT_NE(frm.Chart().Comparison(), nullptr);
  EXPECT_EQ(frm.Chart().Comparison()->Of(frm.Root()).NewCount, frm.Root().Count());
  EXPECT_EQ(frm.Root().Count(), static_cast<std::int64_t>(kStepNodes) + 1000 + 5);
}

// The closing pass of a tree that grew on screen (its links and totals, as big as the tree)
// runs a step per LoadingTimer event, with the window's other events between the steps, rather
// than holding the window up in one event.
TEST_F(ScanWindow, TheGrownTreesClosingPassTakesStepsBetweenOtherEvents) {
  TempFolder tmp;
  // Twice a step's nodes: the links and the sums take several steps each.
  const std::size_t perFolder = kStepNodes / 2;
  for (int f = 0; f < 4; ++f)
    for (std::size_t i = 0; i < perFolder; ++i)
      tmp.File("d" + std::to_string(f) + "/" + std::to_string(i), "");
  QTimer& steps = Control<QTimer>("LoadingTimer");
  // Every event loop turn fires this too.
  int turns = 0;
  QTimer other;
  other.setInterval(0);
  QObject::connect(&other, &QTimer::timeout, [&] { ++turns; });
  other.start();
  // A step event after which the scan still closes: the scan done, its closing pass under
  // way, no growth left, the timer on for the next step; run is how many such events came in
  // a row. The probe, connected after the window's own slot, sees what each step left.
  int run = 0, longest = 0, spread = 0, turnsThen = 0;
  QObject::connect(&steps, &QTimer::timeout, [&] {
    if (!frm.Scanning() || !frm.Loading().Closing() || frm.Chart().GrowthUnderway() ||
        !steps.isActive()) {
      run = 0;
      return;
    }
    if (run > 0 && turns != turnsThen) ++spread;
    turnsThen = turns;
    longest = std::max(longest, ++run);
  });
  Open(QString::fromStdString(tmp.path()));
  const std::int64_t entries = 4 * static_cast<std::int64_t>(perFolder) + 4;
  EXPECT_EQ(Totals(), "Size: 0 Elements: " + QString::number(entries));
  EXPECT_EQ(frm.Root().Count(), entries);
  EXPECT_GE(longest, 3);
  EXPECT_GE(spread, 2);  // other events ran between the steps
}

TEST_F(ScanWindow, OpeningAFolderDuringAScanStartsOver) {
  TempFolder tmp;
  MakeFolders(tmp);
  StartSlowScan(tmp);
  RunUntilFolders(2);
  frm.NextScanOptions().BeforeFolder = nullptr;
  frm.OpenFolder(QString::fromStdString(tmp / "f3"));  // as the command line or a menu does
  EXPECT_EQ(Button(), "Stop");
  WaitForScan();
  EXPECT_EQ(Totals(), "Size: 6 Elements: 3");
}

TEST_F(ScanWindow, AFailureOnAScanThreadIsShown) {
  TempFolder tmp;
  MakeFolders(tmp);
  frm.NextScanOptions().BeforeFolder = [this] {
    if (++folders == 3) throw std::bad_alloc();
  };
  Open(QString::fromStdString(tmp.path()));
  EXPECT_TRUE(Totals().endsWith(", scan failed: out of memory")) << Totals().toStdString();
  ExpectTotalsAreSums(frm.Root());
  EXPECT_EQ(Button(), "Open");
}

TEST(ScanWindowClose, ClosingTheWindowStopsTheScan) {
  TempFolder tmp;
  MakeFolders(tmp);
  std::atomic<int> folders{0};
  auto window = std::make_unique<TfrmMain>();
  window->show();
  window->NextScanOptions().Threads = 2;
  window->NextScanOptions().BeforeFolder = [&folders] {
    ++folders;
    std::this_thread::sleep_for(50ms);  // the whole scan would take half a second or more
  };
  window->findChild<QLineEdit*>(QStringLiteral("edPath"))
      ->setText(QString::fromStdString(tmp.path()));
  QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
  QDeadlineTimer deadline(30000);
  while (folders < 2 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_TRUE(window->Scanning());
  window->close();
  window.reset();  // stops the scan and waits for its threads
  const int seen = folders;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(folders, seen);  // no scan thread is left running
  EXPECT_LT(seen, 21);
}

TEST_F(ScanWindow, TotalsNearTwoToTheSixtyThreeHoldAtTheLargestSize) {
  // Files of 2^62 bytes, as a tmpfs holds them sparse, read from an export: the totals are the
  // scan's and the import's alike (one builder sums them).
  TempFolder tmp;
  const std::string quarter = std::to_string(1LL << 62);
  tmp.File("big.json", R"([1,2,{"progname":"test"},[{"name":"/huge"},[{"name":"big"},)"
                       R"({"name":"a","asize":)" +
                           quarter + R"(},{"name":"b","asize":)" + quarter +
                           R"(}],{"name":"c","asize":)" + quarter + "}]]");
  Open(QString::fromStdString(tmp / "big.json"));
  EXPECT_EQ(Totals(), "Size: 9223372036854775807 Elements: 4");
  // Both halves of the chart are drawn: big (held at the largest size) and c share by truth.
  const Sector& big = At("big").Geometry(0).To;
  EXPECT_NEAR(big.EndAngle - big.StartAngle, kTwoPi * 2 / 3, 1e-9);
}

}  // namespace
}  // namespace orrery::testing
