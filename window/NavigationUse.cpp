// Finding one's way in the main window: the path bar above the chart, Back and Forward over the
// focus history (the bar's buttons, Alt+Left and Alt+Right, the mouse's back and forward
// buttons), the note on a detail view the detail rings cannot reach, and the old chart kept on
// screen, dimmed, while the next tree is read. Kept apart from the chart's own handlers, as
// everyday use is; the chart itself is driven through its operations, as a click would.
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>

#include "platform/FileNames.h"
#include "platform/PaintBox32.h"
#include "window/PathBar.h"
#include "window/UfrmMain.h"

namespace orrery {

namespace {

// The mouse's back and forward buttons anywhere in the window, whichever child is under the
// pointer (a list or an edit takes every press it gets before its window would hear of it).
class TMouseHistoryButtons : public QObject {
 public:
  TMouseHistoryButtons(QWidget* window, std::function<void(bool)> step)
      : QObject(window), window_(window), step_(std::move(step)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != window_) return false;
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    if (button != Qt::BackButton && button != Qt::ForwardButton) return false;
    step_(button == Qt::ForwardButton);
    return true;
  }

 private:
  QWidget* window_;
  std::function<void(bool)> step_;
};

QString Shown(std::string_view raw) {
  return ShownFileName(DecodeFileName(raw));
}

}  // namespace

QString DetailRingsNote(const TViewState& view) {
  if (view.DetailRoot == nullptr) return {};
  const std::int32_t level = view.DetailRoot->Level();
  const std::int32_t limit = view.LayerLevels[kDetailLayer];
  if (level < limit) return {};  // the detail rings draw it
  return QStringLiteral("Detail Rings show levels to %1; this folder is at level %2")
      .arg(static_cast<qlonglong>(limit) - 1)
      .arg(level);
}

void TfrmMain::BuildNavigation() {
  pathBar_ = new TPathBar(this);  // owned by the window
  fitTimer_ = new QTimer(this);   // owned by the window
  fitTimer_->setObjectName(QStringLiteral("FitTimer"));
  fitTimer_->setSingleShot(true);
  fitTimer_->setInterval(kFitAfterMilliseconds);
}

void TfrmMain::ConnectNavigation() {
  connect(pathBar_, &TPathBar::Back, this, &TfrmMain::GoBack);
  connect(pathBar_, &TPathBar::Forward, this, &TfrmMain::GoForward);
  connect(pathBar_, &TPathBar::PartClicked, this, &TfrmMain::PathBarClicked);
  connect(fitTimer_, &QTimer::timeout, this, &TfrmMain::FitChart);
  fittedBox_ = pb_->size();  // the first layouts are made for it
  auto* back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);  // owned by the window
  connect(back, &QShortcut::activated, this, &TfrmMain::GoBack);
  auto* forward = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this);  // likewise
  connect(forward, &QShortcut::activated, this, &TfrmMain::GoForward);
  // Owned by the window; an application's filter goes when its object does.
  qApp->installEventFilter(new TMouseHistoryButtons(this, [this](bool forwards) {
    if (forwards)
      GoForward();
    else
      GoBack();
  }));
  FollowFocus();
}

void TfrmMain::ForgetFocusHistory() {
  history_.Clear();
  followed_ = {};
  FollowFocus();
}

void TfrmMain::FollowFocus() {
  const TTreeElement* detail = chart_.View().DetailRoot;
  const TFollowed now{&chart_.Root(), detail, chart_.TreeVersion(), true};
  if (now == followed_) return;
  followed_ = now;
  TFocusPlace place = detail != nullptr ? TFocusPlace(*detail) : TFocusPlace();
  history_.Moved(place);
  ShowPathBar(std::move(place));
}

void TfrmMain::ShowPathBar(TFocusPlace place) {
  const TTreeElement& root = chart_.Root();
  std::vector<TPathBar::TPart> parts;
  // The opened path's parts above the scanned folder are text: the tree holds none of them.
  const std::string rootPath = root.Path();
  std::string_view rest(rootPath);
  if (!rest.empty() && rest.front() == '/') {
    parts.push_back({QStringLiteral("/"), false});
    rest.remove_prefix(1);
  }
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    if (!name.empty()) parts.push_back({Shown(name), false});
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  // The last of them is the scanned folder, and a button as every part below it.
  if (!parts.empty()) parts.back().Button = true;
  barAbove_ = parts.empty() ? 0 : parts.size() - 1;
  int marked = -1;
  if (const TTreeElement* focused = place.Open() ? place.Find(chart_.Root()) : nullptr) {
    std::vector<const TTreeElement*> way;
    for (const TTreeElement* e = focused; e->Parent() != nullptr; e = e->Parent()) way.push_back(e);
    if (parts.empty()) parts.push_back({Shown(rootPath), true});  // a root without a path
    for (auto it = way.rbegin(); it != way.rend(); ++it)
      parts.push_back({Shown((*it)->Name()), true});
    marked = static_cast<int>(parts.size()) - 1;
  }
  barPlace_ = std::move(place);
  pathBar_->ShowPath(std::move(parts), marked);
  pathBar_->ShowHistory(history_.CanGoBack(), history_.CanGoForward());
}

void TfrmMain::PathBarClicked(int index) {
  if (index < static_cast<int>(barAbove_)) return;
  const auto levels = static_cast<std::size_t>(index) - barAbove_;
  TTreeElement* target = levels == 0 ? &chart_.Root() : barPlace_.Find(chart_.Root(), levels);
  if (target == nullptr) return;  // the tree changed since the bar showed it
  ShowFocus(chart_.Focus(target, GatherViewInputs()));
}

void TfrmMain::GoBack() {
  FollowFocus();  // the place on show first, whatever moved it since the last tick
  GoTo(history_.Back(chart_.Root()));
}

void TfrmMain::GoForward() {
  FollowFocus();
  GoTo(history_.Forward(chart_.Root()));
}

void TfrmMain::GoTo(const std::optional<TFocusHistory::TStep>& step) {
  if (step && step->Element != nullptr) {
    ShowFocus(chart_.Focus(step->Element, GatherViewInputs()));
  } else if (step) {
    chart_.CloseDetail(GatherViewInputs());
  }
  FollowFocus();
  pathBar_->ShowHistory(history_.CanGoBack(), history_.CanGoForward());
}

void TfrmMain::DrawChartNote() {
  const QString text = DetailRingsNote(chart_.View());
  if (text.isEmpty()) return;
  QImage& image = pb_->Buffer().Image();
  if (image.isNull()) return;
  // Over what the layers drew, which stays as it is around the note.
  QPainter painter(&image);
  painter.scale(pb_->PixelRatio(), pb_->PixelRatio());
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(font());
  const QFontMetrics metrics(font());
  constexpr int kPadding = 6;
  const QString note =
      metrics.elidedText(text, Qt::ElideRight, std::max(pb_->width() - 4 * kPadding, 0));
  QRect box(0, 0, metrics.horizontalAdvance(note) + 2 * kPadding, metrics.height() + kPadding);
  box.moveCenter(QPoint(pb_->width() / 2, 0));
  box.moveTop(kPadding);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 200));
  painter.drawRoundedRect(box, 4, 4);
  painter.setPen(QColor(230, 230, 230));
  painter.drawText(box, Qt::AlignCenter, note);
}

void TfrmMain::KeepChartDimmed(bool wanted, bool chartOnShow) {
  if (!wanted) {
    dimmedChart_ = QImage();
    return;
  }
  // A read that replaces one whose tree never showed keeps the chart dimmed already.
  if (!chartOnShow) return;
  dimmedChart_ = pb_->Buffer().Image().copy();
  if (dimmedChart_.isNull()) return;
  QPainter painter(&dimmedChart_);
  painter.fillRect(dimmedChart_.rect(), QColor(0, 0, 0, 150));
}

bool TfrmMain::ShowDimmedChart(const QString& progress) {
  if (dimmedChart_.isNull()) return false;
  TBitmap32& buffer = pb_->Buffer();
  buffer.Clear(0);
  if (buffer.Image().isNull()) return true;
  QPainter painter(&buffer.Image());
  painter.drawImage(QPoint(0, 0), dimmedChart_);  // where it stood, whatever the box's size now
  painter.scale(pb_->PixelRatio(), pb_->PixelRatio());
  painter.setPen(QColor(200, 200, 200));
  painter.setFont(font());
  painter.drawText(QRect(0, 0, pb_->width(), pb_->height()), Qt::AlignCenter, progress);
  pb_->Repaint();
  return true;
}

void TfrmMain::ScheduleFit() {
  if (fitTimer_ != nullptr && fitChart_) fitTimer_->start();  // again at every step of a drag
}

void TfrmMain::SetFitChart(bool on) {
  fitChart_ = on;
  FitChart();  // the window may have changed its size while the option was off
}

void TfrmMain::FitChart() {
  if (!fitChart_ || pb_->size() == fittedBox_) return;
  // While a read shows no chart yet, the tree it brings is laid out for the box as it is then.
  if (loading_.Reading() && !loading_.ChartShown()) return;
  fittedBox_ = pb_->size();
  rgModeClick();
}

}  // namespace orrery
