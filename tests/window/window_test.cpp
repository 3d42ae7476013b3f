// The main window driven as a user would, on Qt's offscreen platform: typing into its edits,
// clicking its buttons and radio items, and reading back the captions and the view state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <optional>

#include "ChartFixture.h"
#include "WindowFixture.h"
#include "chart/Animation.h"
#include "io/NcduExport.h"
#include "layout/Rings.h"
#include "platform/DirectoryListBox.h"
#include "platform/FileNames.h"
#include "platform/PaintBox32.h"
#include "platform/RadioGroup.h"
#include "platform/Shape.h"
#include "platform/SpinEdit.h"
#include "platform/Timer.h"
#include "support/Isolation.h"
#include "support/TempFolder.h"
#include "tree/Scan.h"
#include "window/StatusBar.h"
#include "window/UfrmMain.h"

namespace orrery {
namespace {

using testing::ChartFixture;
using testing::Find;

using testing::Both;
using testing::Window;

TEST_F(Window, ControlsStandAtTheirPlacesWithTheirDefaults) {
  EXPECT_EQ(frm.windowTitle(), "Orrery");
  // The path bar's strip above, the status bar below; places are measured from the area
  // between them.
  const int top = TfrmMain::kPathBarHeight;
  EXPECT_EQ(frm.size(), QSize(967, top + 522 + TStatusBar::kHeight));
  EXPECT_EQ(Control<QWidget>("pathBar").geometry(), QRect(0, 0, 967, top));
  EXPECT_EQ(Control<QWidget>("sbStatus").geometry(), QRect(0, top + 522, 967, TStatusBar::kHeight));
  EXPECT_EQ(Control<QFrame>("TntPanel1").geometry(), QRect(660, top, 307, 522));
  TPaintBox32& pb = Control<TPaintBox32>("pb");
  EXPECT_EQ(pb.geometry(), QRect(11, 11, 638, 500));
  EXPECT_EQ(pb.parentWidget()->objectName(), "TntPanel2");

  struct Place {
    const char* name;
    QRect rect;
  };
  const Place places[] = {
      {"edPath", {88, 4, 161, 21}},
      {"TntButton1", {256, 4, 25, 21}},
      {"Button2", {8, 28, 85, 29}},
      {"rgMode", {8, 100, 117, 93}},
      {"spMaxL0", {216, 112, 37, 22}},
      {"spMaxL1", {216, 144, 37, 22}},
      {"rgColor", {8, 192, 109, 97}},
      {"gbColorLegend", {124, 192, 169, 93}},
      {"gbChangeLegend", {124, 192, 169, 124}},
      {"rgSize", {8, 292, 109, 57}},
      {"Button3", {8, 352, 45, 21}},
      {"dirBox", {8, 380, 273, 133}},
  };
  for (const Place& p : places) {
    QWidget& w = Control<QWidget>(p.name);
    EXPECT_EQ(w.geometry(), p.rect) << p.name;
    EXPECT_EQ(w.parentWidget()->objectName(), "TntPanel1") << p.name;
  }

  struct Caption {
    const char* name;
    const char* text;
  };
  const Caption labels[] = {
      {"TntLabel3", "Inititial path:"},
      {"lbTotal", "Please click \"open\" first"},
      {"lbCur", "lbCur"},
      {"TntLabel1", "Main Rings:"},
      {"TntLabel2", "Detail Rings:"},
      {"TntLabel4", "Image"},
      {"TntLabel5", "Movie"},
      {"TntLabel10", "Data"},
      {"TntLabel7", "EXE"},
      {"TntLabel8", "Source"},
  };
  for (const Caption& c : labels) EXPECT_EQ(Control<QLabel>(c.name).text(), c.text) << c.name;
  const Caption buttons[] = {{"TntButton1", "..."}, {"Button2", "Open"}, {"Button3", "up"}};
  for (const Caption& c : buttons) EXPECT_EQ(Control<QPushButton>(c.name).text(), c.text);
  EXPECT_EQ(Control<QGroupBox>("gbColorLegend").title(), "Colorlegend");

  TRadioGroup& mode = Control<TRadioGroup>("rgMode");
  EXPECT_EQ(mode.title(), "Mode");
  ASSERT_EQ(mode.Count(), 3);
  EXPECT_EQ(mode.Item(0)->text(), "Angular Detail");
  EXPECT_EQ(mode.Item(1)->text(), "Detail Outside");
  EXPECT_EQ(mode.Item(2)->text(), "Detail Inside");
  EXPECT_EQ(mode.ItemIndex(), 0);
  TRadioGroup& color = Control<TRadioGroup>("rgColor");
  EXPECT_EQ(color.title(), "Color");
  ASSERT_EQ(color.Count(), 4);
  EXPECT_EQ(color.Item(0)->text(), "Random");
  EXPECT_EQ(color.Item(1)->text(), "Filetype");
  EXPECT_EQ(color.Item(2)->text(), "Age");
  EXPECT_EQ(color.Item(3)->text(), "Change");
  EXPECT_FALSE(color.Item(3)->isEnabled());  // no baseline yet
  EXPECT_EQ(color.ItemIndex(), 0);

  // The program's own HOME (see main), never the user's.
  const QString home = QString::fromStdString(testing::IsolatedHome());
  EXPECT_EQ(Control<QLineEdit>("edPath").text(), home);
  EXPECT_EQ(Control<TSpinEdit>("spMaxL0").Value(), 3);
  EXPECT_EQ(Control<TSpinEdit>("spMaxL1").Value(), 10);
  EXPECT_EQ(Control<TDirectoryListBox>("dirBox").Directory(), home);
  EXPECT_FALSE(Control<QGroupBox>("gbColorLegend").isVisible());
  const std::pair<const char*, QColor> swatches[] = {
      {"TntShape1", QColor(0, 0, 255)},   {"TntShape2", QColor(128, 0, 128)},
      {"TntShape7", QColor(128, 0, 0)},   {"TntShape4", QColor(255, 0, 0)},
      {"TntShape5", QColor(255, 255, 0)},
  };
  for (const auto& [name, fill] : swatches) {
    EXPECT_EQ(Control<TShape>(name).Brush(), fill) << name;
    EXPECT_EQ(Control<TShape>(name).size(), QSize(21, 21)) << name;
  }

  TTimer& timer = Control<TTimer>("Timer");
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 50);

  // Start-up: bitmaps at the paint box's size, an empty never-scanned root, no level limits.
  for (int layer = 0; layer < 2; ++layer) {
    EXPECT_EQ(frm.LayerBitmap(layer).Width(), 638);
    EXPECT_EQ(frm.LayerBitmap(layer).Height(), 500);
  }
  EXPECT_EQ(frm.Root().ChildCount(), 0u);
  EXPECT_EQ(View().LayerLevels, (PerLayer<std::int32_t>{0, 0}));
}

TEST_F(Window, NoCaptionOrItemIsClipped) {
  const QWidget& panel = Control<QWidget>("TntPanel1");
  for (const QLabel* label : panel.findChildren<QLabel*>()) {
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    const QRect inParent = label->geometry();
    const QWidget* parent = label->parentWidget();
    EXPECT_TRUE(parent->rect().contains(inParent)) << label->objectName().toStdString();
  }
  // The ring-count captions end before their edits.
  EXPECT_LE(Control<QLabel>("TntLabel1").geometry().right(),
            Control<QWidget>("spMaxL0").geometry().left());
  EXPECT_LE(Control<QLabel>("TntLabel2").geometry().right(),
            Control<QWidget>("spMaxL1").geometry().left());
  for (const char* group : {"rgMode", "rgColor"}) {
    const TRadioGroup& g = Control<TRadioGroup>(group);
    for (int i = 0; i < g.Count(); ++i) {
      const QRadioButton* item = g.Item(i);
      const QStyle* style = item->style();
      const int needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, item) +
                         style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, item) +
                         item->fontMetrics().horizontalAdvance(item->text());
      EXPECT_LE(needed, item->width()) << item->text().toStdString();
      EXPECT_LE(item->fontMetrics().height(), item->height()) << item->text().toStdString();
      EXPECT_TRUE(g.contentsRect().contains(item->geometry())) << item->text().toStdString();
    }
  }
  for (const QPushButton* button : panel.findChildren<QPushButton*>())
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 4)
        << button->objectName().toStdString();
  const TSpinEdit& spin = Control<TSpinEdit>("spMaxL1");
  EXPECT_LE(spin.fontMetrics().horizontalAdvance(spin.Text()),
            spin.width() - spin.height() / 2 - 6);
}

TEST_F(Window, TabOrderFollowsTheDesign) {
  const QStringList named{"Button2", "Button3", "dirBox", "rgMode",    "spMaxL0",
                          "spMaxL1", "rgColor", "edPath", "TntButton1"};
  // The named control a focusable widget belongs to (radio items, inner line edits).
  auto owner = [&](QWidget* w) -> QString {
    for (; w != nullptr; w = w->parentWidget())
      if (named.contains(w->objectName())) return w->objectName();
    return {};
  };
  QStringList visited;
  QWidget* w = &Control<QWidget>("Button2");
  for (int step = 0; step < 200 && visited.size() < named.size(); ++step) {
    const QString name = owner(w);
    if (!name.isEmpty() && (visited.isEmpty() || visited.back() != name) &&
        (w->focusPolicy() & Qt::TabFocus))
      visited << name;
    w = w->nextInFocusChain();
  }
  EXPECT_EQ(visited, named);
}

TEST_F(Window, OpenOnAMissingFolderShowsZeroTotalsAndNoRings) {
  Open("/no/such/folder/for/orrery");
  // The start folder itself could not be read: zeros, and why.
  EXPECT_EQ(Totals(), "Size: 0 Elements: 0, 1 folder could not be read");
  EXPECT_EQ(frm.Root().ChildCount(), 0u);
  EXPECT_EQ(View().LayerLevels, (PerLayer<std::int32_t>{4, 11}));
}

TEST_F(Window, OpenScansAndGrowsTheMainRingsOutOfOnePixelRings) {
  ChartFixture fixture;
  frm.SetGrowWhileScanning(false);  // the chart shows the tree once scanned
  Open(fixture);
  EXPECT_EQ(Totals(), "Size: 4000 Elements: 11");
  EXPECT_EQ(View().Centre, Both({319, 250}));
  EXPECT_EQ(View().CentreFrom, Both({319, 250}));
  EXPECT_EQ(View().CentreTo, Both({319, 250}));
  EXPECT_EQ(View().LayerLevels, (PerLayer<std::int32_t>{4, 11}));
  // The no-detail rows and every ring are the view-mode unit tests' table; here one ring shows
  // that "Open" ends in that relayout, grown out of the one-pixel rings.
  ExpectRing(At("b_quarter/b1"), 0, 150, 200);
  const Sector& from = At("b_quarter/b1").Geometry(0).From;
  EXPECT_EQ(from.InnerRadius, 3);
  EXPECT_EQ(from.OuterRadius, 4);
  EXPECT_EQ(View().FrameCount()[0], 0);
  EXPECT_FALSE(View().AnglesFirst()[0]);
}

TEST_F(Window, OpenOnAnExportFileReadsItsTreeAndABadOneSaysWhy) {
  ChartFixture fixture;
  TFolderTree scanned;
  TRandom random(0);
  ScanFolder(scanned, fixture.Path(), random);
  testing::TempFolder files;
  ASSERT_EQ(ExportNcduFile(scanned, files / "chart.json"), "");
  ASSERT_EQ(std::rename((files / "chart.json").c_str(), (files / "chart").c_str()), 0);
  ASSERT_EQ(ExportNcduFile(scanned, files / "chart.json"), "");
  files.File("cut.json", R"([1,2,{},[{"name":"/r"},{"name":"a")");
  // By its name, by its first bytes.
  for (const char* name : {"chart.json", "chart"}) {
    SCOPED_TRACE(name);
    Open(QString::fromStdString(files / name));
    EXPECT_EQ(Totals(), "Size: 4000 Elements: 11");
    EXPECT_EQ(frm.Root().Path(), fixture.Path());
    ExpectRing(At("b_quarter/b1"), 0, 150, 200);
  }
  Open(QString::fromStdString(files / "cut.json"));
  EXPECT_EQ(Totals(), "Export not read: truncated at byte 34");
  EXPECT_EQ(frm.Root().ChildCount(), 0u);
  EXPECT_FALSE(frm.Root().IsFolder());
  EXPECT_EQ(View().LayerLevels, (PerLayer<std::int32_t>{4, 11}));
  // A line longer than the panel is cut there, and whole in the tooltip.
  files.File("bad.json", "[1,2,{} x");
  Open(QString::fromStdString(files / "bad.json"));
  const QLabel& total = Control<QLabel>("lbTotal");
  EXPECT_TRUE(total.parentWidget()->rect().contains(total.geometry()));
  EXPECT_EQ(total.toolTip(),
            "Export not read: not valid JSON at byte 8: missing a comma or ']' after an array "
            "element");
  EXPECT_TRUE(Totals().startsWith("Export not read: not valid JSON")) << Totals().toStdString();
  EXPECT_TRUE(Totals().endsWith(QChar(0x2026))) << Totals().toStdString();
  Open(QString::fromStdString(fixture.Path()));
  EXPECT_EQ(total.toolTip(), "");
}

TEST_F(Window, OpenAgainGivesTheSameTotalsAndDropsTheDetailView) {
  ChartFixture fixture;
  Open(fixture);
  const TViewState& view = View();
  // A focus on c1 (the detail view, and the centres moving towards it), and the keyboard
  // cursor on an element of it.
  ClickListed(QString::fromStdString(fixture.Path() + "/c_half/c1"));
  ASSERT_EQ(view.DetailRoot, &At("c_half/c1"));
  ASSERT_EQ(view.FocusTarget, &At("c_half/c1"));
  ASSERT_NE(view.CentreTo, Both({319, 250}));
  PlayToRest();
  ASSERT_NE(view.Centre, Both({319, 250}));
  TPaintBox32& pb = Control<TPaintBox32>("pb");
  pb.setFocus();
  QTest::keyClick(&pb, Qt::Key_Down);
  ASSERT_NE(view.Hovered, nullptr);
  Open(fixture);
  EXPECT_EQ(Totals(), "Size: 4000 Elements: 11");
  EXPECT_EQ(view.DetailRoot, nullptr);
  EXPECT_EQ(view.FocusTarget, nullptr);
  EXPECT_EQ(view.Hovered, nullptr);
  EXPECT_EQ(view.Centre, Both({319, 250}));
  EXPECT_EQ(view.LayerInner, (PerLayer<std::int32_t>{50, 0}));
}

// One wiring case per control; the figures of every mode and ring count are the view-mode unit
// tests' tables.
TEST_F(Window, ModeAndRingCountsRelayBothLayers) {
  ChartFixture fixture;
  Open(fixture);
  const TViewState& view = View();
  ClickListed(QString::fromStdString(fixture.Path() + "/c_half/c1"));  // level 2, 3 levels
  ASSERT_EQ(view.DetailRoot, &At("c_half/c1"));

  // Each item of "Mode" selects its own row (the main rings' inner radius tells them apart)
  // and relays out both layers.
  const std::pair<int, std::int32_t> items[] = {{1, 30}, {2, 150}, {0, 20}};
  for (const auto& [item, mainInner] : items) {
    PlayToRest();
    ClickMode(item);
    EXPECT_EQ(Control<TRadioGroup>("rgMode").ItemIndex(), item);
    EXPECT_EQ(view.LayerInner[0], mainInner) << item;
    EXPECT_EQ(view.FrameCount(), (PerLayer<std::int32_t>{0, 0})) << item;
  }
  ClickMode(1);  // "Detail Outside": c1's three rings in 90..250
  ExpectRing(At("c_half/c1"), 1, 90, 143);

  Type("spMaxL1", "1");  // level limit 2: c1 is already too deep, one ring takes the span
  EXPECT_EQ(view.LayerLevels[1], 2);
  ExpectRing(At("c_half/c1"), 1, 90, 250);
  Type("spMaxL0", "1");  // two main rings of 25 in 30..80: the root's, then c_half's 55..80
  EXPECT_EQ(view.LayerLevels[0], 2);
  ExpectRing(At("c_half"), 0, 55, 80);
}

TEST_F(Window, ANonNumberInASpinEditLimitsThatLayerToLevelZero) {
  ChartFixture fixture;
  Open(fixture);
  Type("spMaxL0", "abc");
  EXPECT_EQ(Control<TSpinEdit>("spMaxL0").Text(), "abc");
  EXPECT_EQ(View().LayerLevels, (PerLayer<std::int32_t>{1, 11}));
  ExpectRing(frm.Root(), 0, 50, 250);  // one ring, the root's, which is never drawn
  Type("spMaxL1", "-");
  EXPECT_EQ(View().LayerLevels, (PerLayer<std::int32_t>{1, 1}));
  // Leaving the edit keeps the text as typed.
  Control<QPushButton>("Button2").setFocus();
  EXPECT_EQ(Control<TSpinEdit>("spMaxL0").Text(), "abc");
}

TEST_F(Window, AModeBeforeTheFirstOpenLaysOutTheEmptyRootAlone) {
  ClickMode(2);
  EXPECT_EQ(Totals(), "Please click \"open\" first");
  ExpectRing(frm.Root(), 0, 50, 250);
  EXPECT_EQ(View().LayerLevels, (PerLayer<std::int32_t>{4, 11}));
}

TEST_F(Window, FolderDialogFillsThePathBoxWithoutScanning) {
  ChartFixture fixture;
  Open(fixture);
  QLineEdit& path = Control<QLineEdit>("edPath");
  const TTreeElement* root = &frm.Root();

  std::optional<QString> answer;
  frm.FolderDialog().SetRunner([&](QWidget*) { return answer; });
  const std::pair<QString, QString> chosen[] = {
      {"/data/photos/", "/data/photos"},
      {"/data/photos", "/data/photos"},
      {"/a//", "/a/"},
      {"/", "/"},  // the root keeps its separator: an empty box would open nothing
  };
  for (const auto& [folder, shown] : chosen) {
    answer = folder;
    QTest::mouseClick(&Control<QPushButton>("TntButton1"), Qt::LeftButton);
    EXPECT_EQ(path.text(), shown) << folder.toStdString();
  }
  path.setText("kept");
  answer.reset();  // cancelled
  QTest::mouseClick(&Control<QPushButton>("TntButton1"), Qt::LeftButton);
  EXPECT_EQ(path.text(), "kept");

  EXPECT_EQ(&frm.Root(), root);
  EXPECT_EQ(Totals(), "Size: 4000 Elements: 11");
}

TEST_F(Window, ResizingFollowsThePaintBoxKeepsTheLayoutAndShowsTheChart) {
  frm.AnimationTimer().blockSignals(true);  // the test plays the ticks itself
  ChartFixture fixture;
  Open(fixture);
  for (int i = 0; i < kTransitionFrames; ++i) frm.Tick();
  const TViewState& view = View();
  ASSERT_EQ(view.FrameCount(), (PerLayer<std::int32_t>{21, 21}));  // the chart at rest
  const LayerGeom before = At("b_quarter").Geometry(0);
  TPaintBox32& pb = Control<TPaintBox32>("pb");
  // Main rings 100..150 and 150..200 about (319, 250): c_half spans pi/2..3pi/2, so the middle
  // of its segment is (319 - 125, 250), of c1's (319 - 175, 250); b_quarter's is 125 pixels
  // out at pi/4, (407.4, 161.6).
  const auto expectChart = [&](const char* when) {
    const std::pair<const char*, QPoint> segments[] = {
        {"c_half", {194, 250}}, {"c_half/c1", {144, 250}}, {"b_quarter", {407, 161}}};
    for (const auto& [name, p] : segments)
      EXPECT_EQ(pb.Buffer().Pixel(p.x(), p.y()), At(name).Color) << name << " " << when;
  };
  expectChart("before the resize");

  frm.resize(800, 600);
  QApplication::processEvents();
  ASSERT_EQ(pb.size(),
            QSize(800 - 307 - 22, 600 - TfrmMain::kPathBarHeight - TStatusBar::kHeight - 22));
  for (int layer = 0; layer < 2; ++layer) {
    EXPECT_EQ(frm.LayerBitmap(layer).Width(), pb.width());
    EXPECT_EQ(frm.LayerBitmap(layer).Height(), pb.height());
  }
  EXPECT_EQ(Control<QFrame>("TntPanel1").geometry(),
            QRect(800 - 307, TfrmMain::kPathBarHeight, 307,
                  600 - TfrmMain::kPathBarHeight - TStatusBar::kHeight));
  EXPECT_EQ(view.FrameCount(), (PerLayer<std::int32_t>{21, 21}));
  // No new layout: centres, radii and sectors stay where they were.
  EXPECT_EQ(view.CentreTo, Both({319, 250}));
  EXPECT_EQ(view.LayerOuter[0], 250);
  EXPECT_EQ(At("b_quarter").Geometry(0), before);

  // Resizing clears the bitmaps; the chart at rest must come back at the same place by the next
  // tick at the latest, without a transition and without waiting for a new layout.
  frm.Tick();
  EXPECT_EQ(view.FrameCount(), (PerLayer<std::int32_t>{21, 21}));
  expectChart("after the resize");
  // Beyond every ring, in the part of the box that is new, nothing is drawn.
  EXPECT_EQ(pb.Buffer().Pixel(pb.width() - 5, pb.height() - 5), 0u);
}

TEST(PaintBox, ShowsColourChannelsOnlyAndClearedPixelsAsBlack) {
  TPaintBox32 pb;
  pb.resize(4, 2);
  pb.Buffer().SetPixel(0, 0, 0x00FF0000);  // alpha 0, red
  pb.Buffer().SetPixel(1, 0, 0x8000FF00);
  const QImage shown = pb.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(shown.pixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(shown.pixel(2, 1), 0xFF000000u);
  pb.resize(5, 3);
  EXPECT_EQ(pb.Buffer().Width(), 5);
  EXPECT_EQ(pb.Buffer().Pixel(0, 0), 0u);
}

TEST(SpinEdit, ReadsWholeNumbersOverThe32BitRangeAndZeroOtherwise) {
  TSpinEdit spin;
  const std::pair<const char*, std::int32_t> cases[] = {
      {"3", 3},
      {" 12 ", 12},
      {"+4", 4},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"2147483648", 0},
      {"", 0},
      {"-", 0},
      {"1.5", 0},
      {"7x", 0},
      {"x", 0},
  };
  for (const auto& [text, value] : cases) {
    spin.SetText(QString::fromLatin1(text));
    EXPECT_EQ(spin.Value(), value) << text;
  }
  spin.SetValue(std::numeric_limits<std::int32_t>::max());
  spin.stepBy(1);
  EXPECT_EQ(spin.Value(), std::numeric_limits<std::int32_t>::max());
  spin.SetText("oops");
  spin.stepBy(1);
  EXPECT_EQ(spin.Value(), 1);

  QSignalSpy changed(&spin, &TSpinEdit::Changed);
  spin.setFocus();
  spin.selectAll();
  QTest::keyClicks(&spin, "42");
  EXPECT_EQ(changed.count(), 2);  // one per keystroke
  EXPECT_EQ(spin.Value(), 42);
}

TEST(DirectoryListBox, WritingDirectoryShowsItSilentlyAndAClickReportsIt) {
  ChartFixture fixture;
  const QString base = QString::fromStdString(fixture.Path());
  TDirectoryListBox box;
  EXPECT_EQ(box.Directory(), QDir::homePath());
  QSignalSpy clicked(&box, &TDirectoryListBox::Clicked);

  box.SetDirectory(base + "/c_half");
  EXPECT_EQ(box.Directory(), base + "/c_half");
  EXPECT_EQ(clicked.count(), 0);
  const QModelIndex current = box.currentIndex();
  ASSERT_TRUE(current.isValid());
  EXPECT_TRUE(box.isExpanded(current));

  const QModelIndex parent = current.parent();
  ASSERT_TRUE(parent.isValid());
  emit box.clicked(parent);  // what the view raises for a mouse click on the item
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(box.currentIndex(), parent);
  EXPECT_TRUE(box.isExpanded(parent));
  EXPECT_EQ(box.Directory(), base);
}

// The list reads folders by their bytes: hidden ones too, files not, in case-insensitive
// natural order; a name that is not UTF-8 has a path of its own; a folder made after its
// parent was listed is found when written.
TEST(DirectoryListBox, ListsFoldersByTheirBytesInNaturalOrder) {
  testing::TempFolder folder;
  for (const char* name : {"b10", "B2", "a", ".hidden", "caf\xE9", "caf\xE8"}) folder.Folder(name);
  folder.File("file.txt", "x");
  const QString base = DecodeFileName(folder.path());
  TDirectoryListBox box;
  box.SetDirectory(base);
  const QModelIndex listed = box.currentIndex();
  ASSERT_TRUE(listed.isValid());
  QStringList names;
  for (int row = 0; row < box.model()->rowCount(listed); ++row)
    names << box.model()->index(row, 0, listed).data().toString();
  EXPECT_TRUE(names.contains(".hidden")) << names.join('|').toStdString();
  EXPECT_FALSE(names.contains("file.txt")) << names.join('|').toStdString();
  QStringList plain = names.filter(QRegularExpression("^[abAB]"));
  EXPECT_EQ(plain, (QStringList{"a", "B2", "b10"}));
  EXPECT_EQ(names.size(), 6) << names.join('|').toStdString();

  for (const char* name : {"caf\xE9", "caf\xE8"}) {
    const QString path = DecodeFileName(folder / name);
    box.SetDirectory(path);
    const QModelIndex index = box.currentIndex();
    ASSERT_TRUE(index.isValid()) << folder / name;
    EXPECT_EQ(index.parent(), listed);
    emit box.clicked(index);
    EXPECT_EQ(box.Directory(), path);
    EXPECT_EQ(EncodeFileName(box.Directory()), folder / name);
  }

  folder.Folder("made/later");
  box.SetDirectory(base + "/made/later");
  ASSERT_TRUE(box.currentIndex().isValid());
  EXPECT_EQ(box.currentIndex().parent().data().toString(), "made");
  EXPECT_EQ(box.model()->rowCount(listed), 7);
}

}  // namespace
}  // namespace orrery
