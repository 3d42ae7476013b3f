// Time on the rings in the window: F5 keeps the tree on show as the baseline, the Change item
// of "Color" and its legend, the status bar's words on the change, a baseline chosen from the
// files (and one that cannot be read), Save Scan, and a saved "Change" at the next start.
#include <QFile>
#include <QGroupBox>
#include <QSettings>
#include <optional>

#include "WindowFixture.h"
#include "chart/Colors.h"
#include "compare/Compare.h"
#include "io/NcduImport.h"
#include "support/TempFolder.h"
#include "window/StatusBar.h"

namespace orrery {
namespace {

class CompareWindow : public testing::Window {
 protected:
  CompareWindow() {
    TDesktop& d = frm.Desktop();
    d.Inform = [this](QWidget*, const QString&, const QString& text) { messages << text; };
    d.ChooseScanFile = [this](QWidget*, const QString& start) {
      suggested = start;
      return scanFile;
    };
    d.ChooseBaseline = [this](QWidget*) { return baselineFile; };
    folder.File("w/grow", std::string(100, 'x'));
    folder.File("w/gone/g", std::string(10, 'x'));
    folder.File("w/same", "same");
  }
  QString Path(std::string_view rel) const { return QString::fromStdString(folder / rel); }
  const TRadioGroup& Color() { return Control<TRadioGroup>("rgColor"); }
  QString ChangeShown() const { return frm.StatusBar().ChangeShown(); }

  testing::TempFolder folder;
  QStringList messages;
  std::optional<QString> scanFile, baselineFile;
  QString suggested;
};

TEST_F(CompareWindow, F5KeepsTheTreeOnShowAsTheBaselineOfTheNext) {
  Open(Path("w"));
  EXPECT_EQ(frm.Chart().Comparison(), nullptr);
  EXPECT_FALSE(Color().Item(kColorChange)->isEnabled());
  folder.File("w/grow", std::string(300, 'x'));
  folder.File("w/fresh", std::string(50, 'x'));
  QFile::remove(Path("w/gone/g"));
  QTest::keyClick(&frm, Qt::Key_F5);
  WaitForScan();
  const TComparison* comparison = frm.Chart().Comparison();
  ASSERT_NE(comparison, nullptr);
  const TChange total = comparison->Of(frm.Root());
  EXPECT_EQ(total.SizeChange(), 300 + 50 - 100 - 10);
  EXPECT_EQ(total.GoneEntries, 1);
  EXPECT_TRUE(Color().Item(kColorChange)->isEnabled());

  ClickItem("rgColor", kColorChange);
  EXPECT_EQ(frm.ViewState().ColorMode, kColorChange);
  EXPECT_TRUE(Control<QGroupBox>("gbChangeLegend").isVisible());
  EXPECT_FALSE(Control<QGroupBox>("gbColorLegend").isVisible());
  for (const TTreeElement& c : frm.Root().Children()) {
    const TChange change = comparison->Of(c);
    const bool even = (&c - frm.Root().Children().data()) % 2 == 1;
    EXPECT_EQ(c.Color, ChangeColor(change.Status, change.OldSize, change.NewSize, even))
        << c.Name();
  }
  // The whole tree in the status bar: +240 bytes since the first scan, one entry gone.
  EXPECT_TRUE(ChangeShown().startsWith(QStringLiteral("+240 bytes (")))
      << ChangeShown().toStdString();
  EXPECT_TRUE(ChangeShown().contains(QStringLiteral(" since "))) << ChangeShown().toStdString();
  EXPECT_TRUE(ChangeShown().endsWith(QStringLiteral(", 1 entry gone, 10 bytes")))
      << ChangeShown().toStdString();

  // Another folder: no baseline, and Change gives way to Random.
  folder.File("other/x", "x");
  Open(Path("other"));
  EXPECT_EQ(frm.Chart().Comparison(), nullptr);
  EXPECT_FALSE(Color().Item(kColorChange)->isEnabled());
  EXPECT_EQ(Color().ItemIndex(), kColorRandom);
  EXPECT_FALSE(Control<QGroupBox>("gbChangeLegend").isVisible());
  EXPECT_TRUE(ChangeShown().isEmpty());
}

TEST_F(CompareWindow, ChangeTextsSayHowMuchSinceWhen) {
  const QLocale c(QLocale::C);
  TChange grown{TChangeStatus::Grown, 1024 * 1024, 1024 * 1024 * 3 / 2, 0, 0, 0, 0};
  EXPECT_EQ(ChangeText(grown, 0, c), QStringLiteral("+512.0 KiB (+50 %)"));
  TChange shrunk{TChangeStatus::Shrunk, 100, 40, 0, 0, 3, 120 * 1024 * 1024};
  EXPECT_EQ(ChangeText(shrunk, 0, c), QString(QChar(0x2212)) + "60 bytes (" + QChar(0x2212) +
                                          "60 %), 3 entries gone, "
                                          "120.0 MiB");
  EXPECT_EQ(ChangeText({TChangeStatus::New, 0, 5, 0, 0, 0, 0}, 46000, c), QStringLiteral("new"));
  EXPECT_TRUE(ChangeText({TChangeStatus::Same, 5, 5, 0, 0, 0, 0}, 46000.5, c)
                  .startsWith(QStringLiteral("unchanged since ")));
}

TEST_F(CompareWindow, ABaselineFromAFileAndOneThatCannotBeRead) {
  Open(Path("w"));
  folder.File("cut.json", R"([1,0,{},[{"name":"/x"},{"name":"f","asize")");
  QFile::remove(Path("w/gone/g"));
  EXPECT_FALSE(frm.CompareWith(Path("cut.json")).isEmpty());
  EXPECT_FALSE(frm.Chart().HasBaseline());
  EXPECT_FALSE(Color().Item(kColorChange)->isEnabled());

  // Save Scan writes the tree on show; it compares with itself as unchanged.
  scanFile = Path("week1.json");
  frm.SaveScan();
  EXPECT_TRUE(suggested.endsWith(QStringLiteral("/w.json"))) << suggested.toStdString();
  ASSERT_TRUE(QFile::exists(*scanFile));
  EXPECT_TRUE(frm.CompareWith(*scanFile).isEmpty());
  EXPECT_EQ(Color().ItemIndex(), kColorChange);
  EXPECT_TRUE(Control<QGroupBox>("gbChangeLegend").isVisible());
  EXPECT_EQ(frm.Chart().Comparison()->Of(frm.Root()).Status, TChangeStatus::Same);
  // A file baseline stays for the next folder opened.
  Open(Path("w"));
  ASSERT_NE(frm.Chart().Comparison(), nullptr);
  EXPECT_EQ(frm.Chart().Comparison()->Of(frm.Root()).SizeChange(), -10);
  EXPECT_EQ(frm.ViewState().ColorMode, kColorChange);

  // Cancelled: nothing written.
  scanFile.reset();
  frm.SaveScan();
  EXPECT_FALSE(QFile::exists(Path("w.json")));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(CompareWindow, ASavedChangeSchemeFallsBackWithoutABaseline) {
  {
    const auto settings = OpenSavedViewFile();
    settings->setValue(QStringLiteral("ColorScheme"), kColorChange);
  }
  TfrmMain again;
  EXPECT_EQ(again.findChild<TRadioGroup*>(QStringLiteral("rgColor"))->ItemIndex(), kColorRandom);
  EXPECT_EQ(again.ViewState().ColorMode, kColorRandom);
}

}  // namespace
}  // namespace orrery
