// The panel and controls take the application's palette, light or dark; the chart stays black.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLineEdit>

#include "window/DesktopPalette.h"
#include "window/UfrmMain.h"

namespace orrery {
namespace {

QPalette LightPalette() {
  QPalette p(Qt::black, QColor(239, 239, 239));
  p.setColor(QPalette::Base, Qt::white);
  return p;
}

TEST(DesktopPalette, ThemeKeptUnlessLightWhileDesktopPrefersDark) {
  const QPalette light = LightPalette();
  const QPalette dark = DarkPalette();
  QPalette otherDark = dark;
  otherDark.setColor(QPalette::Window, QColor(10, 20, 30));
  EXPECT_FALSE(IsDarkPalette(light));
  EXPECT_TRUE(IsDarkPalette(dark));
  struct Case {
    const char* what;
    QPalette theme;
    TColorScheme scheme;
    QPalette expected;
  } const cases[] = {
      {"light theme, no preference", light, TColorScheme::NoPreference, light},
      {"light theme, prefers light", light, TColorScheme::PreferLight, light},
      {"light theme, prefers dark", light, TColorScheme::PreferDark, dark},
      {"a dark theme is never replaced", otherDark, TColorScheme::PreferDark, otherDark},
      {"nor made light", otherDark, TColorScheme::PreferLight, otherDark},
  };
  for (const Case& c : cases) EXPECT_TRUE(PaletteFor(c.theme, c.scheme) == c.expected) << c.what;
}

class Palette : public ::testing::Test {
 protected:
  ~Palette() override { QApplication::setPalette(QPalette()); }  // back to the theme's

  // Colours where the window shows nothing but its panel, inside the path edit, and on the chart.
  struct Seen {
    QRgb panel, edit, chart;
  };
  static Seen Look(TfrmMain& frm) {
    frm.findChild<QLineEdit*>(QStringLiteral("edPath"))->clear();
    QApplication::processEvents();  // a palette change reaches child widgets as posted events
    const QImage shot = frm.grab().toImage();
    const QFrame* panel = frm.findChild<QFrame*>(QStringLiteral("TntPanel1"));
    const QPoint panelSpot = panel->geometry().topLeft() + QPoint(150, 518);
    const QPoint editSpot = panel->geometry().topLeft() + QPoint(88 + 150, 4 + 10);
    return {shot.pixel(panelSpot), shot.pixel(editSpot), shot.pixel(100, 100)};
  }
};

TEST_F(Palette, PanelAndControlsUseTheApplicationPalette) {
  const QPalette dark = DarkPalette();
  QApplication::setPalette(dark);
  TfrmMain frm;
  frm.show();
  const Seen seen = Look(frm);
  EXPECT_EQ(QColor(seen.panel), dark.color(QPalette::Window));
  EXPECT_EQ(QColor(seen.edit), dark.color(QPalette::Base));
  EXPECT_EQ(QColor(seen.chart), QColor(Qt::black));
}

TEST_F(Palette, DesktopPreferenceSwitchesARunningWindow) {
  // The platform theme's own palette, as a desktop without a dark preference gives it.
  ASSERT_FALSE(IsDarkPalette(QApplication::palette()));
  TDesktopPalette desktop(*qApp);
  TfrmMain frm;
  frm.show();
  const Seen before = Look(frm);
  EXPECT_EQ(QColor(before.panel), QApplication::palette().color(QPalette::Window));

  desktop.Apply(TColorScheme::PreferDark);
  const Seen dark = Look(frm);
  EXPECT_EQ(QColor(dark.panel), DarkPalette().color(QPalette::Window));
  EXPECT_EQ(QColor(dark.edit), DarkPalette().color(QPalette::Base));
  EXPECT_EQ(QColor(dark.chart), QColor(Qt::black));

  desktop.Apply(TColorScheme::PreferLight);
  EXPECT_EQ(QColor(Look(frm).panel), QColor(before.panel));
}

}  // namespace
}  // namespace orrery
