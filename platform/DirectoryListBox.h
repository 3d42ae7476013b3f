// A folder-only tree over the whole file system, with one current folder (Directory).
//  - A user click (or Enter) selects and expands the folder, makes it Directory, then emits
//    Clicked.
//  - Writing Directory selects, expands and scrolls to that folder and emits nothing, so code
//    that follows the chart's focus cannot start a new focus by it.
// Paths are absolute, '/'-separated, without a trailing '/' (except "/" itself), and are the
// DecodeFileName text of the path's bytes, so every folder, whatever bytes its name holds, has
// a path of its own. Hidden folders are listed: the scan treats them as ordinary entries.
// A folder is listed (read from disk) only when it is expanded or a written path leads through
// it; a written path that names a folder missing from an earlier listing reads that folder again.
#pragma once

#include <QModelIndex>
#include <QString>
#include <QTreeView>

namespace orrery {

class TDirectoryListBox : public QTreeView {
  Q_OBJECT

 public:
  // Starts at the user's home folder.
  explicit TDirectoryListBox(QWidget* parent = nullptr);

  // The current folder as last clicked or written. A written path that does not exist is
  // still returned as written; nothing is selected then.
  QString Directory() const { return directory_; }
  void SetDirectory(const QString& path);
  // The folder listed at `pos` (viewport pixels, as a context-menu request gives them), or an
  // empty string where there is none.
  QString DirectoryAt(QPoint pos) const;

 signals:
  void Clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Choose(const QModelIndex& index);
  void ShowCurrent();

  class TFolderModel;
  TFolderModel* model_;  // owned by this view (Qt parent)
  QString directory_;
};

}  // namespace orrery
