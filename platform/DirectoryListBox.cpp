#include "platform/DirectoryListBox.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace orrery {

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QTreeView(parent), model_(new QFileSystemModel(this)) {
  model_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
  model_->setReadOnly(true);
  model_->setRootPath(QDir::rootPath());
  setModel(model_);
  // Name column only; the horizontal bar scrolls deep, long names into view.
  for (int column = 1; column < model_->columnCount(); ++column) hideColumn(column);
  setHeaderHidden(true);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);

  connect(this, &QTreeView::clicked, this, &TDirectoryListBox::Choose);
  const auto follow = [this] {
    if (following_) ShowCurrent();
  };
  connect(model_, &QFileSystemModel::directoryLoaded, this, follow);
  connect(model_, &QAbstractItemModel::layoutChanged, this, follow);
  connect(model_, &QAbstractItemModel::rowsInserted, this, follow);
  SetDirectory(QDir::homePath());
}

void TDirectoryListBox::SetDirectory(const QString& path) {
  directory_ = path;
  following_ = true;
  ShowCurrent();
}

QString TDirectoryListBox::DirectoryAt(QPoint pos) const {
  const QModelIndex index = indexAt(pos);
  return index.isValid() ? model_->filePath(index) : QString();
}

void TDirectoryListBox::ShowCurrent() {
  const QModelIndex index = model_->index(directory_);
  if (!index.isValid()) return;
  if (currentIndex() != index) setCurrentIndex(index);
  expand(index);
  scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TDirectoryListBox::Choose(const QModelIndex& index) {
  if (!index.isValid()) return;
  directory_ = model_->filePath(index);
  setCurrentIndex(index);
  expand(index);
  emit Clicked();
}

void TDirectoryListBox::mousePressEvent(QMouseEvent* event) {
  following_ = false;
  QTreeView::mousePressEvent(event);
}

void TDirectoryListBox::wheelEvent(QWheelEvent* event) {
  following_ = false;
  QTreeView::wheelEvent(event);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  following_ = false;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Choose(currentIndex());
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace orrery
