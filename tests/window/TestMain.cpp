// The window tests' program: Qt's offscreen platform, and a private home for everything the
// window keeps or writes (settings, the trash), so no test touches the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include "support/Isolation.h"

int main(int argc, char** argv) {
  orrery::testing::IsolateFromTheMachine();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setOrganizationName(QStringLiteral("Orrery"));
  QApplication::setApplicationName(QStringLiteral("orrery-tests"));
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
