#include "platform/DirectoryListBox.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>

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
  // Folders load in the background; keep the current one in view as its ancestors arrive.
  // Only loads on the way to it matter; folders the user opens elsewhere must not pull the view.
  connect(model_, &QFileSystemModel::directoryLoaded, this, [this](const QString& loaded) {
    if (directory_.startsWith(loaded)) ShowCurrent();
  });
  SetDirectory(QDir::homePath());
}

void TDirectoryListBox::SetDirectory(const QString& path) {
  directory_ = path;
  ShowCurrent();
}

void TDirectoryListBox::ShowCurrent() {
  const QModelIndex index = model_->index(directory_);
  if (!index.isValid()) return;
  if (currentIndex() != index) setCurrentIndex(index);
  expand(index);
  scrollTo(index);
}

void TDirectoryListBox::Choose(const QModelIndex& index) {
  if (!index.isValid()) return;
  directory_ = model_->filePath(index);
  setCurrentIndex(index);
  expand(index);
  emit Clicked();
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Choose(currentIndex());
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace orrery
