// The desktop's colour scheme as the portal announces it, from a stand-in portal on a private
// session bus (the test runs under dbus-run-session): the first reading and later changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>

#include "window/DesktopPalette.h"

namespace orrery {
namespace {

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

// Answers Read with the value wrapped twice, as the portal's first version does. It has a bus
// connection of its own, as a separate portal process would.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit FakePortal(QDBusConnection bus) : bus_(bus) {}
  uint Scheme = 1;
  void Announce(const QString& key, uint value) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
    signal << kAppearance << key << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
  }

 public slots:
  QDBusVariant Read(const QString& group, const QString& key) {
    if (group != kAppearance || key != kColorScheme) return QDBusVariant(QString());
    return QDBusVariant(QVariant::fromValue(QDBusVariant(Scheme)));
  }

 private:
  QDBusConnection bus_;
};

bool Dark() {
  return IsDarkPalette(QApplication::palette());
}

TEST(Portal, FirstReadingAndLaterChangesSetThePalette) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
      << "needs a session bus (dbus-run-session)";
  QDBusConnection bus =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
  FakePortal portal(bus);
  ASSERT_TRUE(bus.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  ASSERT_FALSE(Dark());  // the platform theme's own palette is light

  TDesktopPalette desktop(*qApp);
  desktop.ListenToPortal();
  EXPECT_TRUE(QTest::qWaitFor(Dark, 5000)) << "the first reading said dark";

  portal.Announce(kColorScheme, 2);
  EXPECT_TRUE(QTest::qWaitFor([] { return !Dark(); }, 5000)) << "changed to light";
  portal.Announce(QStringLiteral("accent-color"), 1);  // another setting: nothing changes
  portal.Announce(kColorScheme, 1);
  EXPECT_TRUE(QTest::qWaitFor(Dark, 5000)) << "changed to dark again";
  portal.Announce(kColorScheme, 0);
  EXPECT_TRUE(QTest::qWaitFor([] { return !Dark(); }, 5000)) << "no preference";
}

}  // namespace
}  // namespace orrery

#include "portal_test.moc"
