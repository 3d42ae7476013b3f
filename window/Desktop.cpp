#include "window/Desktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace orrery {

TDesktop SystemDesktop() {
  TDesktop d;
  d.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  d.Confirm = [](QWidget* parent, const QString& title, const QString& text) {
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
  d.ChooseSource = [](QWidget* parent) -> std::optional<QString> {
    // One dialog for both: a file is chosen as usual, a folder by opening it and choosing it.
    QFileDialog dialog(parent, QStringLiteral("Add to Chart"));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({QStringLiteral("Folders, exports and duc dumps (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
  };
  return d;
}

}  // namespace orrery
