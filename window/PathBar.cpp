#include "window/PathBar.h"

#include <QLabel>
#include <QToolButton>
#include <algorithm>

namespace orrery {

namespace {

constexpr int kMargin = 4;
constexpr int kHistoryButtonWidth = 26;
constexpr int kButtonPadding = 12;  // a part's button around its text
constexpr int kLongestName = 220;   // pixels of a name before it is cut in the middle
constexpr int kLongestTooltip = 2000;
const QString kSeparator = QStringLiteral("\u203A");
const QString kEllipsis = QStringLiteral("\u2026");

QString Joined(const std::vector<TPathBar::TPart>& parts, std::size_t end) {
  QString path;
  for (std::size_t i = 0; i < end; ++i) {
    const QString& name = parts[i].Name;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += name;
    if (path.size() > 2 * kLongestTooltip) break;  // the middle goes anyway
  }
  if (path.size() > kLongestTooltip)
    path = path.left(kLongestTooltip / 2) + kEllipsis + path.right(kLongestTooltip / 2);
  return path;
}

}  // namespace

TPathBar::TPathBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pathBar"));
  const auto historyButton = [this](const char* name, Qt::ArrowType arrow, const QString& tip) {
    auto* b = new QToolButton(this);  // owned by the bar
    b->setObjectName(QString::fromLatin1(name));
    b->setArrowType(arrow);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setEnabled(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  back_ = historyButton("pathBack", Qt::LeftArrow, QStringLiteral("Back (Alt+Left)"));
  forward_ = historyButton("pathForward", Qt::RightArrow, QStringLiteral("Forward (Alt+Right)"));
  connect(back_, &QToolButton::clicked, this, &TPathBar::Back);
  connect(forward_, &QToolButton::clicked, this, &TPathBar::Forward);
  crumbs_ = new QWidget(this);  // owned by the bar; its children go with it in Arrange
}

void TPathBar::ShowPath(std::vector<TPart> parts, int marked) {
  parts_ = std::move(parts);
  marked_ = marked;
  arrangedWidth_ = -1;
  Arrange();
}

void TPathBar::ShowHistory(bool back, bool forward) {
  back_->setEnabled(back);
  forward_->setEnabled(forward);
}

std::vector<QToolButton*> TPathBar::Buttons() const {
  std::vector<QToolButton*> out;
  for (QToolButton* b : crumbs_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    out.push_back(b);
  std::sort(out.begin(), out.end(),
            [](const QToolButton* a, const QToolButton* b) { return a->x() < b->x(); });
  return out;
}

int TPathBar::PartOf(const QToolButton* button) const {
  return button->property("part").toInt();
}

void TPathBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

void TPathBar::Arrange() {
  const int top = std::max((height() - kButtonHeight) / 2, 0);
  back_->setGeometry(kMargin, top, kHistoryButtonWidth, kButtonHeight);
  forward_->setGeometry(kMargin + kHistoryButtonWidth, top, kHistoryButtonWidth, kButtonHeight);
  const int left = kMargin + 2 * kHistoryButtonWidth + kMargin;
  const int room = std::max(width() - left - kMargin, 0);
  if (room == arrangedWidth_) return;
  arrangedWidth_ = room;

  // The old parts' widgets go with their holder, once the event that may be a click on one of
  // them has been handled; a new holder takes its place.
  crumbs_->hide();
  crumbs_->deleteLater();
  crumbs_ = new QWidget(this);  // owned by the bar
  crumbs_->setGeometry(left, 0, room, height());

  const QFontMetrics metrics(font());
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  const int separator = metrics.horizontalAdvance(kSeparator) + kButtonPadding / 2;
  const int ellipsis = metrics.horizontalAdvance(kEllipsis) + kButtonPadding / 2;
  // From the focused end outward, while the parts fit; the first part left out and all before
  // it give way to "…".
  struct TShown {
    std::size_t Index;
    QString Text;
    int Width;
  };
  std::vector<TShown> shown;
  int used = 0;
  for (std::size_t i = parts_.size(); i-- > 0;) {
    const bool marked = static_cast<int>(i) == marked_;
    const QFontMetrics& m = marked ? boldMetrics : metrics;
    const QString text = m.elidedText(parts_[i].Name, Qt::ElideMiddle, kLongestName);
    const int width = m.horizontalAdvance(text) + kButtonPadding;
    const int need = width + (shown.empty() ? 0 : separator) + (i > 0 ? ellipsis + separator : 0);
    if (!shown.empty() && used + need > room) break;
    shown.push_back({i, text, width});
    used += width + (shown.size() > 1 ? separator : 0);
  }
  std::reverse(shown.begin(), shown.end());

  int x = 0;
  const auto place = [&](QWidget* w, int width) {
    w->setGeometry(x, top, std::max(std::min(width, room - x), 0), kButtonHeight);
    w->show();
    x += width;
  };
  const auto text = [&](const QString& caption, int width) {
    auto* label = new QLabel(caption, crumbs_);  // owned by the holder
    label->setAlignment(Qt::AlignCenter);
    place(label, width);
    return label;
  };
  if (!shown.empty() && shown.front().Index > 0) {
    text(kEllipsis, ellipsis)->setToolTip(Joined(parts_, shown.front().Index));
    text(kSeparator, separator);
  }
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const TShown& s = shown[k];
    const TPart& part = parts_[s.Index];
    if (k > 0) text(kSeparator, separator);
    const QString tip = s.Text != part.Name ? part.Name : QString();
    if (!part.Button) {
      QLabel* label = text(s.Text, s.Width);
      label->setEnabled(false);  // above the scanned folder: not in the tree
      label->setToolTip(tip);
      continue;
    }
    auto* button = new QToolButton(crumbs_);  // owned by the holder
    button->setText(s.Text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setProperty("part", static_cast<int>(s.Index));
    if (static_cast<int>(s.Index) == marked_) {
      button->setFont(bold);
      button->setCheckable(true);
      button->setChecked(true);
      // Clicking where the view is changes nothing, the mark included.
      connect(button, &QToolButton::toggled, button, [button] { button->setChecked(true); });
    }
    const int index = static_cast<int>(s.Index);
    connect(button, &QToolButton::clicked, this, [this, index] { emit PartClicked(index); });
    place(button, s.Width);
  }
  crumbs_->show();
}

}  // namespace orrery
