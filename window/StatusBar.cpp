#include "window/StatusBar.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "layout/Rings.h"
#include "platform/FileNames.h"

namespace orrery {

namespace {

QString Decode(const std::string& raw) {
  return DecodeFileName(raw);
}

// `part` of `whole` as the rings share it out (a folder held at the largest size shares by its
// children's true sum), in [0, 1].
double ShareOf(double part, double whole) {
  return whole > 0 ? std::min(part / whole, 1.0) : 0.0;
}

double ShareOfFolder(const TTreeElement& e, TSizeKind sizes) {
  return ShareOf(static_cast<double>(LayoutSize(e, sizes)), ShareTotal(*e.Parent(), sizes));
}

// The element's share of the whole tree: its size over the root's, or, when a folder on the way
// up was held at the largest size (and so no longer is the sum of its parts), the product of the
// shares along the way, as the rings' angles are.
double ShareOfTotal(const TTreeElement& e, const TTreeElement& root, TSizeKind sizes) {
  bool held = false;
  for (const TTreeElement* a = e.Parent(); a != nullptr && !held; a = a->Parent())
    held = LayoutSize(*a, sizes) == kMaxSize;
  if (!held)
    return ShareOf(static_cast<double>(LayoutSize(e, sizes)),
                   static_cast<double>(LayoutSize(root, sizes)));
  double share = 1;
  for (const TTreeElement* a = &e; a != &root && a->Parent() != nullptr; a = a->Parent())
    share *= ShareOfFolder(*a, sizes);
  return share;
}

QString Percent(double fraction, const QLocale& locale) {
  const double share = 100.0 * fraction;
  // Something that is there never reads as nothing.
  if (share > 0 && share < 0.05)
    return QStringLiteral("<") + locale.toString(0.1, 'f', 1) + locale.percent();
  return locale.toString(share, 'f', 1) + locale.percent();
}

// A name gives way before the numbers do: it takes what width is left and elides in the
// middle, where a long name is least telling.
class TElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void SetFullText(const QString& text) {
    full_ = text;
    Elide();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Elide();
  }

 private:
  void Elide() {
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width()));
  }
  QString full_;
};

}  // namespace

QString DateText(double dateTime, const QLocale& locale) {
  if (dateTime == 0 || !std::isfinite(dateTime) || std::fabs(dateTime) > 3e6) return {};
  const double days = std::floor(dateTime);
  const auto seconds = static_cast<qint64>(std::floor((dateTime - days) * 86400.0 + 0.5));
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
  if (!date.isValid()) return {};
  const QDateTime moment = QDateTime(date.startOfDay()).addSecs(std::min<qint64>(seconds, 86399));
  return locale.toString(moment, QLocale::ShortFormat);
}

TStatusTexts StatusTexts(const TTreeElement* element, const TTreeElement& root,
                         const QLocale& locale, TSizeKind sizes) {
  TStatusTexts t;
  if (!root.IsFolder()) return t;
  const TTreeElement& e = element != nullptr ? *element : root;
  t.Name = ShownFileName(e.Parent() != nullptr ? Decode(std::string(e.Name())) : Decode(e.Path()));
  const std::int64_t size = LayoutSize(e, sizes);
  t.Size = ReadableSize(size, locale);
  t.SizeTip = ExactSize(size, locale);
  const QString ofTotal =
      Percent(ShareOfTotal(e, root, sizes), locale) + QStringLiteral(" of the total");
  t.Share = e.Parent() != nullptr ? Percent(ShareOfFolder(e, sizes), locale) +
                                        QStringLiteral(" of its folder, ") + ofTotal
                                  : ofTotal;
  if (e.IsFolder())
    t.Count = locale.toString(static_cast<qlonglong>(e.Count())) +
              (e.Count() == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries"));
  if (e.Parent() != nullptr) t.Date = DateText(e.Date, locale);
  return t;
}

TOtherSizes OtherSizes(const TTreeElement& e, const TTreeElement& root,
                       std::optional<std::int64_t> freed, TSizeKind sizes, const QLocale& locale) {
  TOtherSizes t;
  if (!root.IsFolder() || root.DiskUsage() == 0) return t;
  const QString dot = QStringLiteral(" \u00B7 ");
  const auto add = [&](std::int64_t bytes, const QString& before, const QString& after) {
    if (!t.Text.isEmpty()) {
      t.Text += dot;
      t.Tip += dot;
    }
    t.Text += before + ReadableSize(bytes, locale) + after;
    t.Tip += before + ExactSize(bytes, locale) + after;
  };
  if (sizes != TSizeKind::Disk) add(e.DiskUsage(), {}, QStringLiteral(" on disk"));
  if (sizes != TSizeKind::Apparent) add(e.Size, {}, QStringLiteral(" apparent"));
  if (freed) add(*freed, QStringLiteral("frees "), {});
  if (!e.IsFolder() && e.Allocated() < e.Size) {
    t.Text += QStringLiteral(", sparse");
    t.Tip += QStringLiteral(", sparse: ") + ExactSize(e.Allocated(), locale) +
             QStringLiteral(" allocated");
  }
  return t;
}

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
  constexpr int kGap = 14;  // pixels between the parts
  // The last part's glyphs may reach a pixel past their advance; at the window's edge that
  // pixel would be cut off.
  constexpr int kEndMargin = 6;
  setSizeGripEnabled(false);
  setContentsMargins(0, 0, kEndMargin, 0);
  auto name = new TElidedLabel(this);  // the labels are owned by the bar
  name->setObjectName(QStringLiteral("sbName"));
  name->setTextFormat(Qt::PlainText);
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  name->setContentsMargins(4, 0, 0, 0);
  addWidget(name, 1);
  name_ = name;
  for (auto [label, objectName] : {std::pair{&size_, "sbSize"},
                                   {&others_, "sbOtherSizes"},
                                   {&share_, "sbShare"},
                                   {&count_, "sbCount"},
                                   {&date_, "sbDate"}}) {
    *label = new QLabel(this);
    (*label)->setObjectName(QString::fromLatin1(objectName));
    (*label)->setTextFormat(Qt::PlainText);
    (*label)->setContentsMargins(kGap, 0, 0, 0);  // the numbers stand apart
    addPermanentWidget(*label);
  }
  find_ = new QLabel(this);  // owned by the bar
  find_->setObjectName(QStringLiteral("sbFind"));
  find_->setTextFormat(Qt::PlainText);
  find_->setContentsMargins(kGap, 0, 0, 0);
  insertPermanentWidget(1, find_);  // after the name, the one ordinary widget
  find_->hide();
  change_ = new QLabel(this);  // owned by the bar
  change_->setObjectName(QStringLiteral("sbChange"));
  change_->setTextFormat(Qt::PlainText);
  change_->setContentsMargins(kGap, 0, 0, 0);
  insertPermanentWidget(2, change_);
  change_->hide();
}

void TStatusBar::ShowChange(const QString& text) {
  if (change_->text() == text) return;
  change_->setText(text);
  change_->setVisible(!text.isEmpty());
}

QString TStatusBar::ChangeShown() const {
  return change_->text();
}

namespace {

QString SinceText(double dateTime, const QLocale& locale) {
  if (dateTime == 0 || !std::isfinite(dateTime) || std::fabs(dateTime) > 3e6) return {};
  const double days = std::floor(dateTime);
  const auto minutes = static_cast<int>(std::floor((dateTime - days) * 1440.0));
  const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
  if (!date.isValid()) return {};
  const QTime time(std::clamp(minutes / 60, 0, 23), std::clamp(minutes % 60, 0, 59));
  return locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(time, QLocale::ShortFormat);
}

}  // namespace

QString ChangeText(const TChange& change, double since, const QLocale& locale) {
  if (change.Status == TChangeStatus::New) return QStringLiteral("new");
  if (change.Status == TChangeStatus::Gone) return QStringLiteral("gone");
  const std::int64_t d = change.SizeChange();
  QString text;
  if (d == 0) {
    text = QStringLiteral("unchanged");
  } else {
    const QChar sign = d > 0 ? QLatin1Char('+') : QChar(0x2212);  // a true minus
    const std::int64_t magnitude = d > 0 ? d : -d;  // sizes are never negative: no overflow
    text = sign + ReadableSize(magnitude, locale);
    if (change.OldSize > 0) {
      const double percent =
          100.0 * static_cast<double>(magnitude) / static_cast<double>(change.OldSize);
      text += QStringLiteral(" (%1%2 %)").arg(sign, locale.toString(percent, 'f', 0));
    }
  }
  // To the minute: the status bar has little room to spare.
  const QString date = SinceText(since, locale);
  if (!date.isEmpty()) text += QStringLiteral(" since ") + date;
  if (change.GoneEntries > 0)
    text += QStringLiteral(", %1 %2 gone, %3")
                .arg(locale.toString(static_cast<qlonglong>(change.GoneEntries)),
                     change.GoneEntries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"),
                     ReadableSize(change.GoneBytes, locale));
  return text;
}

void TStatusBar::ShowFind(const QString& text) {
  if (find_->text() == text) return;
  find_->setText(text);
  find_->setVisible(!text.isEmpty());
}

QString TStatusBar::FindShown() const {
  return find_->text();
}

void TStatusBar::Show(const TStatusTexts& texts) {
  if (texts == shown_) return;
  shown_ = texts;
  static_cast<TElidedLabel*>(name_)->SetFullText(texts.Name);
  name_->setToolTip(texts.Name);
  size_->setText(texts.Size);
  size_->setToolTip(texts.SizeTip);
  share_->setText(texts.Share);
  count_->setText(texts.Count);
  count_->setVisible(!texts.Count.isEmpty());
  date_->setText(texts.Date);
  date_->setVisible(!texts.Date.isEmpty());
}

void TStatusBar::ShowOtherSizes(const TOtherSizes& sizes) {
  others_->setText(sizes.Text);
  others_->setToolTip(sizes.Tip);
  others_->setVisible(!sizes.Text.isEmpty());
}

}  // namespace orrery
