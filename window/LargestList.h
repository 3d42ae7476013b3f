// The list beside the chart: the largest entries of the folder in view, in two tabs. "Here"
// lists the folder's children by a column (name, size, share, entries, last write and, with a
// baseline, the change), "Largest files" the largest files below it with their paths. Rows are
// served on demand from the chart's tree (TFolderListing, TLargestFiles: no item per child),
// and worked out a step of some milliseconds at a time between the window's events, only for
// the tab on show.
// The rule: every row reads the chart's tree, and only while the tree is the one it was listed
// from (TChart::TreeVersion): after a change the rows read as empty until the list is given a
// folder again, so it never reads a node that went. The chart must outlive the list.
#pragma once

#include <QAbstractTableModel>
#include <QPoint>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "chart/Chart.h"
#include "chart/Listing.h"

class QTabWidget;
class QTableView;
class QTimer;

namespace orrery {

enum class TListColumn : std::uint8_t { Name, Size, Share, Entries, LastWrite, Change, Path };

class TListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The number behind a cell (bytes, entries, a share from 0 to 1, a change in bytes).
  static constexpr int kRawRole = Qt::UserRole;
  enum class TKind : std::uint8_t { Here, LargestFiles };

  TListModel(const TChart& chart, TKind kind, QObject* parent = nullptr);
  ~TListModel() override;

  // Lists `folder` of the chart's tree as it is now (null: nothing). The work runs while the
  // model is active (its tab on show).
  void List(const TTreeElement* folder);
  void SetActive(bool active);
  // Lists the same folder again when what its rows show changed: the size in use, the
  // comparison, a folder that grows while its tree is scanned.
  void Refresh();
  const TTreeElement* Folder() const { return Current() ? folder_ : nullptr; }
  // Still at work (the first rows, the whole order, the walk).
  bool Working() const;
  // The element of a row; null when there is none or the tree changed since.
  const TTreeElement* ElementAt(int row) const;
  // The row of `e`, or -1.
  int RowOf(const TTreeElement* e) const;
  const std::vector<TListColumn>& Columns() const { return columns_; }
  int ColumnOf(TListColumn column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

 signals:
  // Rows were shown anew (the first ones, or all): the view may mark its current row.
  void RowsShown();

 private:
  bool Current() const { return chart_.TreeVersion() == version_; }
  void Restart();
  void Step();
  // The rows ready are told to the view (a reset; the first rows stay where they were).
  void Publish();
  void SortFiles();
  std::int64_t SizeOf(const TTreeElement& e) const;

  const TChart& chart_;
  TKind kind_;
  std::vector<TListColumn> columns_;
  const TTreeElement* folder_ = nullptr;
  std::uint64_t version_ = 0;
  bool active_ = false;
  bool due_ = false;  // the folder waits to be listed until the model is active
  TSizeKind sizes_ = TSizeKind::Apparent;
  // The sizes of the rows on show, and of a listing that is to take their place.
  std::unique_ptr<TSizeReader> reader_, pendingReader_;
  const TComparison* comparison_ = nullptr;  // compared by address only, never read stale
  std::int64_t folderSize_ = 0;
  // What a growing tree's folder held when listed.
  std::size_t listedChildren_ = 0;
  std::int64_t listedBytes_ = 0;
  std::int64_t listedAt_ = 0;  // ms, the model's clock
  int sortColumn_ = 1;
  Qt::SortOrder order_ = Qt::DescendingOrder;
  // The listing at work, and the one whose rows are on show (the same once its first rows
  // are there).
  std::shared_ptr<TFolderListing> listing_, shown_;
  std::unique_ptr<TLargestFiles> largest_;
  std::vector<const TTreeElement*> files_;
  int rows_ = 0;  // what the view was told
  QTimer* steps_;
};

class TLargestList : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;

  explicit TLargestList(const TChart& chart, QWidget* parent = nullptr);

  // Both tabs list `folder` (the one on show works on it now, the other once shown); `focus`
  // is the chart's focused element, whose row is marked when listed.
  void ShowFolder(const TTreeElement* folder, const TTreeElement* focus);
  // The folder listed and the focus it was given, for comparing only: stale after a change
  // of the tree (see Listed).
  const TTreeElement* Folder() const { return folder_; }
  const TTreeElement* SeenFocus() const { return focus_; }
  // The tree is still the one the folder was listed from.
  bool Listed() const { return given_ && chart_.TreeVersion() == version_; }
  // What the rows show follows the chart (sizes, comparison, growth).
  void Refresh();

  QTabWidget& Tabs() { return *tabs_; }
  TListModel& Model(int tab) { return *models_[static_cast<std::size_t>(tab)]; }
  QTableView& View(int tab) { return *views_[static_cast<std::size_t>(tab)]; }

 signals:
  // The row under the mouse (null: none any more).
  void Hovered(const TTreeElement* element);
  void Clicked(const TTreeElement* element);
  // Enter or a double click.
  void Entered(const TTreeElement* element);
  void Up();
  void MenuAt(const TTreeElement* element, QPoint globalPos);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Activate();
  void MarkFocus(int tab);
  int TabOf(QObject* watched) const;

  const TChart& chart_;
  QTabWidget* tabs_;
  std::array<TListModel*, 2> models_{};  // owned by the list (Qt parent)
  std::array<QTableView*, 2> views_{};
  const TTreeElement* folder_ = nullptr;
  const TTreeElement* focus_ = nullptr;
  std::uint64_t version_ = 0;
  bool given_ = false;  // a folder was given
  const TTreeElement* hovered_ = nullptr;
};

}  // namespace orrery
