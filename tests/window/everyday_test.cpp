// Everyday use through the real window on the offscreen platform: the status bar, the context
// menu of the chart and the directory list, Move to Trash, the keyboard on the chart, the
// settings kept between runs and the command line. The desktop (other programs, questions,
// the save dialog) is replaced by recorders; the trash is the test program's temporary home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChartFixture.h"
#include "ChartWindowFixture.h"
#include "WindowFixture.h"
#include "io/NcduExport.h"
#include "io/Trash.h"
#include "platform/DirectoryListBox.h"
#include "platform/FileNames.h"
#include "platform/PaintBox32.h"
#include "platform/RadioGroup.h"
#include "platform/SpinEdit.h"
#include "support/Fifos.h"
#include "support/TempFolder.h"
#include "tree/HandBuilt.h"
#include "tree/Scan.h"
#include "window/CommandLine.h"
#include "window/Settings.h"
#include "window/StatusBar.h"

namespace orrery {

inline void PrintTo(const TStatusTexts& t, std::ostream* os) {
  *os << "{" << t.Name.toStdString() << " | " << t.Size.toStdString() << " | "
      << t.SizeTip.toStdString() << " | " << t.Share.toStdString() << " | " << t.Count.toStdString()
      << " | " << t.Date.toStdString() << "}";
}

namespace {

using namespace std::chrono_literals;
using testing::ChartFixture;
using testing::ChartWindow;
using testing::kPi;

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// What a context menu offered, and which items were enabled.
struct MenuSeen {
  QStringList Enabled;
  QStringList Disabled;
};

class Everyday : public ChartWindow {
 protected:
  Everyday() {
    QLocale::setDefault(kEnglish);
    TDesktop& d = frm.Desktop();
    d.OpenUrl = [this](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    d.Confirm = [this](QWidget*, const QString&, const QString& text) {
      questions << text;
      if (whileAsked) whileAsked();
      return answer;
    };
    d.Inform = [this](QWidget*, const QString&, const QString& text) { messages << text; };
    d.ChooseImageFile = [this](QWidget*, const QString&) { return imageFile; };
    QDir(TrashFiles()).removeRecursively();
  }
  ~Everyday() override { QLocale::setDefault(QLocale::system()); }

  void OpenAndSettle(const ChartFixture& fixture) {
    Open(fixture);
    Ticks(21);
  }
  QString Base() const { return QString::fromStdString(frm.Root().Path()); }
  const TStatusTexts& Status() const { return frm.StatusBar().Shown(); }

  // Opens a context menu with `request` and, while it is open, runs `meanwhile` and chooses
  // the item captioned `choice` (none when empty), as a user would.
  MenuSeen UseMenu(const std::function<void()>& request, const QString& choice,
                   const std::function<void()>& meanwhile = {}) {
    MenuSeen seen;
    bool shown = false;
    QTimer inMenu;  // goes with this call, so it can never fire into a later test
    inMenu.setSingleShot(true);
    QObject::connect(&inMenu, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      shown = true;
      QAction* chosen = nullptr;
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        (a->isEnabled() ? seen.Enabled : seen.Disabled) << a->text();
        if (a->text() == choice && a->isEnabled()) chosen = a;
      }
      if (meanwhile) meanwhile();
      menu->close();
      if (chosen != nullptr) chosen->trigger();
    });
    inMenu.start(0);
    request();
    EXPECT_TRUE(shown) << "no menu opened";
    return seen;
  }
  std::function<void()> AtChart(QPoint p) {
    return [this, p] {
      QContextMenuEvent event(QContextMenuEvent::Mouse, p, Pb().mapToGlobal(p));
      QApplication::sendEvent(&Pb(), &event);
    };
  }
  std::function<void()> AtListed(const QString& folder) {
    return [this, folder] {
      TDirectoryListBox& box = Control<TDirectoryListBox>("dirBox");
      box.SetDirectory(folder);  // selects it and scrolls it into view
      const QRect shown = box.visualRect(box.currentIndex()) & box.viewport()->rect();
      const QPoint p(shown.left() + 4, shown.center().y());
      QContextMenuEvent event(QContextMenuEvent::Mouse, p, box.viewport()->mapToGlobal(p));
      QApplication::sendEvent(box.viewport(), &event);
    };
  }

  static QString TrashFiles() {
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
  }

  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(&Pb(), static_cast<Qt::Key>(key), mods);
  }
  // Window-wide keys go through the shortcut map, which needs the window active.
  void WindowKey(QKeySequence keys) {
    QApplication::setActiveWindow(&frm);
    QTest::keySequence(&frm, keys);
  }

  std::vector<QUrl> opened;
  QStringList questions;
  QStringList messages;
  bool answer = true;
  std::function<void()> whileAsked;
  std::optional<QString> imageFile;
};

TEST_F(Everyday, TheStatusBarDescribesWhatIsUnderThePointerElseTheWholeTree) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  const auto dateOf = [&](const char* relative) {
    return kEnglish.toString(QFileInfo(Base() + "/" + relative).lastModified(),
                             QLocale::ShortFormat);
  };
  const TStatusTexts whole{Base(),       "3.9 KiB", "4,000 bytes", "100.0% of the total",
                           "11 entries", QString()};
  const struct {
    const char* where;
    QPoint at;
    TStatusTexts shown;
  } cases[] = {
      {"a file",
       Mid(At("d_quarter.bin"), 0),
       {"d_quarter.bin", "1,000 bytes", "1,000 bytes", "25.0% of its folder, 25.0% of the total",
        "", dateOf("d_quarter.bin")}},
      {"a folder",
       Mid(At("c_half"), 0),
       {"c_half", "2.0 KiB", "2,000 bytes", "50.0% of its folder, 50.0% of the total", "3 entries",
        dateOf("c_half")}},
      {"a folder two levels down",
       Mid(At("c_half/c1"), 0),
       {"c1", "2.0 KiB", "2,000 bytes", "100.0% of its folder, 50.0% of the total", "2 entries",
        dateOf("c_half/c1")}},
      {"the root's own ring", Polar(0, 75, kPi), whole},
      {"empty space in the middle", Polar(0, 10, kPi), whole},
      {"empty space beyond the rings", Polar(0, 300, kPi), whole},
  };
  for (const auto& c : cases) {
    Hover(c.at);
    EXPECT_EQ(Status(), c.shown) << c.where;
  }
  // Leaving the chart shows the whole tree again.
  Hover(Mid(At("c_half"), 0));
  QTest::mouseMove(frm.windowHandle(), QPoint(frm.width() - 5, 5));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&Pb(), &leave);
  EXPECT_EQ(Status(), whole);
  EXPECT_EQ(Control<QLabel>("sbSize").toolTip(), "4,000 bytes");
}

TEST(StatusTexts, ReadableSizesSharesAndCountsInTheLocale) {
  TFolderTree tree;
  SetRootPath(tree, "/data");
  const std::string_view names[] = {"one", "many", "tiny", "huge"};
  auto c = MakeChildren(tree, tree.Root(), names);
  const std::string_view inner[] = {"x"};
  MakeChildren(tree, c[0], inner)[0].Size = 1;
  c[1].Size = 1234567;
  c[2].Size = 1023;
  c[3].Size = std::int64_t{5} << 40;
  SumTotals(tree.Root());
  const QLocale german(QLocale::German, QLocale::Germany);
  const struct {
    const TTreeElement* element;
    QLocale locale;
    QString size, tip, share, count;
  } cases[] = {
      {&c[0], kEnglish, "1 byte", "1 byte", "<0.1% of its folder, <0.1% of the total", "1 entry"},
      {&c[0].Children()[0], kEnglish, "1 byte", "1 byte",
       "100.0% of its folder, <0.1% of the total", ""},
      {&c[1], kEnglish, "1.2 MiB", "1,234,567 bytes", "<0.1% of its folder, <0.1% of the total",
       ""},
      {&c[2], kEnglish, "1,023 bytes", "1,023 bytes", "<0.1% of its folder, <0.1% of the total",
       ""},
      {&c[3], kEnglish, "5.0 TiB", "5,497,558,138,880 bytes",
       "100.0% of its folder, 100.0% of the total", ""},
      {&c[1], german, "1,2 MiB", "1.234.567 bytes", "<0,1% of its folder, <0,1% of the total", ""},
      {nullptr, german, "5,0 TiB", "5.497.559.374.471 bytes", "100,0% of the total", "5 entries"},
  };
  for (const auto& t : cases) {
    const TStatusTexts s = StatusTexts(t.element, tree.Root(), t.locale);
    const std::string what = t.element ? std::string(t.element->Name()) : "whole tree";
    EXPECT_EQ(s.Size, t.size) << what;
    EXPECT_EQ(s.SizeTip, t.tip) << what;
    EXPECT_EQ(s.Share, t.share) << what;
    EXPECT_EQ(s.Count, t.count) << what;
  }
  // Before any scan there is nothing to describe; an empty tree reads as nothing at all.
  TFolderTree never;
  EXPECT_EQ(StatusTexts(nullptr, never.Root(), kEnglish), TStatusTexts{});
  TFolderTree empty;
  SetRootPath(empty, "/gone");
  EXPECT_EQ(StatusTexts(nullptr, empty.Root(), kEnglish),
            (TStatusTexts{"/gone", "0 bytes", "0 bytes", "0.0% of the total", "0 entries", ""}));
  // Children summing past the largest size: their folder is held there, and shares follow
  // the rings, by the children's true sum.
  TFolderTree held;
  SetRootPath(held, "/held");
  const std::string_view top[] = {"big", "c"};
  auto h = MakeChildren(held, held.Root(), top);
  const std::string_view two[] = {"x", "y"};
  for (TTreeElement& e : MakeChildren(held, h[0], two)) e.Size = std::int64_t{3} << 61;
  h[1].Size = std::int64_t{1} << 62;
  SumTotals(held.Root());
  ASSERT_EQ(h[0].Size, kMaxSize);
  const struct {
    const TTreeElement* element;
    QString share;
  } shares[] = {
      {&h[0].Children()[0], "50.0% of its folder, 33.3% of the total"},
      {&h[0].Children()[1], "50.0% of its folder, 33.3% of the total"},
      {&h[0], "66.7% of its folder, 66.7% of the total"},
      {&h[1], "33.3% of its folder, 33.3% of the total"},
      {nullptr, "100.0% of the total"},
  };
  for (const auto& t : shares)
    EXPECT_EQ(StatusTexts(t.element, held.Root(), kEnglish).Share, t.share)
        << (t.element ? t.element->Name() : "whole tree");
  EXPECT_EQ(DateText(0), "");
  EXPECT_EQ(DateText(1e300), "");
  EXPECT_EQ(DateText(46006.5, kEnglish),
            kEnglish.toString(QDateTime(QDate(2025, 12, 15), QTime(12, 0)), QLocale::ShortFormat));
}

// At the window's first size every part of the status bar shows whole, the last one (the
// date) included, whatever it describes.
TEST_F(Everyday, TheStatusBarShowsEveryPartWholeAtTheFirstSize) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  ASSERT_EQ(frm.size(),
            QSize(TfrmMain::kClientWidth,
                  TfrmMain::kPathBarHeight + TfrmMain::kClientHeight + TStatusBar::kHeight));
  auto& bar = *frm.findChild<TStatusBar*>(QStringLiteral("sbStatus"));
  const auto expectWhole = [&](const char* what) {
    QApplication::processEvents();
    for (const char* name : {"sbSize", "sbShare", "sbCount", "sbDate"}) {
      const auto& label = Control<QLabel>(name);
      if (!label.isVisible()) continue;
      const QRect inBar(label.mapTo(&bar, QPoint(0, 0)), label.size());
      EXPECT_TRUE(bar.rect().contains(inBar)) << what << ": " << name << " at " << inBar.x() << "+"
                                              << inBar.width() << " in " << bar.width();
      EXPECT_GE(label.width(), label.sizeHint().width()) << what << ": " << name;
    }
    // Nothing is drawn in the bar's last pixel columns: no glyph runs into the window's edge.
    const QImage shown = bar.grab().toImage();
    for (int x = shown.width() - 3; x < shown.width(); ++x)
      for (int y = 0; y < shown.height(); ++y)
        ASSERT_EQ(shown.pixel(x, y), shown.pixel(shown.width() - 1, 0))
            << what << ": a glyph at column " << x << " of " << shown.width();
  };
  expectWhole("the whole tree");
  Hover(Mid(At("c_half/c1"), 0));
  expectWhole("a folder");
  Hover(Mid(At("d_quarter.bin"), 0));
  expectWhole("a file");
  Hover(Polar(0, 300, kPi));
  expectWhole("the whole tree again");
}

// Where the size changes its unit, and the smallest shares: something that is there never
// reads as nothing, and a rounded size never reads as 1,024 of a unit.
TEST(StatusTexts, UnitBoundariesAndTheSmallestShares) {
  constexpr std::int64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  const struct {
    std::int64_t bytes;
    const char* shown;
  } sizes[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {2, "2 bytes"},
      {1023, "1,023 bytes"},
      {1024, "1.0 KiB"},
      {1025, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1023 * kKiB, "1,023.0 KiB"},
      {kMiB - 52, "1,023.9 KiB"},
      {kMiB - 51, "1.0 MiB"},
      {kMiB - 1, "1.0 MiB"},
      {kMiB, "1.0 MiB"},
      {kGiB - 1, "1.0 GiB"},
      {kGiB, "1.0 GiB"},
      {kGiB * 1024, "1.0 TiB"},
      {kGiB * kMiB, "1.0 PiB"},
      {kGiB * kGiB, "1.0 EiB"},
      {kMaxSize, "8.0 EiB"},
  };
  for (const auto& c : sizes) EXPECT_EQ(ReadableSize(c.bytes, kEnglish), c.shown) << c.bytes;

  const struct {
    std::int64_t part, whole;
    const char* shown;
  } shares[] = {
      {0, 1000, "0.0% of the total"},       {1, 1'000'000'000, "<0.1% of the total"},
      {1, 2001, "<0.1% of the total"},  // 0.04998%
      {1, 2000, "0.1% of the total"},   // 0.05% exactly rounds up
      {1, 1000, "0.1% of the total"},       {999, 1000, "99.9% of the total"},
      {9999, 10000, "100.0% of the total"}, {1000, 1000, "100.0% of the total"},
      {5, 0, "0.0% of the total"},  // a damaged tree: nothing to share
  };
  for (const auto& c : shares) {
    TFolderTree tree;
    SetRootPath(tree, "/r");
    const std::string_view names[] = {"part", "rest"};
    auto children = MakeChildren(tree, tree.Root(), names);
    children[0].Size = c.part;
    tree.Root().Size = c.whole;  // as the totals say, whatever the children hold
    const QString share = StatusTexts(&children[0], tree.Root(), kEnglish).Share;
    EXPECT_EQ(share.section(QStringLiteral(", "), 1), c.shown) << c.part << " of " << c.whole;
  }
}

TEST_F(Everyday, MenuActionsActOnWhatWasUnderThePointerWhenTheMenuOpened) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  const QString file = Base() + "/d_quarter.bin";
  const QPoint onFile = Mid(At("d_quarter.bin"), 0);
  const QPoint onFolder = Mid(At("c_half"), 0);
  // The hover moves to another segment while the menu is open (the mouse passing over the
  // chart): the action stays with the file.
  const auto elsewhere = [&] {
    emit Pb().MouseMoved(Qt::NoModifier, onFolder.x(), onFolder.y());
    EXPECT_EQ(View().Hovered, &At("c_half"));
  };

  UseMenu(AtChart(onFile), "Copy Path", elsewhere);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), file);
  UseMenu(AtChart(onFile), "Open", elsewhere);
  UseMenu(AtChart(onFile), "Show in Folder", elsewhere);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(file));
  EXPECT_EQ(opened[1], QUrl::fromLocalFile(Base()));

  struct Offer {
    const char* where;
    std::function<void()> request;
    QStringList disabled;
  };
  const Offer offers[] = {
      {"a file", AtChart(onFile), {"Scan This Folder"}},
      {"a folder", AtChart(onFolder), {}},
      {"the root", AtChart(Polar(0, 75, kPi)), {"Move to Trash…"}},
      {"empty space",
       AtChart(Polar(0, 10, kPi)),
       {"Open", "Show in Folder", "Copy Path", "Scan This Folder", "Move to Trash…"}},
      {"a scanned folder in the list", AtListed(Base() + "/c_half/c1"), {}},
      {"the root in the list", AtListed(Base()), {"Move to Trash…"}},
      {"a folder outside the tree", AtListed(QDir::tempPath()), {"Move to Trash…"}},
  };
  for (const Offer& o : offers) {
    const MenuSeen seen = UseMenu(o.request, {});
    EXPECT_EQ(seen.Disabled, o.disabled) << o.where;
    EXPECT_EQ(seen.Enabled.size() + seen.Disabled.size(), 10) << o.where;
  }

  UseMenu(AtListed(Base() + "/c_half/c1"), "Copy Path");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Base() + "/c_half/c1");

  // Save Chart as Image: the paint box's pixels as shown, at full size.
  const QString image = QDir::tempPath() + "/orrery-test-chart-" +
                        QString::number(QCoreApplication::applicationPid()) + ".png";
  imageFile = image;
  UseMenu(AtChart(onFile), "Save Chart as Image…");
  QImage saved(image);
  QFile::remove(image);
  ASSERT_EQ(saved.size(), QSize(638, 500));
  EXPECT_EQ(saved.pixel(Mid(At("c_half"), 0)), At("c_half").Color | 0xFF000000u);

  // Scan This Folder puts the folder in the path box and opens it.
  UseMenu(AtChart(onFolder), "Scan This Folder", elsewhere);
  WaitForScan();
  EXPECT_EQ(Control<QLineEdit>("edPath").text(), fixture.Path().c_str() + QString("/c_half"));
  EXPECT_EQ(Totals(), "Size: 2000 Elements: 3");
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(Everyday, SaveScanAndCompareWithFromTheMenu) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  const QPoint onFile = Mid(At("d_quarter.bin"), 0);
  testing::TempFolder files;
  files.File("cut.json", R"([1,0,{},[{"name":"/x"},{"name":"f","asize")");
  std::optional<QString> chosen = QString::fromStdString(files / "cut.json");
  frm.Desktop().ChooseBaseline = [&](QWidget*) { return chosen; };
  UseMenu(AtChart(onFile), "Compare with…");
  WaitForBaseline();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].endsWith("cannot be compared with: truncated at byte 42"))
      << messages[0].toStdString();
  EXPECT_FALSE(frm.Chart().HasBaseline());

  const QString saved = QString::fromStdString(files / "week.json");
  frm.Desktop().ChooseScanFile = [&](QWidget*, const QString&) {
    return std::optional<QString>(saved);
  };
  UseMenu(AtChart(onFile), "Save Scan…");
  ASSERT_TRUE(QFile::exists(saved));
  chosen = saved;
  UseMenu(AtChart(onFile), "Compare with…");
  WaitForBaseline();
  EXPECT_EQ(messages.size(), 1);
  ASSERT_TRUE(frm.Chart().HasBaseline());
  EXPECT_EQ(frm.ViewState().ColorMode, 3);  // Change
  EXPECT_EQ(frm.StatusBar().ChangeShown().left(9), QStringLiteral("unchanged"));
}

TEST_F(Everyday, AnImportedTreeIsNeverTrashedAndF5ReadsTheFileAgain) {
  // The export names this machine's fixture, so trashing would hit real files here.
  ChartFixture fixture;
  TFolderTree scanned;
  TRandom random(0);
  ScanFolder(scanned, fixture.Path(), random);
  testing::TempFolder files;
  const QString file = QString::fromStdString(files / "chart.json");
  ASSERT_EQ(ExportNcduFile(scanned, file.toStdString()), "");
  Open(file);
  Ticks(21);
  ASSERT_EQ(Totals(), "Size: 4000 Elements: 11");
  const MenuSeen seen = UseMenu(AtChart(Mid(At("c_half"), 0)), "Move to Trash…");
  EXPECT_TRUE(seen.Disabled.contains("Move to Trash…"));
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(fixture.Path() + "/c_half")));

  Control<QLineEdit>("edPath").setText("/elsewhere");
  WindowKey(Qt::Key_F5);
  WaitForScan();  // an import runs in the background, as a scan does
  EXPECT_EQ(Control<QLineEdit>("edPath").text(), file);
  EXPECT_EQ(Totals(), "Size: 4000 Elements: 11");
}

TEST_F(Everyday, SeveralSourcesOpenAsOneChartAndOnlyThisMachinesFoldersGoToTheTrash) {
  ChartFixture fixture;
  TFolderTree scanned;
  TRandom random(0);
  ScanFolder(scanned, fixture.Path(), random);
  testing::TempFolder files;
  const std::string file = files / "chart.json";
  ASSERT_EQ(ExportNcduFile(scanned, file), "");
  frm.OpenSources({fixture.Path(), file, files / "missing"});
  WaitForScan();
  Ticks(21);
  // Each source as opened alone, one segment each; the missing one says why.
  EXPECT_EQ(Totals(), "Size: 8000 Elements: 25, 1 folder could not be read");
  ASSERT_EQ(frm.ChartSources().size(), 3u);
  EXPECT_EQ(frm.Root().ChildCount(), 3u);
  // Names hold no '/': a path shows its slashes as U+2215.
  const auto shown = [](std::string path) {
    for (std::size_t at; (at = path.find('/')) != std::string::npos;) path.replace(at, 1, "\u2215");
    return path;
  };
  // The export names the machine it was made on, and the folder.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const std::string exported = shown(std::string(host) + ":" + fixture.Path());
  const auto segment = [&](std::string_view name) -> std::size_t {
    for (std::size_t i = 0; i < frm.Root().ChildCount(); ++i)
      if (ChildAt(frm.Root(), i).Name() == name) return i;
    throw std::runtime_error("no segment " + std::string(name));
  };
  const std::size_t local = segment(shown(fixture.Path()));
  const std::size_t remote = segment(exported);
  EXPECT_EQ(frm.ChartSources()[remote].Kind, TSourceKind::NcduExport);
  std::size_t missing = 0;
  for (std::size_t i = 0; i < 3; ++i)
    if (ChildAt(frm.Root(), i).Name().ends_with("\u2215missing: No such file or directory"))
      missing = i + 1;
  EXPECT_NE(missing, 0u);
  const auto in = [&](std::size_t source, std::string_view name) -> TTreeElement& {
    for (TTreeElement& c : ChildAt(frm.Root(), source).Children())
      if (c.Name() == name) return c;
    throw std::runtime_error("no such element");
  };

  // The status bar names the source of what is under the pointer.
  Hover(Mid(in(remote, "d_quarter.bin"), 0));
  EXPECT_EQ(Status().Name, QString::fromStdString("d_quarter.bin — in " + exported));
  Hover(Polar(0, 10, kPi));
  EXPECT_EQ(Status().Name, "3 sources");

  // Move to Trash: for the local folder's elements, never for the export's nor a segment.
  EXPECT_TRUE(
      UseMenu(AtChart(Mid(in(remote, "c_half"), 0)), {}).Disabled.contains("Move to Trash…"));
  EXPECT_TRUE(
      UseMenu(AtChart(Mid(ChildAt(frm.Root(), local), 0)), {}).Disabled.contains("Move to Trash…"));
  UseMenu(AtChart(Mid(in(local, "c_half"), 0)), "Copy Path");
  const QString cHalf = QString::fromStdString(fixture.Path() + "/c_half");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), cHalf);
  UseMenu(AtChart(Mid(in(local, "c_half"), 0)), "Move to Trash…");
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains(cHalf)) << questions[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(cHalf));
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  EXPECT_EQ(Totals(), "Size: 6000 Elements: 21, 1 folder could not be read");

  // F5 reads every source again; Add to Chart… adds one more.
  WindowKey(Qt::Key_F5);
  WaitForScan();
  EXPECT_EQ(Totals(), "Size: 6000 Elements: 21, 1 folder could not be read");
  frm.Desktop().ChooseSource = [&](QWidget*) { return QString::fromStdString(file); };
  UseMenu(AtChart(Polar(0, 10, kPi)), "Add to Chart…");
  WaitForScan();
  ASSERT_EQ(frm.ChartSources().size(), 4u);
  EXPECT_NO_THROW(segment(exported + " (2)"));
  EXPECT_EQ(Totals(), "Size: 10000 Elements: 33, 1 folder could not be read");
}

TEST_F(Everyday, MoveToTrashTakesTheElementOutAndEveryAncestorsTotalsDrop) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  ClickChart(Mid(At("c_half"), 0));  // the detail rings show c_half, a later sibling of b
  Ticks(21);
  Hover(Mid(At("d_quarter.bin"), 0));
  const QString b2 = Base() + "/b_quarter/b1/b2";

  UseMenu(AtChart(Mid(At("b_quarter/b1/b2"), 0)), "Move to Trash…");
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains(b2)) << questions[0].toStdString();
  EXPECT_TRUE(questions[0].contains("1,000 bytes")) << questions[0].toStdString();
  EXPECT_TRUE(questions[0].contains("Entries: 2")) << questions[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(b2));
  EXPECT_TRUE(QFileInfo::exists(Base() + "/b_quarter/b1"));
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  // Every ancestor drops by the folder's 1000 bytes and its 3 entries (itself included).
  const struct {
    const char* element;
    std::int64_t size, count;
  } totals[] = {{"", 3000, 8}, {"b_quarter", 0, 1}, {"b_quarter/b1", 0, 0}};
  for (const auto& t : totals) {
    EXPECT_EQ(At(t.element).Size, t.size) << t.element;
    EXPECT_EQ(At(t.element).Count(), t.count) << t.element;
  }
  EXPECT_EQ(Totals(), "Size: 3000 Elements: 8");
  // Laid out again with a transition, no rescan: the same tree, playing from frame 0.
  EXPECT_EQ(View().FrameCount()[0], 0);
  EXPECT_EQ(frm.Root().Height(), 5);
  Ticks(21);
  EXPECT_EQ(Shown(Mid(At("c_half/c1"), 0)), At("c_half/c1").Color);

  // b_quarter now holds nothing and has no segment: the directory list offers it. Its later
  // siblings move down one place, and the window's references follow them.
  const TTreeElement* hovered = View().Hovered;
  ASSERT_EQ(hovered, &At("d_quarter.bin"));
  UseMenu(AtListed(Base() + "/b_quarter"), "Move to Trash…");
  EXPECT_EQ(frm.Root().ChildCount(), 3u);
  EXPECT_EQ(Totals(), "Size: 3000 Elements: 6");
  EXPECT_EQ(View().DetailRoot, &At("c_half"));
  EXPECT_EQ(View().Hovered, &At("d_quarter.bin"));
  EXPECT_NE(View().Hovered, hovered);
  QStringList trashed = QDir(TrashFiles()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
  trashed.sort();
  EXPECT_EQ(trashed, (QStringList{"b2", "b_quarter"}));
}

TEST_F(Everyday, MoveToTrashAsksFirstAndAFailureChangesNothing) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  const QPoint onFile = Mid(At("d_quarter.bin"), 0);
  const QString file = Base() + "/d_quarter.bin";

  answer = false;  // the user says no
  UseMenu(AtChart(onFile), "Move to Trash…");
  EXPECT_EQ(questions.size(), 1);
  EXPECT_TRUE(QFileInfo::exists(file));

  answer = true;  // yes, but the file vanishes while the question is open
  whileAsked = [&] { QFile::remove(file); };
  UseMenu(AtChart(onFile), "Move to Trash…");
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(file)) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("could not be moved")) << messages[0].toStdString();
  EXPECT_EQ(frm.Root().ChildCount(), 4u);
  EXPECT_EQ(Totals(), "Size: 4000 Elements: 11");
  EXPECT_EQ(frm.Root().Size, ChartFixture::kSize);
  EXPECT_EQ(View().FrameCount()[0], 21);  // no relayout either

  // Another folder opened while the question is open: the element is not in the chart now.
  whileAsked = [&] { Open("/no/such/folder/for/orrery"); };
  UseMenu(AtChart(Mid(At("c_half"), 0)), "Move to Trash…");
  ASSERT_EQ(messages.size(), 2);
  EXPECT_TRUE(messages[1].contains("no longer part of the chart")) << messages[1].toStdString();
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(fixture.Path()) + "/c_half"));
}

TEST_F(Everyday, TrashingALinkMovesTheLinkAndNeverWhatItPointsTo) {
  testing::TempFolder temp;
  temp.File("outside/keep.txt", "kept");
  temp.Link("tree/link", "../outside");
  Open(QString::fromStdString(temp / "tree"));
  Ticks(21);
  UseMenu(AtChart(Mid(At("link"), 0)), "Move to Trash…");
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  EXPECT_FALSE(QFileInfo(QString::fromStdString(temp / "tree/link")).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(temp / "outside/keep.txt")));
  EXPECT_EQ(frm.Root().ChildCount(), 0u);
}

// The question says what emptying the trash frees once the element is in it: a linked file's
// blocks count once its other links are all in the trash already.
TEST_F(Everyday, TheTrashQuestionCountsLinksAlreadyInTheTrash) {
  testing::TempFolder temp;
  temp.File("tree/d/own", std::string(20000, 'o'));
  temp.File("tree/d/shared", std::string(30000, 's'));
  ASSERT_EQ(::link((temp / "tree/d/shared").c_str(), (temp / "tree/a").c_str()), 0);
  const auto blocks = [&](const char* rel) {
    struct stat st {};
    EXPECT_EQ(::lstat((temp / rel).c_str(), &st), 0) << rel;
    return std::int64_t{st.st_blocks} * 512;
  };
  const std::int64_t own = blocks("tree/d") + blocks("tree/d/own");
  const std::int64_t shared = blocks("tree/d/shared");
  const auto frees = [](std::int64_t bytes) {
    return "Frees: " + ReadableSize(bytes, kEnglish) + " (" + ExactSize(bytes, kEnglish) +
           ") once the trash is emptied";
  };
  Open(QString::fromStdString(temp / "tree"));
  Ticks(21);

  answer = false;
  UseMenu(AtChart(Mid(At("d"), 0)), "Move to Trash…");
  answer = true;
  UseMenu(AtChart(Mid(At("a"), 0)), "Move to Trash…");  // d keeps the blocks
  ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  UseMenu(AtChart(Mid(At("d"), 0)), "Move to Trash…");
  ASSERT_EQ(questions.size(), 3);
  EXPECT_TRUE(questions[0].contains(frees(own))) << questions[0].toStdString();
  EXPECT_TRUE(questions[1].contains(frees(0))) << questions[1].toStdString();
  EXPECT_TRUE(questions[2].contains(frees(own + shared))) << questions[2].toStdString();
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(temp / "tree/d")));
}

TEST_F(Everyday, TheHoverLabelForgetsATrashedElement) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  const QPoint d = Mid(At("d_quarter.bin"), 0);
  Hover(d);
  ASSERT_EQ(Control<QLabel>("lbCur").text(), Base() + "/d_quarter.bin");
  UseMenu(AtChart(d), "Move to Trash…");
  ASSERT_EQ(frm.Root().ChildCount(), 3u);  // a_empty, b_quarter and c_half are left
  EXPECT_EQ(View().Hovered, nullptr);
  EXPECT_EQ(Control<QLabel>("lbCur").text(), "-");  // as over the background
  EXPECT_EQ(Pb().Hint(), "-");
}

// The totals line counts the folders that could not be read in the tree as it is after a move
// to trash, not as the scan left it. Root reads any folder, so the folders vanish instead: all
// three go just as the first of them is listed (open by then, it is read), and they are back
// in place before the trash.
TEST_F(Everyday, TheUnreadableCountFollowsAMoveToTrash) {
  testing::TempFolder tmp;
  const char* const folders[] = {"u1", "u2", "u3"};
  for (const char* name : folders) tmp.File(std::string(name) + "/f", std::string(100, 'x'));
  tmp.File("top.bin", std::string(10, 'x'));
  std::atomic<int> listed{0};
  frm.NextScanOptions().Threads = 1;
  frm.NextScanOptions().BeforeFolder = [&] {
    if (++listed != 2) return;  // the first call is the root's
    for (const char* name : folders)
      std::filesystem::rename(tmp / name, tmp / (std::string(name) + ".away"));
  };
  Open(QString::fromStdString(tmp.path()));
  Ticks(21);
  frm.NextScanOptions().BeforeFolder = nullptr;
  for (const char* name : folders)
    std::filesystem::rename(tmp / (std::string(name) + ".away"), tmp / name);
  ASSERT_EQ(Totals(), "Size: 110 Elements: 5, 2 folders could not be read");

  std::vector<QString> unreadable;
  for (const TTreeElement& e : frm.Root().Children())
    if (e.CouldNotBeRead())
      unreadable.push_back(Base() + "/" + QString::fromStdString(std::string(e.Name())));
  ASSERT_EQ(unreadable.size(), 2u);
  UseMenu(AtListed(unreadable[0]), "Move to Trash…");
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  EXPECT_EQ(frm.Root().ChildCount(), 3u);
  EXPECT_EQ(Totals(), "Size: 110 Elements: 4, 1 folder could not be read");
  UseMenu(AtListed(unreadable[1]), "Move to Trash…");
  EXPECT_EQ(Totals(), "Size: 110 Elements: 3");
}

TEST_F(Everyday, OpeningAFolderFromOutsideShowsItInTheDirectoryList) {
  ChartFixture fixture;
  const QString folder = QString::fromStdString(fixture.Path()) + "/c_half";
  frm.OpenFolder(folder);  // as `orrery FOLDER` and Scan This Folder do
  WaitForScan();
  EXPECT_EQ(Control<TDirectoryListBox>("dirBox").Directory(), folder);
  EXPECT_EQ(Totals(), "Size: 2000 Elements: 3");
}

// A folder of the chart swapped for a link to another folder after the scan: the file of the
// same name and size over there stays, and the user is told why nothing moved.
TEST_F(Everyday, AFolderSwappedForALinkAfterTheScanMovesNothingOutsideTheTree) {
  testing::TempFolder temp;
  temp.File("tree/vdir/f1", "mine");
  temp.File("outside/f1", "them");  // the same size: only the way to it differs
  Open(QString::fromStdString(temp / "tree"));
  Ticks(21);
  whileAsked = [&] {
    ASSERT_EQ(::rename((temp / "tree/vdir").c_str(), (temp / "moved").c_str()), 0);
    temp.Link("tree/vdir", temp / "outside");
  };
  UseMenu(AtChart(Mid(At("vdir/f1"), 0)), "Move to Trash…");
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(QString::fromStdString(temp / "tree/vdir/f1")));
  EXPECT_TRUE(messages[0].contains("\"vdir\" on the way to it is now a symbolic link"))
      << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("Nothing was changed.")) << messages[0].toStdString();
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(temp / "outside/f1")));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(temp / "moved/f1")));
  EXPECT_TRUE(QDir(TrashFiles()).isEmpty());
  EXPECT_EQ(Totals(), "Size: 4 Elements: 2");  // the chart as it was
}

// Names the desktop's own trash code would garble: not UTF-8, with a tab; and a link whose
// target is gone. Each goes to the trash with a record of its exact path.
TEST_F(Everyday, AnyNameAndADanglingLinkGoToTheTrash) {
  testing::TempFolder temp;
  const std::string odd = "caf\xE9\tx";  // Latin-1, not UTF-8
  temp.File("tree/" + odd, "12345");
  temp.Link("tree/dangling", "gone");
  Open(QString::fromStdString(temp / "tree"));
  Ticks(21);
  for (const std::string& name : {odd, std::string("dangling")}) {
    UseMenu(AtChart(Mid(At(name), 0)), "Move to Trash…");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(::access((temp / "tree/" + name).c_str(), F_OK), -1);
    Ticks(21);
  }
  EXPECT_EQ(frm.Root().ChildCount(), 0u);
  // The record is named after the name's own bytes; its Path holds them percent-encoded.
  std::ifstream record(qEnvironmentVariable("XDG_DATA_HOME").toStdString() + "/Trash/info/" + odd +
                       ".trashinfo");
  std::stringstream text;
  text << record.rdbuf();
  EXPECT_NE(text.str().find("\nPath=" + PercentEncodePath(temp / "tree/" + odd) + "\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("caf%E9%09x"), std::string::npos) << text.str();
}

TEST_F(Everyday, TrashingWhatTheDetailRingsShowFallsBackToItsFolder) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  ClickChart(Mid(At("c_half/c1"), 0));
  Ticks(21);
  ASSERT_EQ(View().DetailRoot, &At("c_half/c1"));
  UseMenu(AtChart(Mid(At("c_half/c1"), 0)), "Move to Trash…");
  EXPECT_EQ(View().DetailRoot, &At("c_half"));
  EXPECT_EQ(Control<TDirectoryListBox>("dirBox").Directory(), Base() + "/c_half");
  Ticks(21);

  UseMenu(AtChart(Mid(At("c_half"), 0)), "Move to Trash…");  // directly below the root
  EXPECT_EQ(View().DetailRoot, nullptr);
  EXPECT_EQ(View().FocusTarget, nullptr);
  EXPECT_EQ(View().LayerInner, (PerLayer<std::int32_t>{50, 0}));  // the no-detail rings
  EXPECT_EQ(Totals(), "Size: 2000 Elements: 7");
}

TEST_F(Everyday, ArrowKeysMoveTheCursorAsTheHoverWould) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  Hover(Polar(0, 10, kPi));  // nothing under the mouse
  Pb().setFocus();
  const struct {
    int key;
    const char* to;  // "" is the root
  } steps[] = {
      {Qt::Key_Down, "c_half"},          // the largest child of the root
      {Qt::Key_Down, "c_half/c1"},       //
      {Qt::Key_Down, "c_half/c1/c2"},    //
      {Qt::Key_Down, "c_half/c1/c2"},    // g.bin lies beyond the three main rings: stays
      {Qt::Key_Up, "c_half/c1"},         //
      {Qt::Key_Up, "c_half"},            //
      {Qt::Key_Left, "b_quarter"},       //
      {Qt::Key_Left, "a_empty"},         //
      {Qt::Key_Left, "a_empty"},         // the first sibling: stays
      {Qt::Key_Right, "b_quarter"},      //
      {Qt::Key_Right, "c_half"},         //
      {Qt::Key_Right, "d_quarter.bin"},  //
      {Qt::Key_Right, "d_quarter.bin"},  // the last: stays
      {Qt::Key_Up, ""},                  //
      {Qt::Key_Up, ""},                  //
  };
  for (const auto& s : steps) {
    Key(s.key);
    TTreeElement& expected = At(s.to);
    EXPECT_EQ(View().Hovered, &expected) << s.to;
    EXPECT_EQ(frm.KeyboardCursor(), &expected) << s.to;
    const QString name = *s.to ? QString::fromStdString(std::string(expected.Name())) : Base();
    EXPECT_EQ(Status().Name, name) << s.to;
    const QString path = *s.to ? Base() + "/" + s.to : Base();
    EXPECT_EQ(Control<QLabel>("lbCur").text(), path) << s.to;
    EXPECT_FALSE(Pb().Overlay().isEmpty()) << s.to;
  }

  // Enter focuses the cursor's element; in the detail rings the cursor reaches deeper.
  Key(Qt::Key_Down);
  Key(Qt::Key_Return);
  EXPECT_EQ(View().DetailRoot, &At("c_half"));
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Down);
  EXPECT_EQ(View().Hovered, &At("c_half/c1/c2/g.bin"));
  Key(Qt::Key_Backspace);  // "up": c_half sits below the root, so the detail view closes
  EXPECT_EQ(View().DetailRoot, nullptr);

  // The mouse takes over again.
  Hover(Mid(At("d_quarter.bin"), 0));
  EXPECT_EQ(frm.KeyboardCursor(), nullptr);
  EXPECT_TRUE(Pb().Overlay().isEmpty());
}

// Down takes the first of equally large children, in the folder's order: with c_half gone,
// b_quarter and d_quarter.bin hold 1000 bytes each.
TEST_F(Everyday, DownTakesTheFirstOfEquallyLargeChildren) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  UseMenu(AtChart(Mid(At("c_half"), 0)), "Move to Trash…");
  Ticks(21);
  ASSERT_EQ(At("b_quarter").Size, At("d_quarter.bin").Size);
  Hover(Polar(0, 10, kPi));
  Pb().setFocus();
  Key(Qt::Key_Down);
  EXPECT_EQ(frm.KeyboardCursor(), &At("b_quarter"));
}

TEST_F(Everyday, TheCursorShowsOnScreenWithoutTouchingTheChartsPixels) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  Hover(Polar(0, 10, kPi));
  const QImage before = Pb().Buffer().Image().copy();
  const auto screen = [&] { return Pb().grab().toImage().convertToFormat(QImage::Format_RGB32); };
  const auto shownBuffer = [&] {  // the colour channels of the buffer's words, opaque
    const TBitmap32& b = Pb().Buffer();
    QImage i(b.Width(), b.Height(), QImage::Format_RGB32);
    for (int y = 0; y < i.height(); ++y)
      for (int x = 0; x < i.width(); ++x) i.setPixel(x, y, b.Pixel(x, y) | 0xFF000000u);
    return i;
  };
  // The keyboard unused: exactly the chart's own picture, no outline.
  EXPECT_TRUE(screen() == shownBuffer());

  Key(Qt::Key_Down);
  Ticks(3);
  EXPECT_EQ(Pb().Buffer().Image(), before);
  EXPECT_FALSE(screen() == shownBuffer());

  Hover(Polar(0, 10, kPi));
  EXPECT_TRUE(screen() == shownBuffer());
}

TEST_F(Everyday, ChartAndWindowKeys) {
  ChartFixture fixture;
  OpenAndSettle(fixture);
  Hover(Polar(0, 10, kPi));

  // The chart takes focus on Tab (after the panel's controls) and on a click.
  QApplication::setActiveWindow(&frm);
  Control<QPushButton>("TntButton1").setFocus();
  QTest::keyClick(&Control<QPushButton>("TntButton1"), Qt::Key_Tab);
  EXPECT_TRUE(Pb().hasFocus());
  Control<QLineEdit>("edPath").setFocus();
  QApplication::setActiveWindow(&frm);
  QTest::mouseClick(&Pb(), Qt::LeftButton, {}, Polar(0, 10, kPi));
  EXPECT_TRUE(Pb().hasFocus());

  // The Menu key and Shift+F10 open the menu for the cursor's element.
  Key(Qt::Key_Down);
  UseMenu([&] { Key(Qt::Key_Menu); }, "Copy Path");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Base() + "/c_half");
  Key(Qt::Key_Right);
  UseMenu([&] { Key(Qt::Key_F10, Qt::ShiftModifier); }, "Copy Path");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), Base() + "/d_quarter.bin");

  // F5 opens the folder on screen again, whatever the path box says now.
  Control<QLineEdit>("edPath").setText("/elsewhere");
  WindowKey(Qt::Key_F5);
  WaitForScan();
  EXPECT_EQ(Control<QLineEdit>("edPath").text(), Base());
  EXPECT_EQ(Totals(), "Size: 4000 Elements: 11");
  EXPECT_EQ(View().FrameCount()[0], 0);

  // Ctrl+O runs "...".
  frm.FolderDialog().SetRunner([](QWidget*) { return std::optional<QString>("/picked/"); });
  WindowKey(QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(Control<QLineEdit>("edPath").text(), "/picked");

  // Ctrl+S saves the chart.
  Ticks(21);
  const QString image = QDir::tempPath() + "/orrery-test-keys-" +
                        QString::number(QCoreApplication::applicationPid());  // no suffix
  imageFile = image;
  WindowKey(QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_TRUE(QFile::remove(image + ".png"));
}

// ---- settings ---------------------------------------------------------------------------------

class Settings : public ::testing::Test, private testing::FreshSettings {
 protected:
  template <typename T>
  static T& Control(TfrmMain& frm, const char* name) {
    return *frm.findChild<T*>(QString::fromLatin1(name));
  }
};

TEST_F(Settings, WhatTheWindowKeepsComesBackAtTheNextStart) {
  ChartFixture fixture;
  const QString folder = QString::fromStdString(fixture.Path());
  {
    TfrmMain frm;
    frm.show();
    frm.OpenFolder(folder);
    QDeadlineTimer deadline(60000);  // the scan runs in the background
    while (frm.Scanning() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Control<TRadioGroup>(frm, "rgMode").SetItemIndex(2);
    Control<TSpinEdit>(frm, "spMaxL0").SetValue(5);
    Control<TSpinEdit>(frm, "spMaxL1").SetValue(7);
    Control<TRadioGroup>(frm, "rgColor").SetItemIndex(2);
    frm.resize(900, 580);  // larger than the first size, within the offscreen screen
    frm.close();           // closing writes them
  }
  {
    TfrmMain frm;
    EXPECT_EQ(Control<QLineEdit>(frm, "edPath").text(), folder);
    EXPECT_EQ(Control<TRadioGroup>(frm, "rgMode").ItemIndex(), 2);
    EXPECT_EQ(Control<TSpinEdit>(frm, "spMaxL0").Value(), 5);
    EXPECT_EQ(Control<TSpinEdit>(frm, "spMaxL1").Value(), 7);
    EXPECT_EQ(Control<TRadioGroup>(frm, "rgColor").ItemIndex(), 2);
    EXPECT_EQ(frm.ViewState().ColorMode, 2);
    EXPECT_EQ(frm.size(), QSize(900, 580));
  }
  {
    TfrmMain frm(nullptr, {.ResetSettings = true});  // --reset: the defaults, and forgotten
    EXPECT_EQ(Control<QLineEdit>(frm, "edPath").text(), QDir::homePath());
    EXPECT_EQ(Control<TRadioGroup>(frm, "rgMode").ItemIndex(), 0);
    EXPECT_EQ(Control<TSpinEdit>(frm, "spMaxL0").Value(), 3);
    EXPECT_EQ(Control<TSpinEdit>(frm, "spMaxL1").Value(), 10);
    EXPECT_EQ(Control<TRadioGroup>(frm, "rgColor").ItemIndex(), 0);
    EXPECT_EQ(frm.size(), QSize(967, TfrmMain::kPathBarHeight + 522 + TStatusBar::kHeight));
    EXPECT_TRUE(OpenSavedViewFile()->allKeys().isEmpty());
  }
}

// The folder dialog sends QSettings' default user-scope path nowhere so that Qt's dialog keeps
// no state; the window's own settings must still be kept after "..." has run. Nowhere here is a
// plain file of the test's own, under which, as under the dialog's, no file can be made.
TEST_F(Settings, AreKeptWhenQtsDefaultSettingsPathLeadsNowhere) {
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  testing::TempFolder temp;
  temp.File("nowhere");
  const QString nowhere = QString::fromStdString(temp / "nowhere");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
  {
    TfrmMain frm;
    frm.show();
    Control<TSpinEdit>(frm, "spMaxL0").SetValue(6);
    frm.close();
  }
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
  TfrmMain frm;
  EXPECT_EQ(Control<TSpinEdit>(frm, "spMaxL0").Value(), 6);
}

// The settings file is text; a last folder whose name is not UTF-8 must still come back as
// the same bytes.
TEST_F(Settings, ALastFolderWhoseNameIsNotUtf8ComesBackAsItsBytes) {
  testing::TempFolder fixture;
  fixture.File("caf\xE9/a.bin", "a");
  fixture.File("caf\xE8/b.bin", "b");
  const QString folder = DecodeFileName(fixture / "caf\xE9");
  {
    TfrmMain frm;
    frm.show();
    frm.OpenFolder(folder);
    frm.close();
  }
  TfrmMain frm;
  EXPECT_EQ(EncodeFileName(Control<QLineEdit>(frm, "edPath").text()), fixture / "caf\xE9");
}

TEST_F(Settings, MissingFoldersAndDamagedValuesReadAsTheDefaults) {
  {
    const std::unique_ptr<QSettings> s = OpenSavedViewFile();
    s->setValue("LastFolder", "/no/such/folder/for/orrery");
    s->setValue("Mode", 7);
    s->setValue("MainRings", "many");
    s->setValue("DetailRings", -4);
    s->setValue("ColorScheme", -1);
    s->setValue("WindowWidth", 5);
    s->setValue("WindowHeight", 99999999);
  }
  TfrmMain frm;
  EXPECT_EQ(Control<QLineEdit>(frm, "edPath").text(), QDir::homePath());
  EXPECT_EQ(Control<TRadioGroup>(frm, "rgMode").ItemIndex(), 0);
  EXPECT_EQ(Control<TSpinEdit>(frm, "spMaxL0").Value(), 3);
  EXPECT_EQ(Control<TSpinEdit>(frm, "spMaxL1").Value(), -4);  // any 32-bit value is a value
  EXPECT_EQ(Control<TRadioGroup>(frm, "rgColor").ItemIndex(), 0);
  EXPECT_EQ(frm.size(), QSize(967, TfrmMain::kPathBarHeight + 522 + TStatusBar::kHeight));
}

// "Mode" has three items (0 to 2): any other number kept in the file leaves the default
// rather than a group with no item checked.
TEST_F(Settings, AModeOutsideTheItemsReadsAsTheDefault) {
  const struct { int kept, shown; } cases[] = {{2, 2}, {3, 0}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kept);
    OpenSavedViewFile()->setValue("Mode", c.kept);
    TfrmMain frm;
    EXPECT_EQ(Control<TRadioGroup>(frm, "rgMode").ItemIndex(), c.shown);
    EXPECT_EQ(ReadSavedView(*OpenSavedViewFile()).Mode, c.shown);
  }
}

// The path box starts with the last folder only while it is one: a name that now stands for
// anything else (a FIFO, which would block a reader; a file; the process's own memory; a
// name cut short by a NUL byte, which no file name holds) is not offered, as a folder that is
// gone is not. A link to a folder is the folder.
TEST_F(Settings, ALastFolderThatIsNoFolderNowIsNotShown) {
  testing::TempFolder fixture;
  fixture.Folder("folder");
  fixture.File("file", "x");
  fixture.Link("link", fixture / "folder");
  ASSERT_EQ(::mkfifo((fixture / "fifo").c_str(), 0600), 0);
  const struct {
    std::string last;
    bool shown;
  } cases[] = {
      {fixture / "folder", true},
      {fixture / "link", true},
      {fixture / "folder/", true},
      {fixture / "fifo", false},
      {fixture / "file", false},
      {"/proc/self/mem", false},
      {fixture / "folder" + std::string(1, '\0') + "/fifo", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    // Kept as bytes, as a name that is not UTF-8 is kept; see WriteSavedView.
    OpenSavedViewFile()->setValue("LastFolder", QByteArray::fromStdString(c.last));
    TfrmMain frm;
    EXPECT_EQ(Control<QLineEdit>(frm, "edPath").text(),
              c.shown ? DecodeFileName(c.last) : QDir::homePath());
  }
}

TEST(RestoredSize, StaysWithinTheScreenOrTheFirstSize) {
  const QSize first(967, 544);
  const struct {
    QSize saved, screen, restored;
  } cases[] = {
      {{1000, 700}, {1920, 1080}, {1000, 700}},
      {{16384, 16384}, {1920, 1080}, {1920, 1080}},
      {{16384, 400}, {800, 600}, {967, 400}},  // never below the first size's bound
      {{900, 16384}, {800, 600}, {900, 600}},
      {{5000, 5000}, {}, {5000, 5000}},  // no screen known: the settings' own range holds
  };
  for (const auto& c : cases)
    EXPECT_EQ(RestoredSize(c.saved, c.screen, first), c.restored)
        << c.saved.width() << "x" << c.saved.height();
}

TEST_F(Settings, AHugeSavedSizeIsRestoredWithinTheScreen) {
  {
    const std::unique_ptr<QSettings> s = OpenSavedViewFile();
    s->setValue("WindowWidth", 16384);
    s->setValue("WindowHeight", 16384);
  }
  TfrmMain frm;
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  const QSize first(TfrmMain::kClientWidth,
                    TfrmMain::kPathBarHeight + TfrmMain::kClientHeight + TStatusBar::kHeight);
  EXPECT_EQ(frm.size(), screen.expandedTo(first));
}

// What stands at the settings file's name may not be a settings file: a FIFO would block the
// first read forever, a huge file would be read whole. Neither is read, with or without --reset,
// nor written over when the window closes.
TEST_F(Settings, OnlyARegularFileOfSaneSizeIsRead) {
  const QString name = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Orrery/orrery.conf";
  const QByteArray path = QFile::encodeName(name);
  ASSERT_TRUE(QDir().mkpath(QFileInfo(name).absolutePath()));
  ASSERT_TRUE(QFile::remove(name) || !QFile::exists(name));

  // A 2 MiB file whose first lines would set a mode: not read.
  {
    QFile big(name);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write("[General]\nMode=2\n");
    big.write(QByteArray(2 << 20, '#'));
  }
  {
    TfrmMain frm;
    EXPECT_EQ(Control<TRadioGroup>(frm, "rgMode").ItemIndex(), 0);
  }
  ASSERT_TRUE(QFile::remove(name));

  ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
  // Should the window block on the FIFO, this feeds it a mode after a while, so the test ends
  // and fails rather than hangs.
  std::atomic<bool> done{false};
  std::atomic<bool> fed{false};
  std::jthread feeder([&] {
    testing::NoPipeSignalOnThisThread();
    for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(50ms);
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return;  // nobody reads it: as it should be
    fed = true;
    const char text[] = "[General]\nMode=2\n";
    (void)!::write(fd, text, sizeof text - 1);
    ::close(fd);
  });
  for (const bool reset : {false, true}) {
    TfrmMain frm(nullptr, {.ResetSettings = reset});
    frm.show();
    EXPECT_EQ(Control<TRadioGroup>(frm, "rgMode").ItemIndex(), 0) << reset;
    Control<TRadioGroup>(frm, "rgMode").SetItemIndex(1);
    frm.close();
  }
  done = true;
  feeder.join();
  EXPECT_FALSE(fed);
  struct stat after {};
  ASSERT_EQ(::lstat(path.constData(), &after), 0);
  EXPECT_TRUE(S_ISFIFO(after.st_mode));
  ASSERT_TRUE(QFile::remove(name));
}

// ---- command line -------------------------------------------------------------------------------

TEST(CommandLine, ReadsAPathOptionsAndQtsOwnOptions) {
  using A = TCommandLine::TAction;
  const struct {
    std::vector<const char*> args;
    A action;
    std::string path;
    bool reset;
    std::vector<std::string> qt;
  } cases[] = {
      {{"orrery"}, A::Run, "", false, {"orrery"}},
      {{"orrery", "/data"}, A::Run, "/data", false, {"orrery"}},
      {{"orrery", "--reset", "rel/dir"}, A::Run, "rel/dir", true, {"orrery"}},
      {{"orrery", "--", "-odd"}, A::Run, "-odd", false, {"orrery"}},
      {{"orrery", "-"}, A::Run, "-", false, {"orrery"}},
      {{"orrery", "-platform", "xcb", "/d"}, A::Run, "/d", false, {"orrery", "-platform", "xcb"}},
      {{"orrery", "--style", "Fusion", "-reverse"},
       A::Run,
       "",
       false,
       {"orrery", "-style", "Fusion", "-reverse"}},
      {{"orrery", "--help"}, A::Help, "", false, {"orrery"}},
      {{"orrery", "/d", "-h", "--bogus"}, A::Help, "/d", false, {"orrery"}},
      {{"orrery", "--version"}, A::Version, "", false, {"orrery"}},
      {{"orrery", "--bogus"}, A::UsageError, "", false, {}},
      {{"orrery", "-x"}, A::UsageError, "", false, {}},
      {{"orrery", "-platform"}, A::UsageError, "", false, {}},
  };
  // Several folders and files: one chart, the first in the path box.
  const TCommandLine several =
      ParseCommandLine(std::vector<const char*>{"orrery", "/a", "--", "-b"});
  EXPECT_EQ(several.Action, A::Run);
  EXPECT_EQ(several.Path, "/a");
  EXPECT_EQ(several.Paths, (std::vector<std::string>{"/a", "-b"}));
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    const TCommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.Action, c.action) << shown;
    if (c.action == A::UsageError) {
      EXPECT_FALSE(line.Error.empty()) << shown;
      continue;
    }
    EXPECT_EQ(line.Path, c.path) << shown;
    EXPECT_EQ(line.Reset, c.reset) << shown;
    if (c.action == A::Run) {
      EXPECT_EQ(line.QtArguments, c.qt) << shown;
    }
  }
}

}  // namespace
}  // namespace orrery
