/*
 * Keeps the application's palette in step with the colour scheme published by the desktop portal.
 * A first reading and later change signals both pass through SchemeOf into Apply, which compares
 * the wanted palette with the theme's palette remembered at construction. ListenToPortal starts
 * both routes, and heard_ settles which one wins when they overlap.
 */
#include "window/DesktopPalette.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace orrery {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
TColorScheme SchemeOf(QVariant value) {
  // Unwraps until a plain value is left, so the depth of wrapping does not matter.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  bool ok = false;
  const uint v = value.toUInt(&ok);
  // Anything that is not a number from 0 to 2 counts as no preference, which also keeps the cast
  // below within the named values.
  if (!ok || v > 2) return TColorScheme::NoPreference;
  return static_cast<TColorScheme>(v);
}

}  // namespace

bool IsDarkPalette(const QPalette& palette) {
  // Equal lightness counts as light. In DarkPalette the window's 53 lies below the text's 232, so
  // it is judged dark.
  return palette.color(QPalette::Window).lightness() <
         palette.color(QPalette::WindowText).lightness();
}

QPalette DarkPalette() {
  const QColor window(53, 53, 53);
  const QColor base(42, 42, 42);
  const QColor text(232, 232, 232);
  const QColor disabledText(127, 127, 127);
  const QColor highlight(42, 130, 218);
  // The order is window text, button, light, dark, mid, text, bright text, base, window; the
  // colours are set for all groups.
  QPalette p(text, window, QColor(80, 80, 80), QColor(20, 20, 20), QColor(40, 40, 40), text,
             QColor(255, 255, 255), base, window);
  p.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabledText);
  p.setColor(QPalette::Link, highlight);
  p.setColor(QPalette::LinkVisited, highlight.lighter(130));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabledText);
  // Must follow the plain Highlight call above, which sets every group and would overwrite this
  // one.
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
  return p;
}

QPalette PaletteFor(const QPalette& theme, TColorScheme scheme) {
  // Only a light theme is replaced; a preference for light leaves a dark theme alone.
  if (scheme == TColorScheme::PreferDark && !IsDarkPalette(theme)) return DarkPalette();
  return theme;
}

TDesktopPalette::TDesktopPalette(const QApplication& app) : theme_(app.palette()) {}

// Defined here, where QDBusPendingCallWatcher is a complete type; the header only declares it, and
// the unique_ptr has to delete it.
TDesktopPalette::~TDesktopPalette() = default;

void TDesktopPalette::ListenToPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribed before the value is read, so a change between the two is not missed.
  bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
              SLOT(SettingChanged(QDBusMessage)));
  // Asked without waiting: a portal that is slow to start must not hold up the first paint.
  QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings,
                                                     QStringLiteral("Read"));
  read << kAppearance << kColorScheme;
  read_ = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(read));
  connect(read_.get(), &QDBusPendingCallWatcher::finished, this, &TDesktopPalette::ReadFinished);
}

void TDesktopPalette::ReadFinished() {
  const QDBusMessage reply = read_->reply();
  // A change announced meanwhile is newer than this answer.
  if (heard_ || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  Apply(SchemeOf(reply.arguments().first()));
}

void TDesktopPalette::Apply(TColorScheme scheme) {
  const QPalette wanted = PaletteFor(theme_, scheme);
  // Measured against the remembered theme, not the palette in use, so a return from dark to light
  // is noticed. It stays false for a theme that is already dark, since PaletteFor hands that back
  // unchanged.
  const bool dark = wanted != theme_;
  if (dark) {
    QApplication::setPalette(wanted);
  } else if (overridden_) {
    QApplication::setPalette(QPalette());  // back to whatever the platform theme gives
  }
  overridden_ = dark;
}

void TDesktopPalette::SettingChanged(const QDBusMessage& message) {
  // Arguments: the settings group, the key and the new value.
  const QList<QVariant> args = message.arguments();
  // The signal reports changes to other settings too, so group and key must both match.
  if (args.size() < 3 || args[0].toString() != kAppearance || args[1].toString() != kColorScheme)
    return;
  // Set before applying, so that a reply to the first reading that arrives later is dropped by
  // ReadFinished.
  heard_ = true;
  Apply(SchemeOf(args[2]));
}

}  // namespace orrery
