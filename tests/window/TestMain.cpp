// The window tests' program: Qt's offscreen platform, and a temporary home for everything the
// window keeps or writes (settings, the trash), so no test touches the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + QStringLiteral("/orrery-test-home-XXXXXX"));
  if (!home.isValid()) {
    std::fprintf(stderr, "cannot make a temporary home\n");
    return 1;
  }
  const QByteArray h = QFile::encodeName(home.path());
  qputenv("HOME", h);
  qputenv("XDG_CONFIG_HOME", h + "/.config");
  qputenv("XDG_DATA_HOME", h + "/.local/share");
  qputenv("XDG_CACHE_HOME", h + "/.cache");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setOrganizationName(QStringLiteral("Orrery"));
  QApplication::setApplicationName(QStringLiteral("orrery-tests"));
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/.config");
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path() + "/.config");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
