// The main window shown on Qt's offscreen platform and driven as a user would: typing into its
// edits, clicking its buttons and radio items, and reading back the captions and the view state.
// Shared by the window test files.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTest>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ChartFixture.h"
#include "layout/ViewState.h"
#include "platform/DirectoryListBox.h"
#include "platform/RadioGroup.h"
#include "platform/SpinEdit.h"
#include "platform/Timer.h"
#include "window/Settings.h"
#include "window/UfrmMain.h"

// Failure messages show captions and paths as text rather than as UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace orrery::testing {

inline PerLayer<TPoint> Both(TPoint p) {
  return {p, p};
}

// Every window starts from empty settings (the test program keeps them in a temporary home),
// so no test sees what an earlier one left there.
struct FreshSettings {
  FreshSettings() { ForgetSavedView(); }
};

class Window : public ::testing::Test, private FreshSettings {
 protected:
  Window() { frm.show(); }

  template <typename T>
  T& Control(const char* name) {
    T* control = frm.findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *control;
  }

  // "Open", then events until the scan behind it has ended and the chart is laid out.
  void Open(const QString& path) {
    Control<QLineEdit>("edPath").setText(path);
    QTest::mouseClick(&Control<QPushButton>("Button2"), Qt::LeftButton);
    WaitForScan();
  }
  // The animation timer stays quiet meanwhile: after "Open" a test sees the chart at frame 0.
  void WaitForScan() {
    const QSignalBlocker quiet(frm.AnimationTimer());
    QDeadlineTimer deadline(60000);
    while (frm.Scanning() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(frm.Scanning()) << "the scan did not end";
  }
  void Open(const ChartFixture& fixture) { Open(QString::fromStdString(fixture.Path())); }
  // Events until the baseline being read ("Compare with…") is in place or has failed.
  void WaitForBaseline() {
    QDeadlineTimer deadline(60000);
    while (frm.ReadingBaseline() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(frm.ReadingBaseline()) << "the baseline's read did not end";
  }

  // A click on the item's round button, as a user selects it.
  void ClickItem(const char* group, int item) {
    QRadioButton* button = Control<TRadioGroup>(group).Item(item);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  void ClickMode(int item) { ClickItem("rgMode", item); }
  // A user's click on the folder's item in the directory list.
  void ClickListed(const QString& folder) {
    TDirectoryListBox& box = Control<TDirectoryListBox>("dirBox");
    box.SetDirectory(folder);  // selects, expands its parents and scrolls it into view
    const QModelIndex item = box.currentIndex();
    ASSERT_TRUE(item.isValid()) << folder.toStdString();
    // The list may stand scrolled sideways from an earlier, deeper folder.
    const QRect shown = box.visualRect(item) & box.viewport()->rect();
    ASSERT_GE(shown.width(), 8) << folder.toStdString();
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {},
                      QPoint(shown.left() + 4, shown.center().y()));
  }

  // Ticks until every transition has played to its end.
  void PlayToRest() {
    for (int tick = 0; tick < 100 && !(View().Transition[0].Idle() && View().Transition[1].Idle());
         ++tick)
      frm.Tick();
    ASSERT_TRUE(View().Transition[0].Idle() && View().Transition[1].Idle());
  }

  void Type(const char* spin, const QString& text) {
    TSpinEdit& edit = Control<TSpinEdit>(spin);
    edit.setFocus();
    edit.selectAll();
    QTest::keyClicks(&edit, text);
  }

  QString Totals() { return Control<QLabel>("lbTotal").text(); }
  const TViewState& View() const { return frm.ViewState(); }
  TTreeElement& At(std::string_view path) { return Find(frm.Root(), path); }

  static void ExpectRing(const TTreeElement& e, int layer, double inner, double outer) {
    EXPECT_EQ(e.Geometry(layer).To.InnerRadius, inner) << e.Name();
    EXPECT_EQ(e.Geometry(layer).To.OuterRadius, outer) << e.Name();
  }

  // The chart's own pixels, as the tests of the rings read them: the labels drawn over them
  // have tests of their own (labels_window_test.cpp).
  TfrmMain frm{nullptr, {.NoLabels = true}};
};

}  // namespace orrery::testing
