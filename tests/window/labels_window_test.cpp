// Labels in the window: the "Labels" box, the key L, the saved choice, --no-labels, and the
// saved image, which holds the labels as the chart shows them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>

#include "platform/PaintBox32.h"
#include "support/TempFolder.h"
#include "window/CommandLine.h"
#include "window/Settings.h"
#include "window/WindowFixture.h"

namespace orrery::testing {
namespace {

// Drives the window's label switches and compares the images it saves. The fixture blocks the
// animation timer's signals, so frames advance when a test calls Tick or PlayToRest, and it
// answers the file chooser with imageFile. Saved sets that path, sends Ctrl+S and reads the file
// back, so a test can compare pixels before and after a switch. The settings test builds its own
// windows instead, one after another, with the saved choice passing between them.
class LabelsWindow : public Window {
 protected:
  LabelsWindow() {
    frm.AnimationTimer().blockSignals(true);
    frm.Desktop().ChooseImageFile = [this](QWidget*, const QString&) { return imageFile; };
  }
  QCheckBox& Box() { return Control<QCheckBox>("cbLabels"); }
  TPaintBox32& Pb() { return Control<TPaintBox32>("pb"); }
  bool Named(const std::string& name) const {
    const auto& labels = frm.Chart().Labels();
    return std::any_of(labels.begin(), labels.end(),
                       [&](const TLabelPlacement& p) { return p.Lines[0].starts_with(name); });
  }
  QImage Saved() {
    imageFile = QString::fromStdString(folder / "chart.png");
    QTest::keyClick(&frm, Qt::Key_S, Qt::ControlModifier);
    // The pixels are loaded into memory here, so an earlier result stays intact when the next save
    // overwrites chart.png.
    return QImage(*imageFile);
  }

  TempFolder folder;
  std::optional<QString> imageFile;
};

TEST_F(LabelsWindow, TheBoxAndTheKeyLSwitchTheLabelsAndTheSavedImageHoldsThem) {
  ChartFixture fixture;
  Open(fixture);
  PlayToRest();
  // The fixture's window starts as --no-labels starts it.
  EXPECT_FALSE(Box().isChecked());
  EXPECT_TRUE(frm.Chart().Labels().empty());
  const QImage plain = Saved();
  ASSERT_FALSE(plain.isNull());

  // Six pixels from the left edge hits the check mark; the default centre click can miss when the
  // box is wider than its text.
  QTest::mouseClick(&Box(), Qt::LeftButton, {}, QPoint(6, Box().height() / 2));
  EXPECT_TRUE(frm.Chart().LabelsShown());
  PlayToRest();  // the final frame again, and the labels over it
  EXPECT_TRUE(Named("c_half")) << "the largest segment carries its name";
  const QImage labelled = Saved();
  EXPECT_EQ(labelled.size(), plain.size());
  EXPECT_NE(labelled, plain);

  Pb().setFocus();
  QTest::keyClick(&Pb(), Qt::Key_L);
  EXPECT_FALSE(Box().isChecked());
  // With the timer's signals blocked, this tick stands in for the next frame; the label list is
  // read after it.
  frm.Tick();
  EXPECT_TRUE(frm.Chart().Labels().empty());
  EXPECT_EQ(Saved(), plain) << "labels off: the layers' pixels alone";
  QTest::keyClick(&Pb(), Qt::Key_L);
  frm.Tick();
  EXPECT_TRUE(Box().isChecked());
  EXPECT_EQ(Saved(), labelled);
}

TEST(LabelsSettings, OnByDefaultKeptBetweenRunsAndOffForNoLabels) {
  ForgetSavedView();
  {
    TfrmMain frm;
    EXPECT_TRUE(frm.Chart().LabelsShown());
    frm.findChild<QCheckBox*>(QStringLiteral("cbLabels"))->setChecked(false);
    frm.SaveSettings();
  }
  {
    TfrmMain frm;
    EXPECT_FALSE(frm.Chart().LabelsShown()) << "the choice is kept";
    // Saving "on" gives the next window something to override: with "off" still saved, its check
    // would pass even if NoLabels did nothing.
    frm.findChild<QCheckBox*>(QStringLiteral("cbLabels"))->setChecked(true);
    frm.SaveSettings();
  }
  {
    TfrmMain frm(nullptr, {.NoLabels = true});
    EXPECT_FALSE(frm.Chart().LabelsShown()) << "over the saved choice";
  }
  const char* argv[] = {"orrery", "--no-labels", "/tmp"};
  const TCommandLine line = ParseCommandLine(argv);
  EXPECT_EQ(line.Action, TCommandLine::TAction::Run);
  EXPECT_TRUE(line.NoLabels);
  // A span of length 1 holds just "orrery", so the flag must default to false.
  EXPECT_FALSE(ParseCommandLine(std::span<const char* const>(argv, 1)).NoLabels);
}

}  // namespace
}  // namespace orrery::testing
