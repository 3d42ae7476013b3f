// The folder dialog behind "...", run for real on Qt's offscreen platform: it must be read-only
// and leave no file behind, and choosing a folder must still fill the path box.
//
// This program gives itself a fresh, empty home (HOME and the XDG folders) before Qt starts, so
// whatever the dialog would write there shows up, and the user's own settings are never touched.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "support/TempFolder.h"
#include "window/UfrmMain.h"

// Failure messages show paths as text rather than as UTF-16 code units.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace orrery {
namespace {

using testing::TempFolder;

std::string& TestHome() {
  static std::string home;
  return home;
}

// Every file below `folder`, with its path.
QStringList FilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

// Runs `act` on the folder dialog once it is on screen ("..." waits in the dialog meanwhile),
// then accepts the dialog, also when `act` stopped at a failed assertion.
void WhenTheDialogShows(const std::function<void(QFileDialog&)>& act) {
  auto* poll = new QTimer(qApp);  // owned by the application; deletes itself when done
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act(*dialog);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  poll->start();
}

// Agrees to any question a message box asks while it runs: a dialog that would delete on
// request gets the chance to.
class AnswerYes {
 public:
  AnswerYes() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

TEST(FolderDialog, IsReadOnlyWritesNoFileAndChoosingAFolderStillWorks) {
  TempFolder folder;
  folder.Folder("pick");
  folder.Folder("victim");
  const QString base = QString::fromStdString(folder.path());
  TfrmMain frm;
  frm.show();
  const QStringList homeBefore = FilesBelow(QString::fromStdString(TestHome()));

  bool ran = false;
  WhenTheDialogShows([&](QFileDialog& dialog) {
    ran = true;
    EXPECT_TRUE(dialog.testOption(QFileDialog::ReadOnly));
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog.testOption(QFileDialog::ShowDirsOnly));
    const auto* newFolder = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton"));
    ASSERT_NE(newFolder, nullptr);
    EXPECT_FALSE(newFolder->isEnabled());

    // The Delete key on a listed folder, with every question answered yes.
    dialog.setDirectory(base);
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(list, nullptr);
    const QString victim = base + "/victim";
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->index(victim).isValid(); }, 5000));
    EXPECT_TRUE(model->isReadOnly());
    EXPECT_FALSE(model->flags(model->index(victim)) & Qt::ItemIsEditable);  // no rename
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    list->setFocus();
    list->setCurrentIndex(model->index(victim));
    {
      AnswerYes yes;
      QTest::keyClick(list, Qt::Key_Delete);
      // Gone at once where deleting is allowed; a while to be sure where it is not.
      (void)QTest::qWaitFor([&] { return !std::filesystem::exists(folder / "victim"); }, 300);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "victim"));

    list->setCurrentIndex(model->index(base + "/pick"));  // as a click on it selects it
  });
  QTest::mouseClick(frm.findChild<QPushButton*>(QStringLiteral("TntButton1")), Qt::LeftButton);
  ASSERT_TRUE(ran);

  EXPECT_EQ(frm.findChild<QLineEdit*>(QStringLiteral("edPath"))->text(), base + "/pick");
  EXPECT_EQ(FilesBelow(QString::fromStdString(TestHome())), homeBefore);
  EXPECT_EQ(FilesBelow(base), QStringList{});
}

}  // namespace
}  // namespace orrery

int main(int argc, char** argv) {
  // A home of its own, made before Qt reads any of these.
  std::string home = (std::filesystem::temp_directory_path() / "orrery-home-XXXXXX").string();
  if (::mkdtemp(home.data()) == nullptr) return 1;
  orrery::TestHome() = home;
  ::setenv("HOME", home.c_str(), 1);
  for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    ::setenv(xdg, (home + "/" + xdg).c_str(), 1);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int status = 1;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
