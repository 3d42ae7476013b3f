// The list beside the chart in the main window: shown or hidden (F9, the button at the panel's
// edge, the settings), following the chart's focus, its rows standing in for the chart's
// segments (hover, click, Enter, Backspace, context menu). Kept apart from the chart's own
// handlers, as find is.
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QToolButton>
#include <algorithm>

#include "platform/PaintBox32.h"
#include "window/LargestList.h"
#include "window/Settings.h"
#include "window/UfrmMain.h"

namespace orrery {

namespace {

// The list's rows are nodes of the chart's own tree (never stale: a row reads as none once the
// tree changed), which the window focuses and hovers.
TTreeElement* Own(const TTreeElement* e) {
  return const_cast<TTreeElement*>(e);
}

}  // namespace

void TfrmMain::BuildList() {
  list_ = std::make_unique<TLargestList>(chart_, this);
  list_->hide();
  // In the free room at the panel's right edge, beside "Open": no control of the panel moves.
  listToggle_ = new QToolButton(static_cast<QWidget*>(tntPanel1_));  // owned by the panel
  listToggle_->setObjectName(QStringLiteral("listToggle"));
  listToggle_->setGeometry(kPanelWidth - 25, 32, 21, 21);
  listToggle_->setArrowType(Qt::RightArrow);
  listToggle_->setToolTip(QStringLiteral("Show the largest entries (F9)"));
}

void TfrmMain::ConnectList() {
  connect(listToggle_, &QToolButton::clicked, this, [this] { ShowList(!listShown_); });
  auto* toggle = new QShortcut(QKeySequence(Qt::Key_F9), this);  // owned by the window
  connect(toggle, &QShortcut::activated, this, [this] { ShowList(!listShown_); });
  TLargestList* list = list_.get();
  connect(list, &TLargestList::Hovered, this, &TfrmMain::ListHovered);
  connect(list, &TLargestList::Clicked, this, &TfrmMain::ListClicked);
  connect(list, &TLargestList::Entered, this, &TfrmMain::ListEntered);
  connect(list, &TLargestList::Up, this, &TfrmMain::Button3Click);
  connect(list, &TLargestList::MenuAt, this, &TfrmMain::ListMenuAt);
}

void TfrmMain::FollowTreeInList() {
  FollowFocusInList();
  list_->Refresh();
}

int TfrmMain::ListRoom() const {
  return listShown_ ? TLargestList::kWidth : 0;
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (listJudged_) return;
  listJudged_ = true;
  // Shown when the screen has room for it beside the window as it first opens, unless the
  // user hid it last time.
  const QScreen* screen =
      this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  const bool room = screen != nullptr &&
                    screen->availableGeometry().width() >= kClientWidth + TLargestList::kWidth;
  std::optional<bool> saved;
  if (const std::unique_ptr<QSettings> settings = OpenSavedViewFile())
    saved = ReadSavedView(*settings).ListShown;
  if (!room || !saved.value_or(true)) return;
  ShowList(true);
  move(screen->availableGeometry().center() - rect().center());
}

void TfrmMain::ShowList(bool shown) {
  if (shown == listShown_) return;
  listShown_ = shown;
  listToggle_->setArrowType(shown ? Qt::LeftArrow : Qt::RightArrow);
  listToggle_->setToolTip(shown ? QStringLiteral("Hide the largest entries (F9)")
                                : QStringLiteral("Show the largest entries (F9)"));
  if (shown) FollowFocusInList();
  list_->setVisible(shown);
  // The window grows to the right by the list, and gives the room back when it goes; the
  // design's area keeps its size.
  if (!isMaximized() && !isFullScreen()) {
    const int width =
        shown ? this->width() + TLargestList::kWidth
              : std::max(this->width() - TLargestList::kWidth, kSmallestRestoredSize.width());
    resize(width, height());
    const QScreen* screen = this->screen();
    if (shown && isVisible() && screen != nullptr) {
      const QRect free = screen->availableGeometry();
      const int over = frameGeometry().right() - free.right();
      if (over > 0) move(std::max(x() - over, free.left()), y());
    }
  }
  ArrangePanels();  // a hidden window gets its resize event only when shown
  FormResize();
}

void TfrmMain::FollowFocusInList() {
  const TTreeElement* focus = chart_.View().DetailRoot;
  if (list_->Listed() && focus == list_->SeenFocus()) return;
  if (!list_->Listed()) listHover_ = false;  // the tree its hover was in went
  // A focused file is shown among its folder's children.
  const TTreeElement* folder = focus == nullptr    ? &chart_.Root()
                               : focus->IsFolder() ? focus
                                                   : focus->Parent();
  list_->ShowFolder(folder, focus);
}

void TfrmMain::ListHovered(const TTreeElement* element) {
  if (element != nullptr) {
    // As the keyboard cursor: outlined on the chart, described in the status bar and label.
    chart_.Hover(Own(element));
    listHover_ = true;
    keyboardCursor_ = false;
  } else if (listHover_) {
    listHover_ = false;
    chart_.Hover(nullptr);
  } else {
    return;
  }
  ShowHoveredPath();
  UpdateCursorOverlay();
  ShowStatus();
}

void TfrmMain::ListClicked(const TTreeElement* element) {
  if (!list_->Listed()) return;
  const TFocusResult focus = chart_.Focus(Own(element), GatherViewInputs());
  // A click looks at a row, Enter goes into it: the list stays on its folder, the row marked.
  list_->ShowFolder(list_->Folder(), chart_.View().DetailRoot);
  ShowFocus(focus);
}

void TfrmMain::ListEntered(const TTreeElement* element) {
  if (!element->IsFolder()) {
    ListClicked(element);
    return;
  }
  const TFocusResult focus = chart_.Focus(Own(element), GatherViewInputs());
  list_->ShowFolder(element, chart_.View().DetailRoot);
  ShowFocus(focus);
}

void TfrmMain::ListMenuAt(const TTreeElement* element, QPoint globalPos) {
  ShowChartMenu(TargetOf(element), globalPos);
}

}  // namespace orrery
