// Time on the rings in the window: F5 keeps the tree on show as the baseline, the Change item
// of "Color" and its legend, the status bar's words on the change, a baseline chosen from the
// files (and one that cannot be read), Save Scan, and a saved "Change" at the next start. A
// baseline is read in the background: a FIFO, a big export and a small file that unpacks to
// many entries leave the window's events waiting no longer than a few milliseconds, the status
// bar says how far the read is, and Stop, "Open" and the window's end cut it off cleanly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QSettings>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "WindowFixture.h"
#include "chart/Colors.h"
#include "compare/Compare.h"
#include "io/NcduImport.h"
#include "support/Fifos.h"
#include "support/TempFolder.h"
#include "support/Zstd.h"
#include "tree/DateTime.h"
#include "window/StatusBar.h"

namespace orrery {
namespace {

using namespace std::chrono_literals;

// An export of `files` entries in folders of a thousand: "x" of 1 byte, all alike, so that
// zstd packs it to a few kilobytes. The root names a folder that is nowhere.
std::string ManyEntries(int files) {
  std::string json = R"([1,2,{"progname":"ncdu","timestamp":1700000000},[{"name":"/nowhere"})";
  for (int done = 0; done < files; done += 1000) {
    json += R"(,[{"name":"d"})";
    for (int i = done; i < std::min(files, done + 1000); ++i) json += R"(,{"name":"x","asize":1})";
    json += ']';
  }
  return json + "]]";
}

// The smallest file for a bomb.
std::string Packed(const std::string& plain) {
  return testing::Packed(plain, 19);
}

// Should a read wait on the FIFO `path` on the window's thread, this frees it after a while (a
// writer that sends `bytes` and goes, as often as it takes), so that the test fails instead of
// hanging; Fired says whether it had to.
class FifoWatchdog {
 public:
  FifoWatchdog(std::string path, std::string bytes)
      : thread_([this, path = std::move(path), bytes = std::move(bytes)](std::stop_token stop) {
          testing::NoPipeSignalOnThisThread();
          for (int i = 0; i < 200 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(50ms);
          while (!stop.stop_requested()) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
              fired_ = true;
              (void)!::write(fd, bytes.data(), bytes.size());
              ::close(fd);
            }
            std::this_thread::sleep_for(20ms);
          }
        }) {}
  bool Fired() const { return fired_; }

 private:
  std::atomic<bool> fired_{false};
  std::jthread thread_;  // last: it stops before the rest goes
};

class CompareWindow : public testing::Window {
 protected:
  CompareWindow() {
    TDesktop& d = frm.Desktop();
    d.Inform = [this](QWidget*, const QString&, const QString& text) { messages << text; };
    d.ChooseScanFile = [this](QWidget*, const QString& start) {
      suggested = start;
      return scanFile;
    };
    d.ChooseBaseline = [this](QWidget*) { return baselineFile; };
    folder.File("w/grow", std::string(100, 'x'));
    folder.File("w/gone/g", std::string(10, 'x'));
    folder.File("w/same", "same");
  }
  QString Path(std::string_view rel) const { return QString::fromStdString(folder / rel); }
  const TRadioGroup& Color() { return Control<TRadioGroup>("rgColor"); }
  QString ChangeShown() const { return frm.StatusBar().ChangeShown(); }
  QString OpenCaption() { return Control<QPushButton>("Button2").text(); }

  // CompareWith, then events until the read has ended: why it could not be read, if so.
  QString CompareAndWait(const QString& file) {
    std::optional<QString> error;
    frm.CompareWith(file,
                    [&](const TBaselineRead& read) { error = QString::fromStdString(read.Error); });
    WaitForBaseline();
    return error.value_or(QStringLiteral("the read never said how it ended"));
  }
  // Events, `start` among the first of them, until `done` holds (a minute at most): the
  // longest the window's thread kept a 1 ms timer waiting meanwhile, in milliseconds.
  // `meanwhile` runs on every beat of that timer.
  qint64 LongestGap(const std::function<void()>& start, const std::function<bool()>& done,
                    const std::function<void()>& meanwhile = {}) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      longest = std::max(longest, now - last);
      last = now;
      if (meanwhile) meanwhile();
    });
    beat.start();
    QTimer::singleShot(0, &frm, start);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (!done() && clock.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(done()) << "did not end within a minute";
    return std::max(longest, clock.elapsed() - last);
  }

  testing::TempFolder folder;
  QStringList messages;
  std::optional<QString> scanFile, baselineFile;
  QString suggested;
};

TEST_F(CompareWindow, F5KeepsTheTreeOnShowAsTheBaselineOfTheNext) {
  Open(Path("w"));
  EXPECT_EQ(frm.Chart().Comparison(), nullptr);
  EXPECT_FALSE(Color().Item(kColorChange)->isEnabled());
  folder.File("w/grow", std::string(300, 'x'));
  folder.File("w/fresh", std::string(50, 'x'));
  QFile::remove(Path("w/gone/g"));
  QTest::keyClick(&frm, Qt::Key_F5);
  WaitForScan();
  const TComparison* comparison = frm.Chart().Comparison();
  ASSERT_NE(comparison, nullptr);
  const TChange total = comparison->Of(frm.Root());
  EXPECT_EQ(total.SizeChange(), 300 + 50 - 100 - 10);
  EXPECT_EQ(total.GoneEntries, 1);
  EXPECT_TRUE(Color().Item(kColorChange)->isEnabled());

  ClickItem("rgColor", kColorChange);
  EXPECT_EQ(frm.ViewState().ColorMode, kColorChange);
  EXPECT_TRUE(Control<QGroupBox>("gbChangeLegend").isVisible());
  EXPECT_FALSE(Control<QGroupBox>("gbColorLegend").isVisible());
  for (const TTreeElement& c : frm.Root().Children()) {
    const TChange change = comparison->Of(c);
    const bool even = (&c - frm.Root().Children().data()) % 2 == 1;
    EXPECT_EQ(c.Color, ChangeColor(change.Status, change.OldSize, change.NewSize, even))
        << c.Name();
  }
  // The whole tree in the status bar: +240 bytes since the first scan, one entry gone.
  EXPECT_TRUE(ChangeShown().startsWith(QStringLiteral("+240 bytes (")))
      << ChangeShown().toStdString();
  EXPECT_TRUE(ChangeShown().contains(QStringLiteral(" since "))) << ChangeShown().toStdString();
  EXPECT_TRUE(ChangeShown().endsWith(QStringLiteral(", 1 entry gone, 10 bytes")))
      << ChangeShown().toStdString();

  // Another folder: no baseline, and Change gives way to Random.
  folder.File("other/x", "x");
  Open(Path("other"));
  EXPECT_EQ(frm.Chart().Comparison(), nullptr);
  EXPECT_FALSE(Color().Item(kColorChange)->isEnabled());
  EXPECT_EQ(Color().ItemIndex(), kColorRandom);
  EXPECT_FALSE(Control<QGroupBox>("gbChangeLegend").isVisible());
  EXPECT_TRUE(ChangeShown().isEmpty());
}

TEST_F(CompareWindow, ChangeTextsSayHowMuchSinceWhen) {
  const QLocale c(QLocale::C);
  TChange grown{TChangeStatus::Grown, 1024 * 1024, 1024 * 1024 * 3 / 2, 0, 0, 0, 0};
  EXPECT_EQ(ChangeText(grown, 0, c), QStringLiteral("+512.0 KiB (+50 %)"));
  TChange shrunk{TChangeStatus::Shrunk, 100, 40, 0, 0, 3, 120 * 1024 * 1024};
  EXPECT_EQ(ChangeText(shrunk, 0, c), QString(QChar(0x2212)) + "60 bytes (" + QChar(0x2212) +
                                          "60 %), 3 entries gone, "
                                          "120.0 MiB");
  EXPECT_EQ(ChangeText({TChangeStatus::New, 0, 5, 0, 0, 0, 0}, 46000, c), QStringLiteral("new"));
  EXPECT_TRUE(ChangeText({TChangeStatus::Same, 5, 5, 0, 0, 0, 0}, 46000.5, c)
                  .startsWith(QStringLiteral("unchanged since ")));
}

TEST_F(CompareWindow, ABaselineFromAFileAndOneThatCannotBeRead) {
  Open(Path("w"));
  folder.File("cut.json", R"([1,0,{},[{"name":"/x"},{"name":"f","asize")");
  QFile::remove(Path("w/gone/g"));
  EXPECT_EQ(CompareAndWait(Path("cut.json")), QStringLiteral("truncated at byte 42"));
  EXPECT_FALSE(frm.Chart().HasBaseline());
  EXPECT_FALSE(Color().Item(kColorChange)->isEnabled());

  // Save Scan writes the tree on show; it compares with itself as unchanged.
  scanFile = Path("week1.json");
  frm.SaveScan();
  EXPECT_TRUE(suggested.endsWith(QStringLiteral("/w.json"))) << suggested.toStdString();
  ASSERT_TRUE(QFile::exists(*scanFile));
  EXPECT_EQ(CompareAndWait(*scanFile), QString());
  EXPECT_EQ(Color().ItemIndex(), kColorChange);
  EXPECT_TRUE(Control<QGroupBox>("gbChangeLegend").isVisible());
  EXPECT_EQ(frm.Chart().Comparison()->Of(frm.Root()).Status, TChangeStatus::Same);
  // A file baseline stays for the next folder opened.
  Open(Path("w"));
  ASSERT_NE(frm.Chart().Comparison(), nullptr);
  EXPECT_EQ(frm.Chart().Comparison()->Of(frm.Root()).SizeChange(), -10);
  EXPECT_EQ(frm.ViewState().ColorMode, kColorChange);

  // Cancelled: nothing written.
  scanFile.reset();
  frm.SaveScan();
  EXPECT_FALSE(QFile::exists(Path("w.json")));
  EXPECT_TRUE(messages.isEmpty());
}

// A chart of more entries than a few steps' is compared with its baseline a step at a time
// between the window's events: when the read has ended nothing is compared yet, and the Change
// legend and the status bar's words on the change come by themselves once the comparison and
// its colours are whole.
TEST_F(CompareWindow, ABigChartIsComparedBetweenEventsAndTheLegendFollows) {
  folder.File("many.json", ManyEntries(3 * static_cast<int>(kStepNodes)));
  Open(Path("many.json"));
  ASSERT_GT(frm.Root().Count(), static_cast<std::int64_t>(2 * kStepNodes));
  QDeadlineTimer colours(60000);
  while (frm.Chart().Tree().ColorsPending() && !colours.hasExpired())  // the scan's colours
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  bool comparingWhenRead = false;
  frm.CompareWith(Path("many.json"), [&](const TBaselineRead& read) {
    EXPECT_EQ(read.Error, "");
    comparingWhenRead = frm.Chart().HasBaseline() && frm.Chart().Comparing() &&
                        frm.Chart().Comparison() == nullptr &&
                        !Control<QGroupBox>("gbChangeLegend").isVisible();
  });
  WaitForBaseline();
  EXPECT_TRUE(comparingWhenRead);
  QDeadlineTimer deadline(60000);
  while ((frm.Chart().Comparing() || !Control<QGroupBox>("gbChangeLegend").isVisible()) &&
         !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(frm.Chart().Comparing());
  EXPECT_TRUE(Control<QGroupBox>("gbChangeLegend").isVisible());
  ASSERT_NE(frm.Chart().Comparison(), nullptr);
  EXPECT_EQ(frm.Chart().Comparison()->Of(frm.Root()).Status, TChangeStatus::Same);
  EXPECT_TRUE(ChangeShown().startsWith(QStringLiteral("unchanged since ")))
      << ChangeShown().toStdString();
}

TEST_F(CompareWindow, ASavedChangeSchemeFallsBackWithoutABaseline) {
  {
    const auto settings = OpenSavedViewFile();
    settings->setValue(QStringLiteral("ColorScheme"), kColorChange);
  }
  TfrmMain again;
  EXPECT_EQ(again.findChild<TRadioGroup*>(QStringLiteral("rgColor"))->ItemIndex(), kColorRandom);
  EXPECT_EQ(again.ViewState().ColorMode, kColorRandom);
}

TEST_F(CompareWindow, ABaselineIsReadInTheBackgroundWithItsProgressShown) {
  Open(Path("w"));
  const std::string big = ManyEntries(200000);
  folder.File("big.json", big);
  folder.File("bomb.json.zst", Packed(big));
  ASSERT_LT(QFileInfo(Path("bomb.json.zst")).size(), 64 * 1024);
  const std::string fifo = folder / "old.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string small = R"([1,2,{"timestamp":1700000000},[{"name":"/w"},{"name":"grow",)"
                            R"("asize":10},[{"name":"gone"},{"name":"g","asize":10}]]])";
  const struct {
    const char* Name;
    std::string Path;
    std::int64_t Entries;
  } cases[] = {
      {"a FIFO whose writer comes once the window waits for it", fifo, 3},
      {"a big export", folder / "big.json", 200000 + 200},
      {"a small file that unpacks to many entries", folder / "bomb.json.zst", 200000 + 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::atomic<bool> waiting{false};
    std::jthread writer;
    if (c.Path == fifo)
      writer = std::jthread([&](std::stop_token stop) {
        testing::FeedOnce(
            fifo, small, [&] { return waiting.load(); }, [&] { return stop.stop_requested(); });
      });
    const FifoWatchdog watchdog(fifo, small);
    bool started = false, progressShown = false, stopOffered = false;
    const qint64 gap = LongestGap(
        [&] {
          frm.CompareWith(QString::fromStdString(c.Path));
          started = true;
        },
        [&] { return started && !frm.ReadingBaseline(); },
        [&] {
          if (!frm.ReadingBaseline()) return;
          progressShown = progressShown || ChangeShown().startsWith("Reading baseline... ");
          stopOffered = stopOffered || OpenCaption() == "Stop";
          waiting = true;
        });
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_LT(gap, 50);
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(stopOffered);
    EXPECT_EQ(OpenCaption(), "Open");
    ASSERT_TRUE(frm.Chart().HasBaseline());
    EXPECT_EQ(frm.Chart().Baseline()->Root().Count(), c.Entries);
    EXPECT_EQ(frm.Chart().BaselineTakenAt(), FileTimeToDateTime(1700000000));
    EXPECT_EQ(frm.ViewState().ColorMode, kColorChange);
    EXPECT_FALSE(ChangeShown().startsWith("Reading")) << ChangeShown().toStdString();
  }
  EXPECT_EQ(frm.Chart().Comparison()->Of(frm.Root()).GoneEntries, 200000 + 200);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(CompareWindow, StopAndOpenEndABaselinesReadAndTheChartStaysAsItWas) {
  Open(Path("w"));
  scanFile = Path("week.json");
  frm.SaveScan();
  ASSERT_EQ(CompareAndWait(*scanFile), QString());
  const TFolderTree* const kept = frm.Chart().Baseline();
  const std::string fifo = folder / "silent.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  folder.File("other/x", "x");
  std::string shown = "w";
  enum class TWay { Escape, StopButton, Open };
  for (const TWay way : {TWay::Escape, TWay::StopButton, TWay::Open}) {
    for (const bool writerStays : {false, true}) {
      SCOPED_TRACE(static_cast<int>(way) * 2 + writerStays);
      const FifoWatchdog watchdog(fifo, "");
      int heard = 0;
      bool stopped = false;
      frm.CompareWith(QString::fromStdString(fifo), [&](const TBaselineRead& read) {
        ++heard;
        stopped = read.Stopped;
      });
      // A writer that has come and sends nothing: the read waits for its bytes.
      int writer = -1;
      for (int i = 0; writerStays && writer < 0 && i < 400; ++i) {
        QTest::qWait(5);
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      }
      EXPECT_EQ(writer >= 0, writerStays);
      QTest::qWait(150);
      EXPECT_TRUE(frm.ReadingBaseline());
      EXPECT_EQ(OpenCaption(), "Stop");
      EXPECT_TRUE(ChangeShown().startsWith("Reading baseline... Size: 0 Elements: 0"))
          << ChangeShown().toStdString();
      switch (way) {
        case TWay::Escape:
          QTest::keyClick(&frm, Qt::Key_Escape);
          break;
        case TWay::StopButton:
          QTest::mouseClick(&Control<QPushButton>("Button2"), Qt::LeftButton);
          break;
        case TWay::Open:  // the button reads "Stop": another folder from the menu, say
          shown = shown == "w" ? "other" : "w";
          frm.OpenFolder(Path(shown));
          WaitForScan();
          break;
      }
      WaitForBaseline();
      if (writer >= 0) ::close(writer);
      EXPECT_FALSE(watchdog.Fired());
      // Stopped, it says so; cut off by "Open", it says nothing: the user went elsewhere.
      EXPECT_EQ(heard, way == TWay::Open ? 0 : 1);
      EXPECT_EQ(stopped, way != TWay::Open);
      EXPECT_EQ(frm.Chart().Baseline(), kept);
      EXPECT_EQ(frm.Root().Path(), folder / shown);
      EXPECT_EQ(frm.Root().Count(), shown == "w" ? 4 : 1);
      EXPECT_EQ(OpenCaption(), "Open");
      EXPECT_FALSE(ChangeShown().startsWith("Reading")) << ChangeShown().toStdString();
    }
  }
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(CompareWindow, ClosingTheWindowEndsABaselinesRead) {
  const std::string fifo = folder / "silent.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const FifoWatchdog watchdog(fifo, "");
  {
    TfrmMain other;
    other.show();
    other.CompareWith(QString::fromStdString(fifo));
    QTest::qWait(60);
    EXPECT_TRUE(other.ReadingBaseline());
    other.close();
  }
  EXPECT_FALSE(watchdog.Fired());
}

}  // namespace
}  // namespace orrery
