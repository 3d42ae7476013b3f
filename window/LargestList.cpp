/*
 * Shows the contents of one folder as two tables, its own children and its largest files, filled
 * in short slices of time so that the window stays responsive. A folder handed to the list goes to
 * both models, but a model works only while its tab is on show, and otherwise notes that a listing
 * is due. A zero-length timer drives the steps, and whatever rows are ready are published to the
 * view, after which the list selects the chart's focus again. Rows are plain pointers into the
 * chart's tree, so the models check that the tree is still current before they follow one. The
 * user's hovers, clicks and keys leave the list as signals that carry such pointers.
 */
#include "window/LargestList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/FileNames.h"
#include "tree/Collation.h"
#include "window/ChartMenu.h"
#include "window/StatusBar.h"

namespace orrery {

namespace {

// A step's share of the window's time: frames and input go on between the steps.
constexpr auto kStep = std::chrono::milliseconds(4);
// A folder that grows while its tree is scanned is listed again at most this often.
constexpr qint64 kRelistMilliseconds = 1000;
// Rows told to a view in one step: a few milliseconds of its work.
constexpr int kInsertRows = 250'000;

// The clock starts at the first call, so a value means something only as a difference from
// another, as Refresh uses it against listedAt_.
qint64 NowMilliseconds() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer c;
    c.start();
    return c;
  }();
  return clock.elapsed();
}

// An element without a parent is shown by its path, any other by its bare name.
QString NameOf(const TTreeElement& e) {
  return ShownFileName(DecodeFileName(e.Parent() != nullptr ? std::string(e.Name()) : e.Path()));
}

// Share sorts by the size key because each share is a size divided by the same folder size, so
// both orders agree. Path falls to Name here, but the table that sorts through this function has
// no Path column.
TListKey KeyOf(TListColumn column) {
  switch (column) {
    case TListColumn::Size:
    case TListColumn::Share:
      return TListKey::Size;
    case TListColumn::Entries:
      return TListKey::Entries;
    case TListColumn::LastWrite:
      return TListKey::LastWrite;
    case TListColumn::Change:
      return TListKey::Change;
    default:
      return TListKey::Name;
  }
}

// The share column: a bar as long as the share, the percentage over it.
class TShareDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The style first draws the cell with its text removed, which gives the background and the
  // selection. The bar and then the text go on top, since text drawn by the style would lie under
  // the bar.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    const QString text = o.text;
    o.text.clear();
    const QWidget* widget = o.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &o, painter, widget);
    const double share = std::clamp(index.data(TListModel::kRawRole).toDouble(), 0.0, 1.0);
    QRect bar = o.rect.adjusted(2, 3, -2, -3);
    // In a cell 50 pixels wide the bar has room for 46; a share of 0.25 gives 11.5, rounded to 12.
    // The clamp above keeps the bar inside the cell whatever share the model returns.
    bar.setWidth(static_cast<int>(std::lround(bar.width() * share)));
    QColor fill = o.palette.color(QPalette::Highlight);
    fill.setAlpha(110);
    painter->fillRect(bar, fill);
    painter->setPen(o.palette.color(
        (o.state & QStyle::State_Selected) != 0 ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(o.rect.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignRight, text);
  }
};

}  // namespace

// ---- the model -------------------------------------------------------------------------------

TListModel::TListModel(const TChart& chart, TKind kind, QObject* parent)
    : QAbstractTableModel(parent), chart_(chart), kind_(kind), steps_(new QTimer(this)) {
  // The order here is the order on screen, and section numbers from the view index into this
  // vector. Column widths in TLargestList follow the same order and must change with it.
  if (kind == TKind::Here)
    columns_ = {TListColumn::Name,    TListColumn::Size,      TListColumn::Share,
                TListColumn::Entries, TListColumn::LastWrite, TListColumn::Change};
  else
    columns_ = {TListColumn::Name, TListColumn::Size, TListColumn::Share, TListColumn::LastWrite,
                TListColumn::Path};
  steps_->setSingleShot(true);
  // A single shot of zero length fires once the event loop has handled what is waiting. Step
  // starts it again while work is left, so an idle model costs no timer events.
  steps_->setInterval(0);
  connect(steps_, &QTimer::timeout, this, &TListModel::Step);
}

TListModel::~TListModel() = default;

// Gives -1 for a column this kind of table lacks: Change is 5 in the Here table and -1 among the
// largest files. Callers that need a real section have to test for it.
int TListModel::ColumnOf(TListColumn column) const {
  const auto at = std::find(columns_.begin(), columns_.end(), column);
  return at == columns_.end() ? -1 : static_cast<int>(at - columns_.begin());
}

// Forgets everything that points into the earlier folder before the view can ask for a row again,
// so the table is empty until the first Publish. A null folder leaves it empty with nothing due.
void TListModel::List(const TTreeElement* folder) {
  beginResetModel();
  steps_->stop();
  folder_ = folder;
  version_ = chart_.TreeVersion();
  listing_.reset();
  shown_.reset();
  largest_.reset();
  files_.clear();
  reader_.reset();
  pendingReader_.reset();
  rows_ = 0;
  endResetModel();
  // An inactive model keeps the request in due_, and SetActive(true) picks it up; a tab that is
  // never opened costs no listing.
  due_ = folder != nullptr;
  if (active_) Restart();
}

void TListModel::SetActive(bool active) {
  active_ = active;
  // A due listing starts afresh, while one that was interrupted keeps its progress and only needs
  // its timer started again.
  if (active_ && due_) Restart();
  if (!active_) steps_->stop();  // taken up again when shown
  if (active_ && Working()) steps_->start();
}

// For the Here table, work is left until the current listing is the one on show, is whole, and has
// had all its rows told to the view. For the largest files, Publish drops largest_, so its
// presence alone means the walk is unfinished.
bool TListModel::Working() const {
  if (due_) return true;
  if (kind_ == TKind::Here)
    return listing_ != nullptr && (listing_ != shown_ || !listing_->Whole() ||
                                   static_cast<std::size_t>(rows_) < listing_->Rows());
  return largest_ != nullptr;
}

// Begins a new listing with the chart's present sizes and comparison, and drops any unfinished
// one. Rows already on show are not touched here; Publish replaces them.
void TListModel::Restart() {
  due_ = false;
  steps_->stop();
  listing_.reset();
  largest_.reset();
  if (!Current() || folder_ == nullptr) return;
  sizes_ = chart_.View().Sizes;
  comparison_ = chart_.Comparison();
  auto reader = std::make_unique<TSizeReader>(*folder_, sizes_);
  folderSize_ = (*reader)(*folder_);
  // Child count, size and time are noted so that Refresh can tell whether the folder has grown
  // since this listing began, and how long ago that was.
  listedChildren_ = folder_->ChildCount();
  listedBytes_ = folder_->Size;
  listedAt_ = NowMilliseconds();
  // The clamp keeps the index valid whatever sort column is stored.
  const TListColumn column = columns_[static_cast<std::size_t>(
      std::clamp<int>(sortColumn_, 0, static_cast<int>(columns_.size()) - 1))];
  if (kind_ == TKind::Here) {
    // The rows on show stay until the new order's first rows are there; sizes read as before.
    if (!shown_)
      reader_ = std::move(reader);
    else
      pendingReader_ = std::move(reader);
    listing_ = std::make_shared<TFolderListing>(*folder_, KeyOf(column),
                                                order_ == Qt::DescendingOrder, sizes_, comparison_);
  } else {
    reader_ = std::move(reader);
    largest_ = std::make_unique<TLargestFiles>(*folder_, sizes_);
  }
  Step();  // the first step at once: small folders are listed before the next event
}

// One slice of work, up to the deadline. It returns without starting the timer again when the tree
// has changed or the tab is hidden, so the chain of steps ends there.
void TListModel::Step() {
  if (!Current() || !active_) return;
  const auto deadline = TFolderListing::TClock::now() + kStep;
  bool more = false;
  if (kind_ == TKind::Here && listing_) {
    more = listing_->Step(deadline);
    // A new listing replaces the old rows as soon as it has one row, or when it is whole with
    // none, so that an empty folder also clears the table. Once it is on show, only a change in
    // the number of ready rows calls for Publish.
    if (listing_ != shown_ ? listing_->Ready() > 0 || listing_->Whole()
                           : static_cast<std::size_t>(rows_) != listing_->Ready())
      Publish();
    // Inserts are capped, so the view can lag behind a listing that is already finished; the timer
    // then has to go on for the rows alone.
    more = more || static_cast<std::size_t>(rows_) < listing_->Ready();
  } else if (largest_) {
    more = largest_->Step(deadline);
    if (!more) Publish();
  }
  if (more) steps_->start();
}

// Tells the view about new rows in one of three ways: rows added to the listing on show, a swap to
// a new listing, or the finished set of largest files. RowsShown follows so that the list can look
// for the focus among them.
void TListModel::Publish() {
  if (kind_ == TKind::Here) {
    // Qt counts rows in int, so a larger listing is cut off at INT32_MAX.
    const int ready = static_cast<int>(std::min<std::size_t>(listing_->Ready(), INT32_MAX));
    if (listing_ == shown_) {
      // The first rows stay as they are; the rest of the order comes after them, some rows a
      // step: a view takes millions of rows at once in tens of milliseconds.
      if (ready > rows_) {
        // With 1,000 rows shown and 600,000 ready, successive steps bring the count to 251,000,
        // 501,000 and 600,000. rows_ may change only between the begin and end calls, which
        // announce exactly that range.
        const int to = std::min(ready, rows_ + kInsertRows);
        beginInsertRows({}, rows_, to - 1);
        rows_ = to;
        endInsertRows();
      }
    } else {
      // Listing, reader and row count change together inside the reset, so the view never sees
      // rows of one order with the count or sizes of another.
      beginResetModel();
      shown_ = listing_;
      if (pendingReader_) reader_ = std::move(pendingReader_);
      rows_ = ready;
      endResetModel();
    }
  } else {
    beginResetModel();
    files_ = largest_->Files();
    // Dropping the walk marks it as done, both for Working and for sort, which from now on sorts
    // the files in place.
    largest_.reset();
    SortFiles();
    rows_ = static_cast<int>(files_.size());
    endResetModel();
  }
  emit RowsShown();
}

void TListModel::SortFiles() {
  const TListColumn column = columns_[static_cast<std::size_t>(
      std::clamp<int>(sortColumn_, 0, static_cast<int>(columns_.size()) - 1))];
  const bool descending = order_ == Qt::DescendingOrder;
  // Compares by ascending order only; the direction is applied where the sort calls it.
  const auto before = [&](const TTreeElement* a, const TTreeElement* b) {
    switch (column) {
      case TListColumn::Size:
      case TListColumn::Share:
        return SizeOf(*a) < SizeOf(*b);
      case TListColumn::LastWrite:
        return a->Date < b->Date;
      case TListColumn::Path:
        return a->PathBelow(folder_) < b->PathBelow(folder_);
      default:
        return UserCollator().Compare(a->Name(), b->Name()) < 0;
    }
  };
  // Largest first is the order they came in: equal keys keep it.
  std::stable_sort(files_.begin(), files_.end(), [&](const TTreeElement* a, const TTreeElement* b) {
    // Descending swaps the arguments instead of negating the result. Negation would make each of
    // two equal keys come before the other, which std::stable_sort does not allow, and the ties
    // would lose their order.
    return descending ? before(b, a) : before(a, b);
  });
}

// Brings the rows in line with the chart by the cheapest means: nothing, a repaint of the Change
// column, or a new listing.
void TListModel::Refresh() {
  if (!Current() || folder_ == nullptr) return;
  const bool byChange = kind_ == TKind::Here && sortColumn_ == ColumnOf(TListColumn::Change);
  // With a listing begun at 5,000 ms, growth seen at 5,400 is passed over, and a call at 6,000 or
  // later lists the folder again if the chart is still growing.
  const bool grew = chart_.Growing() &&
                    (folder_->ChildCount() != listedChildren_ || folder_->Size != listedBytes_) &&
                    NowMilliseconds() - listedAt_ >= kRelistMilliseconds;
  // Another size measure alters the order and the figures, while another comparison alters the
  // order only when the table is sorted by Change.
  if (chart_.View().Sizes != sizes_ || (byChange && chart_.Comparison() != comparison_) || grew) {
    if (active_)
      Restart();
    else
      due_ = true;
    return;
  }
  if (chart_.Comparison() != comparison_ && rows_ > 0) {
    comparison_ = chart_.Comparison();
    const int change = ColumnOf(TListColumn::Change);
    if (change >= 0) emit dataChanged(index(0, change), index(rows_ - 1, change));
  }
}

std::int64_t TListModel::SizeOf(const TTreeElement& e) const {
  return reader_ ? (*reader_)(e) : e.Size;
}

// The one way from a row to an element. An invalid index has row -1 and so gives nullptr, which
// lets callers pass the result of indexAt without a test of their own.
const TTreeElement* TListModel::ElementAt(int row) const {
  if (!Current() || row < 0 || row >= rows_) return nullptr;
  if (kind_ == TKind::Here) return shown_ ? &shown_->Row(static_cast<std::size_t>(row)) : nullptr;
  return files_[static_cast<std::size_t>(row)];
}

int TListModel::RowOf(const TTreeElement* e) const {
  if (!Current() || e == nullptr) return -1;
  if (kind_ == TKind::Here) {
    if (!shown_) return -1;
    const std::optional<std::size_t> row = shown_->RowOf(*e);
    // The listing may know a place for the element that the view has not been told of yet; such a
    // row counts as absent until it is published.
    return row && *row < static_cast<std::size_t>(rows_) ? static_cast<int>(*row) : -1;
  }
  const auto at = std::find(files_.begin(), files_.end(), e);
  return at == files_.end() ? -1 : static_cast<int>(at - files_.begin());
}

int TListModel::rowCount(const QModelIndex& parent) const {
  // Qt asks a table model for the children of a valid index too; a flat table has none.
  return parent.isValid() ? 0 : rows_;
}

int TListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TListModel::data(const QModelIndex& index, int role) const {
  const TTreeElement* e = ElementAt(index.row());
  if (e == nullptr || index.column() < 0 || index.column() >= columnCount()) return {};
  const TListColumn column = columns_[static_cast<std::size_t>(index.column())];
  const QLocale locale;
  const bool numbers = column != TListColumn::Name && column != TListColumn::Path;
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                               (numbers ? Qt::AlignRight : Qt::AlignLeft));
  switch (column) {
    case TListColumn::Name:
      if (role == Qt::DisplayRole) return NameOf(*e);
      if (role == Qt::ToolTipRole) return ShownFileName(DecodeFileName(ElementPath(*e)));
      break;
    case TListColumn::Size: {
      const std::int64_t size = SizeOf(*e);
      if (role == Qt::DisplayRole) return ReadableSize(size, locale);
      if (role == Qt::ToolTipRole) return ExactSize(size, locale);
      if (role == kRawRole) return QVariant::fromValue<qlonglong>(size);
      break;
    }
    case TListColumn::Share: {
      // An empty folder would divide by zero, so its rows have a share of 0. Otherwise 25 bytes of
      // 200 give 0.125, shown as 12.5% with the locale's decimal sign; the delegate reads the bare
      // fraction.
      const double share = folderSize_ > 0
                               ? static_cast<double>(SizeOf(*e)) / static_cast<double>(folderSize_)
                               : 0.0;
      if (role == Qt::DisplayRole)
        return QStringLiteral("%1%").arg(locale.toString(100 * share, 'f', 1));
      if (role == kRawRole) return share;
      break;
    }
    case TListColumn::Entries:
      if (role == Qt::DisplayRole)
        return e->IsFolder() ? locale.toString(static_cast<qlonglong>(e->Count())) : QString();
      if (role == kRawRole) return QVariant::fromValue<qlonglong>(e->Count());
      break;
    case TListColumn::LastWrite:
      if (role == Qt::DisplayRole) return DateText(e->Date, locale);
      if (role == kRawRole) return e->Date;
      break;
    case TListColumn::Change: {
      const TComparison* comparison = chart_.Comparison();
      // Without a baseline comparison the cell is empty in every role but alignment.
      if (comparison == nullptr) break;
      const TChange change = comparison->Of(*e);
      const std::int64_t d = change.SizeChange();
      if (role == Qt::DisplayRole) return ShortChangeText(change, locale);
      if (role == Qt::ToolTipRole) return ChangeText(change, chart_.BaselineTakenAt(), locale);
      if (role == kRawRole) return QVariant::fromValue<qlonglong>(d);
      break;
    }
    case TListColumn::Path:
      if (role == Qt::DisplayRole) return ShownFileName(DecodeFileName(e->PathBelow(folder_)));
      if (role == Qt::ToolTipRole) return ShownFileName(DecodeFileName(ElementPath(*e)));
      break;
  }
  return {};
}

QVariant TListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= columnCount())
    return {};
  switch (columns_[static_cast<std::size_t>(section)]) {
    case TListColumn::Name:
      return QStringLiteral("Name");
    case TListColumn::Size:
      return QStringLiteral("Size");
    case TListColumn::Share:
      return QStringLiteral("Share");
    case TListColumn::Entries:
      return QStringLiteral("Entries");
    case TListColumn::LastWrite:
      return QStringLiteral("Last write");
    case TListColumn::Change:
      return QStringLiteral("Change");
    case TListColumn::Path:
      return QStringLiteral("Path");
  }
  return {};
}

// Column and order are stored before any early return, so a choice made with no folder, or during
// a listing, applies to the next result. A column out of range leaves the order as it was.
void TListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columnCount()) return;
  sortColumn_ = column;
  order_ = order;
  if (!Current() || folder_ == nullptr) return;
  // A folder listing is built for one key and direction, so another order needs a new listing; the
  // old rows stay until it has some ready.
  if (kind_ == TKind::Here) {
    if (active_)
      Restart();
    else
      due_ = true;
    return;
  }
  if (largest_ != nullptr) return;  // sorted when the walk ends
  emit layoutAboutToBeChanged();
  SortFiles();
  // The files are the same and only their order differs, so a layout change is enough. RowsShown
  // then has MarkFocus find the focus at its new row.
  emit layoutChanged();
  emit RowsShown();
}

// ---- the list ----------------------------------------------------------------------------------

TLargestList::TLargestList(const TChart& chart, QWidget* parent)
    : QWidget(parent), chart_(chart), tabs_(new QTabWidget(this)) {
  setObjectName(QStringLiteral("largestList"));
  auto* layout = new QVBoxLayout(this);  // owned by the list
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(tabs_);
  const char* const names[] = {"listHere", "listLargestFiles"};
  const QString captions[] = {QStringLiteral("Here"), QStringLiteral("Largest files")};
  for (int tab = 0; tab < 2; ++tab) {
    const auto kind = tab == 0 ? TListModel::TKind::Here : TListModel::TKind::LargestFiles;
    auto* model = new TListModel(chart, kind, this);  // owned by the list
    auto* view = new QTableView(tabs_);               // owned by the tabs
    view->setObjectName(QString::fromLatin1(names[tab]));
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setAlternatingRowColors(true);
    // Without tracking, moves arrive only while a button is held, and the hover in eventFilter
    // needs them all.
    view->setMouseTracking(true);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setItemDelegateForColumn(model->ColumnOf(TListColumn::Share), new TShareDelegate(view));
    // Fixed rows and no row header: a view of millions of rows costs no more than of a few.
    QHeaderView* rows = view->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(view->fontMetrics().height() + 4);
    QHeaderView* header = view->horizontalHeader();
    header->setHighlightSections(false);
    // One width for each column in the order of columns_. The largest files have five columns, so
    // the loop below stops before their sixth value.
    const int widths[] = {tab == 0 ? 104 : 100, 62, 50, tab == 0 ? 52 : 116,
                          tab == 0 ? 118 : 60,  84};
    for (int c = 0; c < model->columnCount(); ++c) view->setColumnWidth(c, widths[c]);
    header->setStretchLastSection(tab == 1);
    // The indicator is set first because setSortingEnabled(true) sorts at once by the section it
    // finds there. That call reaches the model's sort with no folder yet, so it only records
    // largest first.
    header->setSortIndicator(model->ColumnOf(TListColumn::Size), Qt::DescendingOrder);
    view->setSortingEnabled(true);
    // Mouse events go to the viewport and keys to the view itself, so the filter has to watch
    // both.
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    connect(view, &QAbstractItemView::clicked, this, [this, model](const QModelIndex& index) {
      if (const TTreeElement* e = model->ElementAt(index.row())) emit Clicked(e);
    });
    connect(view, &QAbstractItemView::doubleClicked, this, [this, model](const QModelIndex& index) {
      if (const TTreeElement* e = model->ElementAt(index.row())) emit Entered(e);
    });
    connect(view, &QWidget::customContextMenuRequested, this, [this, model, view](QPoint pos) {
      // The position is in viewport coordinates, which both indexAt and the mapping expect. A
      // click below the last row sends nullptr as the element.
      emit MenuAt(model->ElementAt(view->indexAt(pos).row()), view->viewport()->mapToGlobal(pos));
    });
    connect(model, &TListModel::RowsShown, this, [this, tab] { MarkFocus(tab); });
    tabs_->addTab(view, captions[tab]);
    models_[static_cast<std::size_t>(tab)] = model;
    views_[static_cast<std::size_t>(tab)] = view;
  }
  // Connected after the loop, because adding the first tab already changes the current one, and
  // Activate needs both models in place.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    Activate();
    MarkFocus(tabs_->currentIndex());
  });
}

void TLargestList::ShowFolder(const TTreeElement* folder, const TTreeElement* focus) {
  // Has to be worked out before the fields below are overwritten, or the folder would be compared
  // with itself. For the same folder the rows stay and only the focus moves.
  const bool same = Listed() && folder == folder_;
  folder_ = folder;
  focus_ = focus;
  version_ = chart_.TreeVersion();
  given_ = true;
  for (TListModel* model : models_)
    if (!same || model->Folder() != folder) model->List(folder);
  Refresh();
  for (int tab = 0; tab < 2; ++tab) MarkFocus(tab);
}

void TLargestList::Refresh() {
  for (TListModel* model : models_) model->Refresh();
  // The change has a column while there is a baseline.
  TListModel& here = Model(0);
  // Hidden, not removed: the column keeps its place in the model, so section numbers do not shift
  // when a baseline comes or goes.
  View(0).setColumnHidden(here.ColumnOf(TListColumn::Change), !chart_.HasBaseline());
}

// Selects the focus and scrolls to it, or clears the selection when it has no row yet. It runs
// again on each RowsShown, so a focus further down is selected once its row arrives. Only clicks
// are connected to Clicked, so setting the current index here does not echo back to the chart.
void TLargestList::MarkFocus(int tab) {
  if (tab < 0 || tab > 1) return;
  TListModel& model = Model(tab);
  QTableView& view = View(tab);
  const int row = Listed() ? model.RowOf(focus_) : -1;
  if (row < 0) {
    view.clearSelection();
    return;
  }
  const QModelIndex at = model.index(row, 0);
  view.selectionModel()->setCurrentIndex(
      at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view.scrollTo(at);
}

// At most one model is active, the one whose tab is on show, and neither is while the list is
// hidden.
void TLargestList::Activate() {
  for (int tab = 0; tab < 2; ++tab)
    Model(tab).SetActive(isVisible() && tabs_->currentIndex() == tab);
}

void TLargestList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Activate();
}

void TLargestList::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  Activate();
}

int TLargestList::TabOf(QObject* watched) const {
  for (int tab = 0; tab < 2; ++tab) {
    const QTableView* view = views_[static_cast<std::size_t>(tab)];
    // Events can arrive during construction, before views_ is filled, hence the test for null.
    if (view != nullptr && (watched == view || watched == view->viewport())) return tab;
  }
  return -1;
}

bool TLargestList::eventFilter(QObject* watched, QEvent* event) {
  const int tab = TabOf(watched);
  if (tab < 0) return QWidget::eventFilter(watched, event);
  QTableView& view = View(tab);
  const TListModel& model = Model(tab);
  switch (event->type()) {
    case QEvent::MouseMove: {
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      const TTreeElement* e = model.ElementAt(view.indexAt(at).row());
      // Hovered is sent only when the element changes, not for every pixel moved. Empty space
      // below the rows gives nullptr, which ends the hover just as leaving does.
      if (e != hovered_) {
        hovered_ = e;
        emit Hovered(e);
      }
      break;
    }
    case QEvent::Leave:
      if (hovered_ != nullptr) {
        hovered_ = nullptr;
        emit Hovered(nullptr);
      }
      break;
    case QEvent::KeyPress: {
      if (watched != &view) break;
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (const TTreeElement* e = model.ElementAt(view.currentIndex().row())) emit Entered(e);
        // Returning true keeps the key from the table's own handling; Enter is taken even when no
        // row is current.
        return true;
      }
      if (key == Qt::Key_Backspace) {
        emit Up();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orrery
