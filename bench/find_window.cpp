// Typing a filter into the real window's find box (offscreen) over a 1,000,000-entry synthetic
// tree: the longest gap between two ticks of a 10 ms timer while typing (how long the window
// could not answer an event), and for each filter the time from its last key to its matches on
// the status bar. The last filter is a set of 32,000 bytes (the box keeps 32,767) pasted at
// once, then keys typed after it: each key a new filter while the pass of the one before runs.
// Usage: orrery-find-figures [ENTRIES]   (default 1000000)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SyntheticTree.h"
#include "io/NcduExport.h"
#include "window/UfrmMain.h"

int main(int argc, char** argv) {
  const std::size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string file = QDir::tempPath().toStdString() + "/orrery-find-figures.json";
  {
    const auto tree = orrery::bench::MakeSyntheticTree(entries);
    const std::string error = orrery::ExportNcduFile(*tree, file);
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
      return 1;
    }
  }
  orrery::TfrmMain frm(nullptr, {.ResetSettings = true});
  frm.show();
  frm.OpenFolder(QString::fromStdString(file));
  QElapsedTimer clock;
  clock.start();
  // Runs the event loop until `done` or `seconds` have passed.
  const auto runUntil = [&](const std::function<bool()>& done, double seconds) {
    const qint64 end = clock.nsecsElapsed() + static_cast<qint64>(seconds * 1e9);
    while (!done() && clock.nsecsElapsed() < end)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  };
  runUntil([&] { return !frm.Scanning(); }, 600);
  runUntil([] { return false; }, 2.0);  // the rings grow into place
  std::printf("entries                  %lld\n", static_cast<long long>(frm.Root().Count()));

  qint64 lastTick = clock.nsecsElapsed(), maxGap = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    maxGap = std::max(maxGap, now - lastTick);
    lastTick = now;
  });
  auto* box = frm.findChild<QLineEdit*>(QStringLiteral("edFind"));
  auto* status = frm.findChild<QLabel*>(QStringLiteral("sbFind"));
  lastTick = clock.nsecsElapsed();
  probe.start();
  std::string longSet = "*[";
  while (longSet.size() < 32'000)
    longSet += "0123456789abcdefghijklmnopqrstuvwxyz"[longSet.size() % 36];
  const struct {
    const char* label;
    std::string pasted;
    const char* typed;
  } filters[] = {{"*.jpg", "", "*.jpg"},
                 {"/\\.(mov|exe)$/", "", "/\\.(mov|exe)$/"},
                 {"size>2k age>3650d", "", "size>2k age>3650d"},
                 {"*[32,000 bytes]*.c", longSet, "]*.c"}};
  for (const auto& [filter, pasted, typed] : filters) {
    box->clear();
    runUntil([] { return false; }, 0.3);
    const qint64 gapBefore = maxGap;
    maxGap = 0;
    if (!pasted.empty()) box->setText(QString::fromLatin1(pasted));
    // About eight keys a second, as a quick typist types.
    for (const char* c = typed; *c != '\0'; ++c) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QLatin1Char(*c)));
      QApplication::sendEvent(box, &press);
      if (c[1] != '\0') runUntil([] { return false; }, 0.12);
    }
    const qint64 lastKey = clock.nsecsElapsed();
    runUntil([&] { return !frm.Chart().Finding() && status->text().contains(QStringLiteral("·")); },
             10);
    const double shown = static_cast<double>(clock.nsecsElapsed() - lastKey) / 1e6;
    runUntil([] { return false; }, 1.2);  // the chart redraws
    std::printf("%-24s max event gap %.1f ms, matches shown %.1f ms after the last key: %s\n",
                filter, static_cast<double>(maxGap) / 1e6, shown,
                status->text().toStdString().c_str());
    maxGap = std::max(maxGap, gapBefore);
  }
  std::remove(file.c_str());
  return 0;
}
