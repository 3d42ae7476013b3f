// The list beside the chart, driven as a user does: F9, its rows against orrery-scan's, its
// columns and the focus, hover, clicks, Enter and Backspace, the largest files below a folder,
// and a tree replaced while it sorts.
#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ChartWindowFixture.h"
#include "support/Shell.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "window/LargestList.h"
#include "window/StatusBar.h"

namespace orrery::testing {
namespace {

constexpr int kHere = 0;
constexpr int kLargest = 1;

// A seeded folder: files of many sizes (some equal, some empty) in a few levels of folders.
void SeededFiles(const TempFolder& tmp, std::uint32_t seed, int files) {
  std::mt19937 gen(seed);
  const char* const folders[] = {"", "a/", "a/deep/", "b/", "b/c/d/", "e/"};
  for (int i = 0; i < files; ++i) {
    const std::string rel = std::string(folders[gen() % std::size(folders)]) + "f" +
                            std::to_string(i) + (gen() % 3 == 0 ? ".bin" : ".txt");
    tmp.File(rel, std::string(gen() % 4 == 0 ? 0 : gen() % 9000, 'x'));
  }
}

class ListWindow : public ChartWindow {
 protected:
  TLargestList& List() { return frm.LargestList(); }
  TListModel& Model(int tab) { return List().Model(tab); }
  QTableView& Table(int tab) { return List().View(tab); }

  void WindowKey(QKeySequence keys) {
    QApplication::setActiveWindow(&frm);
    QTest::keySequence(&frm, keys);
  }
  void ShowList() {
    if (!frm.ListShown()) WindowKey(QKeySequence(Qt::Key_F9));
    ASSERT_TRUE(frm.ListShown());
    Settle();
  }
  // Events until the tab on show has its rows.
  void Settle() {
    const QDeadlineTimer deadline(20000);
    const int tab = List().Tabs().currentIndex();
    while ((Model(tab).Working() || Model(tab).Folder() == nullptr) && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(Model(tab).Working()) << "the list did not settle";
  }
  // The rows of a tab as elements.
  std::vector<const TTreeElement*> Rows(int tab) {
    std::vector<const TTreeElement*> rows;
    for (int r = 0; r < Model(tab).rowCount(); ++r) rows.push_back(Model(tab).ElementAt(r));
    return rows;
  }
  qlonglong Raw(int tab, int row, TListColumn column) {
    return Model(tab)
        .index(row, Model(tab).ColumnOf(column))
        .data(TListModel::kRawRole)
        .toLongLong();
  }
  void SortBy(int tab, TListColumn column, Qt::SortOrder order) {
    Table(tab).sortByColumn(Model(tab).ColumnOf(column), order);
    Settle();
  }
  // The middle of a row's first cell.
  QPoint RowPoint(int tab, int row) {
    const QRect cell = Table(tab).visualRect(Model(tab).index(row, 0));
    return cell.center();
  }
  void MoveOverRow(int tab, int row) {
    QTest::mouseMove(Table(tab).viewport(), RowPoint(tab, row));
  }
  // orrery-scan --tree's lines of depth 1: size and entries of each child of the root, in
  // the chart's order.
  static std::vector<std::pair<qlonglong, qlonglong>> ScanRows(const std::string& path,
                                                               const char* size) {
    const ShellRun r =
        Shell(std::string(ORRERY_SCAN_EXE) + " --tree --size " + size + " " + Quote(path));
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::pair<qlonglong, qlonglong>> rows;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string depth, folder, bytes, entries;
      if (!std::getline(fields, depth, '\t') || depth != "1") continue;
      std::getline(fields, folder, '\t');
      std::getline(fields, bytes, '\t');
      std::getline(fields, entries, '\t');
      rows.emplace_back(std::stoll(bytes), std::stoll(entries));
    }
    return rows;
  }
};

TEST_F(ListWindow, SizesAndEntriesEqualTheScansRows) {
  TempFolder tmp;
  SeededFiles(tmp, 5, 400);
  Open(QString::fromStdString(tmp.path()));
  ShowList();
  SortBy(kHere, TListColumn::Name, Qt::AscendingOrder);  // the chart's order, as the scan's
  for (const auto& [item, kind] : {std::pair{0, "apparent"}, std::pair{1, "disk"}}) {
    SCOPED_TRACE(kind);
    ClickItem("rgSize", item);
    frm.Tick();  // the list follows the size in use
    Settle();
    const auto want = ScanRows(tmp.path(), kind);
    ASSERT_EQ(Model(kHere).rowCount(), static_cast<int>(want.size()));
    for (int r = 0; r < Model(kHere).rowCount(); ++r) {
      EXPECT_EQ(Raw(kHere, r, TListColumn::Size), want[static_cast<std::size_t>(r)].first) << r;
      EXPECT_EQ(Raw(kHere, r, TListColumn::Entries), want[static_cast<std::size_t>(r)].second) << r;
    }
  }
}

TEST_F(ListWindow, ColumnsSortAndTheListFollowsTheFocus) {
  TempFolder tmp;
  SeededFiles(tmp, 9, 300);
  Open(QString::fromStdString(tmp.path()));
  ShowList();
  EXPECT_EQ(Model(kHere).Folder(), &frm.Root());  // nothing focused: the opened folder
  const struct {
    TListColumn Column;
    Qt::SortOrder Order;
  } kSorts[] = {
      {TListColumn::Size, Qt::DescendingOrder},     {TListColumn::Size, Qt::AscendingOrder},
      {TListColumn::Share, Qt::DescendingOrder},    {TListColumn::Entries, Qt::DescendingOrder},
      {TListColumn::LastWrite, Qt::AscendingOrder}, {TListColumn::Name, Qt::DescendingOrder},
  };
  const TTreeElement& root = frm.Root();
  for (const auto& s : kSorts) {
    SCOPED_TRACE(::testing::Message()
                 << "column " << static_cast<int>(s.Column) << " order " << s.Order);
    SortBy(kHere, s.Column, s.Order);
    const std::vector<const TTreeElement*> rows = Rows(kHere);
    ASSERT_EQ(rows.size(), root.ChildCount());
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const TTreeElement& a = *rows[r - 1];
      const TTreeElement& b = *rows[r];
      const auto key = [&](const TTreeElement& e) -> double {
        switch (s.Column) {
          case TListColumn::Entries:
            return static_cast<double>(e.Count());
          case TListColumn::LastWrite:
            return e.Date;
          case TListColumn::Name:
            return static_cast<double>(&e - root.Children().data());
          default:
            return static_cast<double>(e.Size);
        }
      };
      const bool inOrder = s.Order == Qt::AscendingOrder ? key(a) < key(b) : key(a) > key(b);
      // Equal keys in the folder's order.
      ASSERT_TRUE(inOrder || (key(a) == key(b) && &a < &b)) << r;
    }
  }
  SortBy(kHere, TListColumn::Size, Qt::DescendingOrder);

  // What the list lists, by what is focused: a folder (its children), a file (its folder's,
  // the file marked), "up" back to nothing (the opened folder's).
  TTreeElement& b = At("b");
  TTreeElement& c = At("b/c");
  TTreeElement* file = nullptr;
  for (TTreeElement& e : At("a").Children())
    if (!e.IsFolder()) file = &e;
  ASSERT_NE(file, nullptr);
  const struct {
    TTreeElement* Focus;
    const TTreeElement* Listed;
  } kFocus[] = {{&b, &b}, {&c, &c}, {file, file->Parent()}, {nullptr, &root}};
  for (const auto& f : kFocus) {
    SCOPED_TRACE(f.Focus != nullptr ? std::string(f.Focus->Name()) : "none");
    if (f.Focus != nullptr) {
      // A focus from anywhere: the list follows at the next tick at the latest.
      const_cast<TChart&>(frm.Chart()).Focus(f.Focus, frm.GatherViewInputs());
    } else {
      while (View().DetailRoot != nullptr) ClickUp();
    }
    frm.Tick();
    Settle();
    EXPECT_EQ(Model(kHere).Folder(), f.Listed);
    const int marked = Table(kHere).currentIndex().row();
    if (f.Focus != nullptr && f.Focus->Parent() == f.Listed) {
      EXPECT_EQ(Model(kHere).ElementAt(marked), f.Focus);
    }
  }
}

TEST_F(ListWindow, RowsStandInForSegments) {
  TempFolder tmp;
  SeededFiles(tmp, 13, 200);
  Open(QString::fromStdString(tmp.path()));
  PlayToRest();
  ShowList();
  const TTreeElement& root = frm.Root();
  // The row under the mouse is the hover: status bar, path label, the outline on the chart.
  int folderRow = -1;
  for (int r = 0; r < Model(kHere).rowCount() && folderRow < 0; ++r)
    if (Model(kHere).ElementAt(r)->IsFolder()) folderRow = r;
  ASSERT_GE(folderRow, 0);
  const TTreeElement* folder = Model(kHere).ElementAt(folderRow);
  MoveOverRow(kHere, folderRow);
  EXPECT_EQ(View().Hovered, folder);
  EXPECT_EQ(
      frm.StatusBar().Shown().Name,
      QString::fromUtf8(folder->Name().data(), static_cast<qsizetype>(folder->Name().size())));
  EXPECT_EQ(Caption("lbCur"), QString::fromStdString(folder->Path()));
  EXPECT_FALSE(Pb().Overlay().isEmpty());
  // Off the list: no hover, no outline, the whole tree in the status bar.
  QTest::mouseMove(&Control<QPushButton>("Button2"));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(Table(kHere).viewport(), &leave);
  EXPECT_EQ(View().Hovered, nullptr);
  EXPECT_TRUE(Pb().Overlay().isEmpty());
  EXPECT_EQ(frm.StatusBar().Shown().Name, QString::fromStdString(root.Path()));

  // A click focuses, as a click on the segment does; the list stays where it is.
  QTest::mouseClick(Table(kHere).viewport(), Qt::LeftButton, {}, RowPoint(kHere, folderRow));
  EXPECT_EQ(View().DetailRoot, folder);
  EXPECT_EQ(Model(kHere).Folder(), &root);
  EXPECT_EQ(Model(kHere).ElementAt(Table(kHere).currentIndex().row()), folder);
  // Enter goes into it, Backspace goes up, twice: to its folder, then no focus.
  QTest::keyClick(&Table(kHere), Qt::Key_Return);
  EXPECT_EQ(View().DetailRoot, folder);
  EXPECT_EQ(Model(kHere).Folder(), folder);
  Settle();
  const TTreeElement* inner = Model(kHere).rowCount() > 0 ? Model(kHere).ElementAt(0) : nullptr;
  if (inner != nullptr && inner->IsFolder()) {
    emit Table(kHere).doubleClicked(Model(kHere).index(0, 0));  // as the view reports one
    EXPECT_EQ(Model(kHere).Folder(), inner);
    QTest::keyClick(&Table(kHere), Qt::Key_Backspace);
    EXPECT_EQ(Model(kHere).Folder(), folder);
  }
  QTest::keyClick(&Table(kHere), Qt::Key_Backspace);
  EXPECT_EQ(View().DetailRoot, nullptr);
  EXPECT_EQ(Model(kHere).Folder(), &root);
}

std::vector<const TTreeElement*> LargestBelow(const TTreeElement& top) {
  return testing::LargestFilesBelow(top, 100);
}

TEST_F(ListWindow, LargestFilesBelowTheFocusedFolder) {
  TempFolder tmp;
  SeededFiles(tmp, 21, 500);
  Open(QString::fromStdString(tmp.path()));
  ShowList();
  List().Tabs().setCurrentIndex(kLargest);
  for (TTreeElement* top : {&frm.Root(), &At("b")}) {
    SCOPED_TRACE(top->Path());
    if (top != &frm.Root()) const_cast<TChart&>(frm.Chart()).Focus(top, frm.GatherViewInputs());
    frm.Tick();
    Settle();
    EXPECT_EQ(Model(kLargest).Folder(), top);
    EXPECT_EQ(Rows(kLargest), LargestBelow(*top));
    // Its path below the folder, the size in use.
    const int path = Model(kLargest).ColumnOf(TListColumn::Path);
    const TTreeElement& first = *Model(kLargest).ElementAt(0);
    const std::string below = first.Parent() == top ? std::string(first.Name())
                                                    : std::string(first.Parent()->Name()) + "/";
    EXPECT_TRUE(Model(kLargest).index(0, path).data().toString().toStdString().find(below) !=
                std::string::npos);
    EXPECT_EQ(Raw(kLargest, 0, TListColumn::Size), first.Size);
  }
  // Sorted by another column, the same files.
  SortBy(kLargest, TListColumn::Name, Qt::AscendingOrder);
  std::vector<const TTreeElement*> byName = Rows(kLargest);
  std::vector<const TTreeElement*> want = LargestBelow(At("b"));
  std::sort(byName.begin(), byName.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(byName, want);
}

TEST_F(ListWindow, F9ShowsAndHidesItBesideTheDesignsArea) {
  // Shown at first where the screen has room for it beside the window (Qt's offscreen screen
  // has none, unless it is configured larger).
  const bool room =
      frm.screen()->availableGeometry().width() >= TfrmMain::kClientWidth + TLargestList::kWidth;
  EXPECT_EQ(frm.ListShown(), room);
  if (frm.ListShown()) WindowKey(QKeySequence(Qt::Key_F9));
  ASSERT_FALSE(frm.ListShown());
  const QSize window = frm.size();
  const QSize chart = Pb().size();
  WindowKey(QKeySequence(Qt::Key_F9));
  EXPECT_TRUE(frm.ListShown());
  EXPECT_EQ(frm.width(), window.width() + TLargestList::kWidth);
  EXPECT_EQ(Pb().size(), chart);
  EXPECT_EQ(List().geometry().left(), Control<QFrame>("TntPanel1").geometry().right() + 1);
  frm.SaveSettings();
  {
    const std::unique_ptr<QSettings> settings = OpenSavedViewFile();
    const TSavedView saved = ReadSavedView(*settings);
    EXPECT_EQ(saved.ListShown, true);
    EXPECT_EQ(saved.WindowSize, window);  // the design's area, the list left out
  }
  QTest::mouseClick(&Control<QToolButton>("listToggle"), Qt::LeftButton);
  EXPECT_FALSE(frm.ListShown());
  EXPECT_EQ(frm.size(), window);
  EXPECT_FALSE(List().isVisible());
}

TEST_F(ListWindow, ATreeReplacedWhileTheListSorts) {
  TempFolder big, small;
  for (int i = 0; i < 20000; ++i)
    big.File("f" + std::to_string(i), std::string(static_cast<std::size_t>(i % 7), 'x'));
  SeededFiles(small, 3, 50);
  ShowList();
  Open(QString::fromStdString(big.path()));
  frm.Tick();
  EXPECT_EQ(Model(kHere).Folder(), &frm.Root());
  // A few steps, not all: then another tree while the order is under way.
  QCoreApplication::processEvents();
  Open(QString::fromStdString(small.path()));
  frm.Tick();
  Settle();
  EXPECT_EQ(Model(kHere).Folder(), &frm.Root());
  EXPECT_EQ(Model(kHere).rowCount(), static_cast<int>(frm.Root().ChildCount()));
  for (const TTreeElement* e : Rows(kHere)) EXPECT_EQ(e->Parent(), &frm.Root());
}

}  // namespace
}  // namespace orrery::testing
