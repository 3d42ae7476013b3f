// Times "Open" through the real window on Qt's offscreen platform: from the click to the last
// frame of the chart's transition, and the longest gap between two ticks of a 10 ms timer
// meanwhile (how long the window could not answer an event). Also the peak memory per entry.
// Then opens a detail view as a user would, with a click on the chart on the root's largest
// folder, and waits for the last frames of both layers (the longest gap between events from
// the click on, the click's own handling included): the window's memory per entry with a
// detail view open is the peak resident size then, less the resident size of the idle window
// before "Open", over the entries.
// The list beside the chart is shown throughout (as on a screen with room for it): from the
// click on, the seconds until the list's "Here" tab shows its first rows of the folder and its
// whole order, and the longest gap between events once the click's own handling (the chart's
// focus) has returned; ORRERY_BENCH_NO_LIST=1 leaves the list hidden, to compare with.
// The chart grows while the scan runs: "open to first chart" is the click to the first frame
// that shows some of the tree. With --today the chart waits for the end of the scan, as it did
// before it grew: compare the scan's seconds of both in the same run.
// Usage: orrery-open-figures [--today] PATH   (run a floor walker in the same run and quote
// ratios)
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>

#include "chart/Animation.h"
#include "platform/PaintBox32.h"
#include "window/LargestList.h"
#include "window/UfrmMain.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Resident bytes now (not the peak), from /proc; 0 when it cannot be read.
double ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &pages, &resident);
  std::fclose(f);
  return read == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE))
                   : 0;
}

// Bytes: the highest resident size so far.
double PeakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// The root's child folder with the most bytes, as the chart shows it: its widest segment.
const orrery::TTreeElement* LargestFolder(const orrery::TTreeElement& root) {
  const orrery::TTreeElement* largest = nullptr;
  for (const orrery::TTreeElement& c : root.Children())
    if (c.IsFolder() && c.ChildCount() > 0 && (largest == nullptr || c.Size > largest->Size))
      largest = &c;
  return largest;
}

// A mouse event at paint-box pixel `p`, delivered to the box as Qt delivers the user's.
void SendMouse(QWidget& box, QEvent::Type type, QPoint p, Qt::MouseButton button) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? button : Qt::NoButton;
  QMouseEvent event(type, QPointF(p), QPointF(box.mapToGlobal(p)), button, held, Qt::NoModifier);
  QApplication::sendEvent(&box, &event);
}

}  // namespace

int main(int argc, char** argv) {
  const bool today = argc == 3 && std::string_view(argv[1]) == "--today";
  if (argc != 2 && !today) {
    std::fprintf(stderr, "usage: orrery-open-figures [--today] PATH\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  orrery::TfrmMain frm;
  frm.SetGrowWhileScanning(!today);
  frm.show();
  if (!qEnvironmentVariableIsSet("ORRERY_BENCH_NO_LIST")) frm.ShowList(true);
  QApplication::processEvents();
  frm.findChild<QLineEdit*>(QStringLiteral("edPath"))->setText(QString::fromLocal8Bit(path));
  const double idle = ResidentBytes();

  QElapsedTimer clock;
  qint64 lastTick = 0, maxGap = 0, scanEnd = -1, maxGapScanning = 0, firstChart = -1;
  qint64 maxGapDetail = 0;                 // from the click on
  qint64 listFirst = -1, listWhole = -1;   // from the click on
  qint64 focused = -1, maxGapFocused = 0;  // from the end of the click's handling on
  orrery::TListModel& here = frm.LargestList().Model(0);
  bool opening = true;  // the event gaps are those of "Open"
  // The event loop runs until this says the step is done: the scan's tree drawn to the end of
  // its transition (a big tree's relayout comes in an event after the scan's end; until then
  // nothing is drawable, and the frames counted are the old tree's).
  std::function<bool()> done = [&] {
    return !frm.Scanning() && frm.ViewState().Drawable[0] &&
           frm.ViewState().FrameCount()[0] >= orrery::kTransitionFrames;
  };
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (opening) {
      const qint64 gap = now - lastTick;
      maxGap = std::max(maxGap, gap);
      if (frm.Scanning()) maxGapScanning = std::max(maxGapScanning, gap);
      if (scanEnd < 0 && !frm.Scanning()) scanEnd = now;
      // A frame of the tree drawn: a chart on show (while growing, or the first after the scan).
      if (firstChart < 0 && frm.ViewState().Drawable[0] && frm.ViewState().FrameCount()[0] > 0)
        firstChart = now;
    } else {
      maxGapDetail = std::max(maxGapDetail, now - lastTick);
      if (focused >= 0 && lastTick >= focused)
        maxGapFocused = std::max(maxGapFocused, now - lastTick);
    }
    if (!opening && listFirst >= 0 && listWhole < 0 && !here.Working()) listWhole = now;
    lastTick = now;
    if (done()) app.quit();
  });
  clock.start();
  probe.start();
  frm.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
  QApplication::exec();
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const double peakOpen = PeakResidentBytes();
  const double entries = static_cast<double>(frm.Root().Count());
  std::printf("entries                  %.0f\n", entries);
  std::printf("chart                    %s\n", today ? "after the scan" : "grows while scanning");
  std::printf("open to first chart s    %.3f\n", static_cast<double>(firstChart) / 1e9);
  std::printf("open to last frame s     %.3f\n", seconds);
  std::printf("scan s                   %.3f\n", static_cast<double>(scanEnd) / 1e9);
  std::printf("max event gap ms         %.1f (while scanning %.1f)\n",
              static_cast<double>(maxGap) / 1e6, static_cast<double>(maxGapScanning) / 1e6);
  std::printf("peak bytes/entry         %.1f\n", entries > 0 ? peakOpen / entries : 0.0);
  std::fflush(stdout);

  // The detail view: the mouse moves onto the middle of the largest folder's segment as last
  // drawn and clicks there.
  const orrery::TTreeElement* folder = LargestFolder(frm.Root());
  if (folder == nullptr) {
    std::fprintf(stderr, "no folder below the root to open a detail view on\n");
    return 1;
  }
  // Qt closes the window when the loop quits: shown again, as the user sees it (the list works
  // for what is on show).
  frm.show();
  auto* pb = frm.findChild<orrery::TPaintBox32*>(QStringLiteral("pb"));
  const orrery::Sector& s = folder->Geometry(orrery::kMainLayer).Current;
  const orrery::TPoint c = frm.ViewState().Centre[orrery::kMainLayer];
  const double angle = (s.StartAngle + s.EndAngle) / 2;
  const double radius = (s.InnerRadius + s.OuterRadius) / 2;
  const QPoint at(static_cast<int>(std::floor(c.X + std::cos(angle) * radius)),
                  static_cast<int>(std::floor(c.Y - std::sin(angle) * radius)));
  opening = false;
  const qint64 clickTime = clock.nsecsElapsed();
  lastTick = clickTime;
  // The first rows of the folder clicked, seen as the list shows them.
  QObject::connect(&here, &orrery::TListModel::RowsShown, [&] {
    if (listFirst < 0 && here.Folder() == folder && here.rowCount() > 0)
      listFirst = clock.nsecsElapsed();
  });
  SendMouse(*pb, QEvent::MouseMove, at, Qt::NoButton);
  SendMouse(*pb, QEvent::MouseButtonPress, at, Qt::LeftButton);
  SendMouse(*pb, QEvent::MouseButtonRelease, at, Qt::LeftButton);
  focused = clock.nsecsElapsed();  // the chart's focus laid out, the list given the folder
  if (frm.ViewState().DetailRoot != folder) {
    std::fprintf(stderr, "the click at (%d, %d) did not open %s\n", at.x(), at.y(),
                 folder->Path().c_str());
    return 1;
  }
  done = [&] {
    const auto& frames = frm.ViewState().FrameCount();
    return frames[0] >= orrery::kTransitionFrames && frames[1] >= orrery::kTransitionFrames &&
           (listWhole >= 0 || qEnvironmentVariableIsSet("ORRERY_BENCH_NO_LIST"));
  };
  QApplication::exec();
  const double detailSeconds = static_cast<double>(clock.nsecsElapsed() - clickTime) / 1e9;
  const double peak = PeakResidentBytes();
  std::printf("detail opened on         %s (%lld entries)\n", folder->Path().c_str(),
              static_cast<long long>(folder->Count()));
  std::printf("click to last frame s    %.3f\n", detailSeconds);
  std::printf("max event gap ms         %.1f (from the click)\n",
              static_cast<double>(maxGapDetail) / 1e6);
  std::printf("click handled ms         %.1f (the chart's focus)\n",
              static_cast<double>(focused - clickTime) / 1e6);
  std::printf(
      "list's first rows ms     %.1f after the click, %.1f after its handling (%d of %zu)\n",
      static_cast<double>(listFirst - clickTime) / 1e6,
      static_cast<double>(listFirst - focused) / 1e6,
      static_cast<int>(orrery::TFolderListing::kFirstRows), folder->ChildCount());
  std::printf("list's whole order ms    %.1f after the click\n",
              static_cast<double>(listWhole - clickTime) / 1e6);
  std::printf("max event gap ms         %.1f (after the click's handling)\n",
              static_cast<double>(maxGapFocused) / 1e6);
  std::printf("idle RSS before Open MiB %.1f\n", idle / kMiB);
  std::printf("peak RSS MiB             %.1f (after Open %.1f)\n", peak / kMiB, peakOpen / kMiB);
  std::printf("window bytes/entry (detail open) %.1f\n",
              entries > 0 ? (peak - idle) / entries : 0.0);
  return 0;
}
