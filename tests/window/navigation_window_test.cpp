// Finding one's way in the window: the path bar, Back and Forward over the focus history, the
// note over a detail view the detail rings cannot reach, several sources opened again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "ChartWindowFixture.h"
#include "window/PathBar.h"

namespace orrery {
namespace {

using testing::ChartFixture;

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
