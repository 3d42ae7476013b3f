/*
 * Fills a TDesktop with functions backed by Qt's desktop services and dialogs. Each dialog is
 * modal and returns once the user has answered, and the choosers turn an empty answer into nullopt
 * so that callers test for cancelling in one way. Choosing a source needs a dialog class of its
 * own, because it may return a folder as well as a file.
 */
#include "window/Desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace orrery {

namespace {

// Qt's own dialog, which takes a file as usual and also the folder it shows when nothing in
// it is chosen: a source is either.
class TSourceDialog : public QFileDialog {
 public:
  explicit TSourceDialog(QWidget* parent) : QFileDialog(parent, QStringLiteral("Add to Chart")) {
    setFileMode(QFileDialog::AnyFile);
    // The accept() below relies on Qt's own dialog handling the choice, which a native one would
    // do itself.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
  }

 protected:
  void accept() override {
    const QStringList files = selectedFiles();
    // When the only selection is the folder already on show, QDialog::accept closes the dialog
    // with it. QFileDialog's version would treat a folder as a place to go into and stay open.
    if (files.size() == 1 && QFileInfo(files.front()).isDir() &&
        QDir(files.front()) == directory()) {
      QDialog::accept();  // the folder on show
      return;
    }
    QFileDialog::accept();  // a file, or into a folder
  }
};

}  // namespace

TDesktop SystemDesktop() {
  TDesktop d;
  d.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  d.Confirm = [](QWidget* parent, const QString& title, const QString& text) {
    // Cancel is the default button, and closing the box or pressing Escape does not give Yes
    // either, so only a deliberate Yes returns true.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Yes;
  };
  d.Inform = [](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
  };
  d.ChooseImageFile = [](QWidget* parent, const QString& suggested) -> std::optional<QString> {
    const QString file =
        QFileDialog::getSaveFileName(parent, QStringLiteral("Save Chart as Image"), suggested,
                                     QStringLiteral("PNG images (*.png)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
  };
  d.ChooseScanFile = [](QWidget* parent, const QString& suggested) -> std::optional<QString> {
    const QString file =
        QFileDialog::getSaveFileName(parent, QStringLiteral("Save Scan"), suggested,
                                     QStringLiteral("Exports (*.json);;All files (*)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
  };
  d.ChooseBaseline = [](QWidget* parent) -> std::optional<QString> {
    const QString file = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Compare with"), QString(),
        QStringLiteral("Exports and dumps (*.json *.json.zst *.zst *.xml);;All files (*)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
  };
  d.ChooseSource = [](QWidget* parent) -> std::optional<QString> {
    TSourceDialog dialog(parent);
    // The selection is read while the dialog still exists; it lives on the stack and goes when the
    // function returns.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
  };
  return d;
}

}  // namespace orrery
