/*
 * Floats a one-line search box over the chart panel and words a search's result for the status
 * bar. The bar does no matching itself: edits leave as Changed, Enter as Step, and whoever parses
 * the text answers through ShowProblem. No layout holds the bar, so Place computes its geometry
 * anew when the panel is resized, the problem text is set or the bar opens. event() claims Escape
 * and Enter ahead of shortcuts so that keyPressEvent receives them.
 */
#include "window/FindBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "find/Matches.h"

namespace orrery {

QString FindStatusText(bool filtering, const TMatches* matches, const TTreeElement& root,
                       const QLocale& locale) {
  if (!filtering) return {};
  if (matches == nullptr) return QStringLiteral("finding…");
  const std::int64_t n = matches->Count();
  const std::int64_t whole = matches->SizeOf(root);
  // An empty root has size 0 and reads as 0.0 instead of dividing by zero; 250 bytes matched of
  // 1000 give 25.0.
  const double share =
      whole > 0 ? 100.0 * static_cast<double>(matches->Size()) / static_cast<double>(whole) : 0.0;
  return QStringLiteral("%1 %2 · %3 (%4 % of the tree)")
      .arg(locale.toString(static_cast<qlonglong>(n)),
           n == 1 ? QStringLiteral("match") : QStringLiteral("matches"),
           ReadableSize(matches->Size(), locale), locale.toString(share, 'f', 1));
}

TFindBar::TFindBar(QWidget* chartPanel) : QFrame(chartPanel) {
  setObjectName(QStringLiteral("findBar"));
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);  // owned by the bar, as are the widgets below
  row->setContentsMargins(6, 2, 6, 2);
  caption_ = new QLabel(QStringLiteral("Find:"), this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("edFind"));
  edit_->setPlaceholderText(QStringLiteral("*.iso size>100M age>1y type:file /regex/"));
  edit_->setClearButtonEnabled(true);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("lbFindProblem"));
  // QLabel's default would render a message that looks like HTML as markup.
  problem_->setTextFormat(Qt::PlainText);
  problem_->setStyleSheet(QStringLiteral("color: #d03030"));
  row->addWidget(caption_);
  row->addWidget(edit_, 1);
  row->addWidget(problem_);
  connect(edit_, &QLineEdit::textChanged, this, &TFindBar::Changed);
  chartPanel->installEventFilter(this);
  Place();
  hide();
}

QString TFindBar::Text() const {
  return edit_->text();
}

void TFindBar::Open() {
  Place();
  show();
  raise();
  edit_->setFocus(Qt::ShortcutFocusReason);
  edit_->selectAll();
}

void TFindBar::Close() {
  // Clearing an already empty box emits no textChanged, so the problem text is reset here as well.
  edit_->clear();
  ShowProblem({});
  hide();
  emit Closed();
}

void TFindBar::ShowProblem(const QString& why) {
  problem_->setText(why);
  problem_->setToolTip(why);
  problem_->setVisible(!why.isEmpty());
  // Must follow setVisible: the width depends on whether the label is hidden.
  Place();
}

void TFindBar::Place() {
  const QWidget* panel = parentWidget();
  constexpr int kInset = 12;  // inside the chart's border
  // isHidden reads the label's own flag, whereas isVisible is also false while the bar is hidden.
  // In a panel 600 wide the bar takes 460, or with a problem min(720, 576) = 576.
  const int width =
      std::max(0, std::min(kWidth + (problem_->isHidden() ? 0 : 260), panel->width() - 2 * kInset));
  setGeometry(kInset, std::max(0, panel->height() - kInset - kHeight), width, kHeight);
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) Place();
  return QFrame::eventFilter(watched, event);
}

bool TFindBar::event(QEvent* event) {
  // Escape and Enter belong to the box while it has the focus, not to the window's shortcuts.
  if (event->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
      // An accepted ShortcutOverride makes Qt deliver the key as an ordinary press.
      event->accept();
      return true;
    }
  }
  return QFrame::event(event);
}

// QLineEdit leaves Escape and Enter unaccepted, so they propagate from the box to here.
void TFindBar::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      Close();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit Step((event->modifiers() & Qt::ShiftModifier) != 0);
      return;
    default:
      QFrame::keyPressEvent(event);
  }
}

}  // namespace orrery
