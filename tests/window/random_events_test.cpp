// A seeded storm of random events through the real window: mouse moves, clicks and context
// menus on the chart, the panel's buttons, radio items, ring counts and path box, clicks on the
// directory list, the chart's keys and the window's shortcuts, resizes and animation ticks, with
// scans started, stopped and finishing in the background while the events arrive. The desktop
// (questions, messages, the save and folder dialogs, other programs) answers at random.
//
// What must hold, whatever the events: no crash and no sanitizer report (the test command runs
// this under AddressSanitizer), the view never refers to an element outside the tree on screen,
// and nothing is moved or written that no confirmed action asked for: a file gone from the
// fixture is one whose Move to Trash was confirmed, the folder outside the fixture and the export
// files stay as they were, and the test's private folders gain only the trash of confirmed moves
// and the images of confirmed saves.
//
// ORRERY_EVENTS_SEED and ORRERY_EVENTS_COUNT choose the seed and the number of events; a failure
// prints both, the event's index and the events before it, so the run can be replayed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "WindowFixture.h"
#include "layout/Rings.h"
#include "platform/DirectoryListBox.h"
#include "platform/FileNames.h"
#include "platform/PaintBox32.h"
#include "platform/RadioGroup.h"
#include "platform/SpinEdit.h"
#include "support/Fifos.h"
#include "support/Isolation.h"
#include "support/TempFolder.h"
#include "support/Trees.h"
#include "support/Zstd.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define ORRERY_HAS_SANITIZER_CALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/common_interface_defs.h>
#define ORRERY_HAS_SANITIZER_CALLBACK 1
#endif
#endif

namespace orrery::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- where a crash says what it was doing ------------------------------------------------------

// A crash (a sanitizer's report, a fatal signal) cannot reach the test's failure messages: the
// seed and the event under way are kept as text that a handler writes out as the process dies.
char g_replay[4096] = "";

void WriteReplay() {
  const std::size_t n = ::strnlen(g_replay, sizeof g_replay);
  if (n > 0) [[maybe_unused]]
    const auto written = ::write(2, g_replay, n);
}

void DieWithReplay(int signal) {
  WriteReplay();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Qt's warnings while the events run: Qt saying it was misused (a painter on nothing, say).
std::vector<std::string> g_qtWarnings;

// Qt's offscreen platform says so each time a menu opens (no keyboard grab, no raise) and a
// test's mouse event lands beside the window; that is the test's doing. Every other warning
// is kept for the run to fail on, and shown.
void CollectQtWarnings() {
  static const QtMessageHandler shown = qInstallMessageHandler(nullptr);
  qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.startsWith(QLatin1String("This plugin does not support")) ||
            (text.startsWith(QLatin1String("Mouse event at")) &&
             text.contains(QLatin1String("occurs outside target window"))))
          return;
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
          g_qtWarnings.push_back(text.toStdString());
        shown(type, context, text);
      });
}

void InstallReplayOnCrash() {
#ifdef ORRERY_HAS_SANITIZER_CALLBACK
  __sanitizer_set_death_callback(WriteReplay);
#endif
  for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) ::signal(s, DieWithReplay);
}

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const QByteArray text = qgetenv(name);
  if (text.isEmpty()) return fallback;
  bool ok = false;
  const qulonglong value = text.toULongLong(&ok);
  return ok ? value : fallback;
}

// ---- the files the run works on
// ------------------------------------------------------------------

// Every entry below `root`, links not followed, keyed by path relative to `root`: type, and for
// files size and last-write time, for links their target. Folders only by type: a folder's
// time moves whenever an entry in it goes.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const fs::path& root) {
  Snapshot shot;
  std::error_code error;
  for (fs::recursive_directory_iterator
           it(root, fs::directory_options::skip_permission_denied, error),
       end;
       !error && it != end; it.increment(error)) {
    const fs::path& p = it->path();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    std::string what;
    if (S_ISREG(st.st_mode)) {
      what = "file " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec);
    } else if (S_ISDIR(st.st_mode)) {
      what = "folder";
    } else if (S_ISLNK(st.st_mode)) {
      what = "link " + fs::read_symlink(p, error).string();
    } else {
      what = "other";
    }
    shot[p.lexically_relative(root).string()] = what;
  }
  return shot;
}

void WriteFile(const fs::path& p, std::size_t bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

// The tree the window scans, the folder outside it (which a link in the tree points to), export
// files to open and a folder the save dialog points into; all in the test's temporary folder.
class Fixture {
 public:
  Fixture() { Build(); }
  ~Fixture() {
    std::error_code ignored;
    fs::permissions(Tree() / "unreadable", fs::perms::owner_all, ignored);
  }

  fs::path Tree() const { return fs::path(tree_.path()); }
  fs::path Outside() const { return fs::path(outside_.path()); }
  fs::path Exports() const { return fs::path(exports_.path()); }
  fs::path Saves() const { return fs::path(saves_.path()); }

  // Everything as at the start again (between rounds of events): what was trashed comes back.
  void Build() const {
    std::error_code ignored;
    fs::permissions(Tree() / "unreadable", fs::perms::owner_all, ignored);
    for (const fs::path& root : {Tree(), Outside(), Exports(), Saves()})
      for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    // Seven folders in each of six, files of several sizes: a scan slowed a little per folder
    // lasts long enough for events to arrive during it.
    for (int i = 0; i < 6; ++i) {
      const fs::path d = Tree() / ("d" + std::to_string(i));
      for (int j = 0; j < 3; ++j)
        WriteFile(d / ("f" + std::to_string(j) + ".bin"),
                  static_cast<std::size_t>((i + 1) * (j + 1) * 100));
      for (int k = 0; k < 3; ++k) {
        const fs::path s = d / ("s" + std::to_string(k));
        WriteFile(s / "a.txt", static_cast<std::size_t>(10 * (k + 1)));
        WriteFile(s / "b.txt", static_cast<std::size_t>(7 * (i + 1)));
        WriteFile(s / "t" / "deep.dat", static_cast<std::size_t>(50 * (i + k + 1)));
      }
    }
    fs::create_directories(Tree() / "empty");
    WriteFile(Tree() / "deep/a/b/c/d/e/f/g/h/x.txt", 3000);
    WriteFile(Tree() /
                  "spaced and \xc3\xbcnic\xc3\xb6"
                  "de/ file",
              120);
    WriteFile(Tree() / "tab\tname.txt", 40);
    WriteFile(Tree() / "not-utf8-\xff.bin", 60);
    WriteFile(Tree() / "top.bin", 2500);
    WriteFile(Tree() / "unreadable/hidden.bin", 80);
    if (::geteuid() != 0) fs::permissions(Tree() / "unreadable", fs::perms::none);
    WriteFile(Outside() / "o1.txt", 500);
    WriteFile(Outside() / "odir/o2.txt", 700);
    fs::create_directory_symlink(Outside(), Tree() / "link_dir");
    fs::create_symlink(Outside() / "o1.txt", Tree() / "link_file");
    fs::create_symlink(Tree() / "no-such-target", Tree() / "dangling");

    // An export whose paths are no files of this machine, one cut short and one that is no
    // export at all.
    const std::string json =
        R"([1,2,{"progname":"ncdu","progver":"1.18","timestamp":1700000000},)"
        R"([{"name":"/nonexistent-orrery-export-root","asize":4096},)"
        R"({"name":"a.bin","asize":1000,"dsize":4096},)"
        R"([{"name":"sub","asize":4096},{"name":"b.bin","asize":300},{"name":"c.bin","asize":20}],)"
        R"({"name":"z.bin","asize":5000}]])";
    std::ofstream(Exports() / "tree.json", std::ios::binary) << json;
    std::ofstream(Exports() / "cut.json", std::ios::binary) << json.substr(0, json.size() / 2);
    std::ofstream(Exports() / "noise.json", std::ios::binary) << "{\x01\xff not an export";
    fs::create_directories(Saves() / "existing-folder.png");
    BuildBaselines();
  }

  // What "Compare with…" is given besides: a FIFO a writer feeds an export, one no writer ever
  // comes to, and a small file that unpacks to a hundred thousand entries.
  void BuildBaselines() const {
    for (const char* fifo : {"fed.fifo", "silent.fifo"}) ::mkfifo((Exports() / fifo).c_str(), 0600);
    static const std::string bomb = [] {
      std::string json = R"([1,2,{"progname":"ncdu","timestamp":1700000000},[{"name":"/b"})";
      for (int folder = 0; folder < 100; ++folder) {
        json += R"(,[{"name":"d"})";
        for (int i = 0; i < 1000; ++i) json += R"(,{"name":"x","asize":1})";
        json += ']';
      }
      json += "]]";
      return testing::Packed(json);
    }();
    std::ofstream(Exports() / "bomb.json.zst", std::ios::binary) << bomb;
  }

 private:
  TempFolder tree_, outside_, exports_, saves_;
};

// ---- the events ------------------------------------------------------------------------------

enum class Kind {
  Hover,
  Click,
  RightClick,
  ChartKey,
  MenuKey,
  WindowKey,
  OpenOrStop,
  Up,
  Mode,
  Color,
  RingCount,
  RingStep,
  Path,
  ListClick,
  ListEnter,
  ListRightClick,
  Resize,
  Ticks,
  Wait,
  WaitForScan,
  Find,
  LongSet,
  Baseline,
};

struct Event {
  Kind kind;
  // What the kind needs: an index into a table, a count, or a point on the chart as it is
  // then (polar: a tenth of a degree and a thousandth of the chart's half-height from its
  // centre; else thousandths of its width and height, some of them beside it).
  int a = 0, b = 0;
  bool polar = false;
};

// How often each kind comes, out of the sum.
constexpr struct {
  Kind kind;
  int weight;
} kWeights[] = {
    {Kind::Hover, 14},  {Kind::Click, 12},    {Kind::RightClick, 8}, {Kind::ChartKey, 14},
    {Kind::MenuKey, 2}, {Kind::WindowKey, 6}, {Kind::OpenOrStop, 6}, {Kind::Up, 4},
    {Kind::Mode, 3},    {Kind::Color, 3},     {Kind::RingCount, 3},  {Kind::RingStep, 2},
    {Kind::Path, 4},    {Kind::ListClick, 7}, {Kind::ListEnter, 2},  {Kind::ListRightClick, 5},
    {Kind::Resize, 2},  {Kind::Ticks, 8},     {Kind::Wait, 8},       {Kind::WaitForScan, 2},
    {Kind::Find, 4},    {Kind::LongSet, 2},   {Kind::Baseline, 3},
};

// L switches the labels, which the window's fixture starts without.
const int kChartKeys[] = {Qt::Key_Left,   Qt::Key_Right,     Qt::Key_Down, Qt::Key_Up,
                          Qt::Key_Return, Qt::Key_Backspace, Qt::Key_L};
const char* const kChartKeyNames[] = {"Left", "Right", "Down", "Up", "Enter", "Backspace", "L"};
const QKeySequence kWindowKeys[] = {QKeySequence(Qt::Key_F5),
                                    QKeySequence(Qt::CTRL | Qt::Key_S),
                                    QKeySequence(Qt::CTRL | Qt::Key_O),
                                    QKeySequence(Qt::Key_Escape),
                                    QKeySequence(Qt::Key_F3),
                                    QKeySequence(Qt::SHIFT | Qt::Key_F3),
                                    QKeySequence(Qt::CTRL | Qt::Key_F),
                                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                                    QKeySequence(Qt::Key_F9),
                                    QKeySequence(Qt::ALT | Qt::Key_Left),
                                    QKeySequence(Qt::ALT | Qt::Key_Right)};
const char* const kWindowKeyNames[] = {"F5", "Ctrl+S",   "Ctrl+O",   "Escape",
                                       "F3", "Shift+F3", "Ctrl+F",   "Ctrl+Shift+S",
                                       "F9", "Alt+Left", "Alt+Right"};
static_assert(std::size(kWindowKeys) == std::size(kWindowKeyNames));
// What the find box is given: filters that match much, little or nothing, and some that
// cannot be read.
const char* const kFilters[] = {
    "",    "*",     "*.bin", "type:folder", "size>1k",   "age<7d",           "/^[a-m]/",
    "/(/", "size>", "\"",    "type:file",   "x* age>1y", "case:sensitive A*"};
// Long `[` sets typed into the find box, and odd short ones: a shape (what stands around the
// set's bytes) and a length; the box keeps 32,767 characters of the longest, an unclosed set.
const char* const kSetShapes[][2] = {{"*[", "]*"}, {"[!", "]*.bin"},  {"[]", "]"},
                                     {"*[", ""},   {"\"[", " x]*\""}, {"[^", "-]?*"}};
const int kSetLengths[] = {0, 1, 1000, 10'000, 100'000};
// What is typed after it, a key at a time, each a new filter while the last one's pass runs.
const char* const kSetTails[] = {"", "]", "*", "]*", "[!", "[]", "["};
constexpr int kSetTailCount = static_cast<int>(std::size(kSetTails));

// A LongSet event: its shape is `a`, its length and tail are packed in `b`.
int SetLength(const Event& e) {
  return kSetLengths[e.b / kSetTailCount];
}
const char* SetTail(const Event& e) {
  return kSetTails[e.b % kSetTailCount];
}
std::string LongSetFilter(const Event& e) {
  std::string text = kSetShapes[e.a][0];
  static constexpr std::string_view kBytes = "abcxyz0123456789-_.!^\\]";
  for (int i = 0; i < SetLength(e); ++i)
    text += kBytes[static_cast<std::size_t>(i) % kBytes.size()];
  return text + kSetShapes[e.a][1];
}

const char* const kRingTexts[] = {"0",           "-1",          "-7",  "1",  "2",   "3",
                                  "5",           "10",          "17",  "60", "999", "2147483647",
                                  "-2147483648", "99999999999", "abc", "",   " 4 ", "+3"};
const QSize kSizes[] = {{967, 542},  {320, 200}, {330, 120},  {640, 480},
                        {1200, 800}, {500, 900}, {1000, 300}, {310, 30}};
const int kWaits[] = {0, 1, 3, 10, 30};

// Paths the path box is given, relative to the fixture's folders; "" as it stands.
enum class Base { Tree, Exports, None };
const struct {
  Base base;
  const char* rel;
} kPaths[] = {
    // The whole tree most often: the run needs a chart with something to act on.
    {Base::Tree, ""},
    {Base::Tree, ""},
    {Base::Tree, ""},
    {Base::Tree, ""},
    {Base::Tree, ""},
    {Base::Tree, ""},
    {Base::Tree, "d1"},
    {Base::Tree, "d1"},
    {Base::Tree, "d2/s1/t"},
    {Base::Tree, "deep"},
    {Base::Tree, "link_dir"},
    {Base::Tree, "no-such"},
    {Base::Tree, "top.bin"},
    {Base::Tree, "d3/../d4"},
    {Base::Tree, "empty/"},
    {Base::Exports, "tree.json"},
    {Base::Exports, "cut.json"},
    {Base::Exports, "noise.json"},
    {Base::None, ""},
    {Base::None, "   "},
};

// Baselines the window is told to compare with, in the fixture's exports folder: FIFOs with a
// writer and without, a zstd bomb, an ordinary export.
const char* const kBaselines[] = {"fed.fifo", "silent.fifo", "bomb.json.zst", "tree.json"};

// Folders of the directory list clicked, relative to the fixture's tree.
const char* const kListed[] = {
    "",   "d0",    "d1/s2",    "d5/s0/t",       "deep/a/b/c", "empty",
    "d3", "d4/s1", "link_dir", "link_dir/odir", "unreadable", "deep/a/b/c/d/e/f/g/h"};

std::vector<Event> Generate(std::uint64_t seed, int count) {
  std::mt19937_64 random(seed);
  int total = 0;
  for (const auto& w : kWeights) total += w.weight;
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<Event> events;
  events.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    int pick = below(total);
    Kind kind = kWeights[0].kind;
    for (const auto& w : kWeights) {
      if (pick < w.weight) {
        kind = w.kind;
        break;
      }
      pick -= w.weight;
    }
    Event e{kind};
    switch (kind) {
      case Kind::Hover:
      case Kind::Click:
      case Kind::RightClick:
        // Mostly on the rings, where segments are.
        e.polar = below(3) != 0;
        e.a = e.polar ? below(3600) : below(1060) - 30;
        e.b = e.polar ? below(1100) : below(1060) - 30;
        break;
      case Kind::ChartKey:
        e.a = below(std::size(kChartKeys));
        break;
      case Kind::MenuKey:
        e.a = below(2);
        break;
      case Kind::WindowKey:
        e.a = below(std::size(kWindowKeys));
        break;
      case Kind::Mode:
        e.a = below(3);
        break;
      case Kind::Color:  // Change too, which is disabled without a baseline
        e.a = below(4);
        break;
      case Kind::RingCount:
        e.a = below(2);
        e.b = below(std::size(kRingTexts));
        break;
      case Kind::RingStep:
        e.a = below(2);
        e.b = below(2);
        break;
      case Kind::Path:
        e.a = below(std::size(kPaths));
        e.b = below(2);  // 0: "Open" follows at once
        break;
      case Kind::ListClick:
      case Kind::ListEnter:
      case Kind::ListRightClick:
        e.a = below(std::size(kListed));
        break;
      case Kind::Resize:
        e.a = below(std::size(kSizes));
        break;
      case Kind::Ticks:
        e.a = 1 + below(5);
        break;
      case Kind::Wait:
        e.a = kWaits[below(std::size(kWaits))];
        break;
      case Kind::Find:
        e.a = below(std::size(kFilters));
        break;
      case Kind::LongSet:
        e.a = below(std::size(kSetShapes));
        e.b = below(std::size(kSetLengths)) * kSetTailCount + below(kSetTailCount);
        break;
      case Kind::Baseline:
        e.a = below(std::size(kBaselines));
        break;
      default:
        break;
    }
    events.push_back(e);
  }
  return events;
}

std::string Describe(const Event& e) {
  std::ostringstream out;
  switch (e.kind) {
    case Kind::Hover:
    case Kind::Click:
    case Kind::RightClick:
      out << (e.kind == Kind::Hover ? "hover" : e.kind == Kind::Click ? "click" : "right click");
      if (e.polar)
        out << " at " << e.a / 10.0 << " degrees, " << e.b / 1000.0 << " of the radius";
      else
        out << " at " << e.a / 1000.0 << ", " << e.b / 1000.0 << " of the chart";
      break;
    case Kind::ChartKey:
      out << "key " << kChartKeyNames[e.a];
      break;
    case Kind::MenuKey:
      out << (e.a == 0 ? "key Menu" : "key Shift+F10");
      break;
    case Kind::WindowKey:
      out << "key " << kWindowKeyNames[e.a];
      break;
    case Kind::OpenOrStop:
      out << "Open/Stop";
      break;
    case Kind::Up:
      out << "up";
      break;
    case Kind::Mode:
      out << "mode " << e.a;
      break;
    case Kind::Color:
      out << "colour " << e.a;
      break;
    case Kind::RingCount:
      out << (e.a == 0 ? "main" : "detail") << " rings \"" << kRingTexts[e.b] << "\"";
      break;
    case Kind::RingStep:
      out << (e.a == 0 ? "main" : "detail") << (e.b ? " step up" : " step down");
      break;
    case Kind::Path:
      out << "path " << static_cast<int>(kPaths[e.a].base) << ":\"" << kPaths[e.a].rel << "\""
          << (e.b == 0 ? " and Open" : "");
      break;
    case Kind::ListClick:
      out << "list click \"" << kListed[e.a] << "\"";
      break;
    case Kind::ListEnter:
      out << "list Enter \"" << kListed[e.a] << "\"";
      break;
    case Kind::ListRightClick:
      out << "list right click \"" << kListed[e.a] << "\"";
      break;
    case Kind::Resize:
      out << "resize " << kSizes[e.a].width() << "x" << kSizes[e.a].height();
      break;
    case Kind::Ticks:
      out << e.a << " ticks";
      break;
    case Kind::Wait:
      out << "wait " << e.a << " ms";
      break;
    case Kind::WaitForScan:
      out << "wait for the scan";
      break;
    case Kind::Find:
      out << "find \"" << kFilters[e.a] << "\"";
      break;
    case Kind::LongSet:
      out << "find a set " << kSetShapes[e.a][0] << "..." << kSetShapes[e.a][1] << " of "
          << SetLength(e) << " bytes, then type \"" << SetTail(e) << "\"";
      break;
    case Kind::Baseline:
      out << "compare with " << kBaselines[e.a];
      break;
  }
  return out.str();
}

// ---- the run -----------------------------------------------------------------------------------

// Rounds of this many events each end with the checks of what changed on disk; the fixture is
// then built again, so a long run does not trash its way to an empty tree.
constexpr int kRound = 400;

class RandomEvents : public Window {
 protected:
  RandomEvents() {
    InstallReplayOnCrash();
    CollectQtWarnings();
    frm.NextScanOptions().BeforeFolder = [] {
      // Slow enough that a scan of the fixture spans several events.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    };
    TDesktop& d = frm.Desktop();
    d.OpenUrl = [this](const QUrl& url) {
      Note("opened " + url.toString().toStdString());
      return Chance(2);
    };
    d.Confirm = [this](QWidget*, const QString& title, const QString& text) {
      MaybeLetTimePass();  // the question may stay open while a scan ends
      const bool yes = Chance(2);
      Note(std::string("asked \"") + title.toStdString() + "\": " + (yes ? "yes" : "no"));
      ++tally_[yes ? "questions answered yes" : "questions answered no"];
      if (yes) Confirmed(text);
      return yes;
    };
    d.Inform = [this](QWidget*, const QString&, const QString& text) {
      MaybeLetTimePass();
      Note("told: " + text.left(120).toStdString());
      ++tally_["messages"];
    };
    d.ChooseImageFile = [this](QWidget*, const QString&) -> std::optional<QString> {
      MaybeLetTimePass();
      const char* const names[] = {"chart.png", "chart", "no-such-folder/chart.png",
                                   "existing-folder.png", nullptr};
      const char* name = names[seams_() % std::size(names)];
      if (name == nullptr) {
        Note("save: cancelled");
        return std::nullopt;
      }
      const QString file = QString::fromStdString((fixture_.Saves() / name).string());
      Note("save: " + file.toStdString());
      saves_.insert((fixture_.Saves() / name).string());
      saves_.insert((fixture_.Saves() / name).string() + ".png");
      return file;
    };
    d.ChooseScanFile = [this](QWidget*, const QString&) -> std::optional<QString> {
      MaybeLetTimePass();
      const char* const names[] = {"scan.json", "no-such-folder/scan.json", "existing-folder.png",
                                   nullptr};
      const char* name = names[seams_() % std::size(names)];
      Note(std::string("save scan: ") + (name != nullptr ? name : "cancelled"));
      if (name == nullptr) return std::nullopt;
      saves_.insert((fixture_.Saves() / name).string());
      return QString::fromStdString((fixture_.Saves() / name).string());
    };
    d.ChooseBaseline = [this](QWidget*) -> std::optional<QString> {
      MaybeLetTimePass();
      const fs::path files[] = {fixture_.Exports() / "tree.json", fixture_.Exports() / "cut.json",
                                fixture_.Exports() / "noise.json", fixture_.Saves() / "scan.json",
                                fs::path()};
      const fs::path& file = files[seams_() % std::size(files)];
      Note("compare with: " + (file.empty() ? std::string("cancelled") : file.string()));
      if (file.empty()) return std::nullopt;
      return QString::fromStdString(file.string());
    };
    d.ChooseSource = [this](QWidget*) -> std::optional<QString> {
      MaybeLetTimePass();
      const char* const rels[] = {"d2", "no-such", nullptr};
      const char* rel = rels[seams_() % std::size(rels)];
      Note(std::string("add to chart: ") + (rel != nullptr ? rel : "cancelled"));
      if (rel == nullptr) return std::nullopt;
      return QString::fromStdString((fixture_.Tree() / rel).string());
    };
    frm.FolderDialog().SetRunner([this](QWidget*) -> std::optional<QString> {
      MaybeLetTimePass();
      const char* const rels[] = {"", "d2", "no-such", nullptr};
      const char* rel = rels[seams_() % std::size(rels)];
      if (rel == nullptr) return std::nullopt;
      return QString::fromStdString((fixture_.Tree() / rel).string());
    });

    // Whatever opens a context menu, the menu is dealt with as soon as it shows: closed, or
    // one of its items chosen, sometimes after a while with events going on.
    menuWatch_.setInterval(2);
    QObject::connect(&menuWatch_, &QTimer::timeout, [this] { DealWithMenu(); });
    menuWatch_.start();

    // The path box starts at the private home; the run starts at the fixture instead.
    edPath().setText(QString::fromStdString(fixture_.Tree().string()));
    // The working folder is a private one too, so that what the window might write there (Qt's
    // trash puts a "files" folder in it when it finds no data home) is seen by the checks.
    fs::create_directories(PrivateBase() / "work");
    fs::current_path(PrivateBase() / "work");
  }
  ~RandomEvents() override { fs::current_path(workingFolder_); }

  // ---- the desktop's random answers --------------------------------------------------------

  bool Chance(unsigned in) { return seams_() % in == 0; }
  void MaybeLetTimePass() {
    if (Chance(3)) Pump(static_cast<int>(seams_() % 40));
  }
  void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    do QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    while (t.elapsed() < ms);
  }
  void Note(const std::string& what) {
    trail_.push_back("    " + what);
    if (trail_.size() > 60) trail_.pop_front();
    KeepReplay();
  }

  // The question names the path to be moved on a line of its own. It is kept as written and
  // through its folder's real path: a path through a link names what the link points to.
  void Confirmed(const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      if (!line.startsWith(QLatin1Char('/'))) continue;
      const fs::path p(EncodeFileName(line));  // the bytes of a name that is no UTF-8
      confirmed_.insert(p.lexically_normal().string());
      std::error_code error;
      const fs::path real = fs::canonical(p.parent_path(), error);
      if (!error) confirmed_.insert((real / p.filename()).string());
    }
  }

  void DealWithMenu() {
    if (inMenu_) return;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    inMenu_ = true;
    MaybeLetTimePass();  // a scan may end while the menu is open
    std::vector<QAction*> enabled;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isEnabled()) enabled.push_back(a);
    QAction* chosen = nullptr;
    if (!enabled.empty() && !Chance(3)) chosen = enabled[seams_() % enabled.size()];
    // Move to Trash, when offered, is what the run is most about.
    for (QAction* a : enabled) {
      if (!a->text().startsWith(QLatin1String("Move to Trash"))) continue;
      ++tally_["menus offering Move to Trash"];
      if (Chance(3)) chosen = a;
    }
    const std::string choice =
        chosen != nullptr ? chosen->text().toStdString() : std::string("closed");
    Note("menu: " + choice);
    ++tally_["menu: " + choice];
    menu->close();
    if (chosen != nullptr) chosen->trigger();
    inMenu_ = false;
  }

  // ---- the events ------------------------------------------------------------------------

  QLineEdit& edPath() { return Control<QLineEdit>("edPath"); }
  TPaintBox32& Pb() { return Control<TPaintBox32>("pb"); }
  TDirectoryListBox& List() { return Control<TDirectoryListBox>("dirBox"); }

  QPoint PointOf(const Event& e) {
    const double w = Pb().width(), h = Pb().height();
    if (!e.polar) return QPoint(static_cast<int>(w * e.a / 1000), static_cast<int>(h * e.b / 1000));
    const double angle = e.a * kTwoPi / 3600, radius = std::min(w, h) / 2 * e.b / 1000;
    return QPoint(static_cast<int>(w / 2 + radius * std::cos(angle)),
                  static_cast<int>(h / 2 - radius * std::sin(angle)));
  }

  void Hover(QPoint p) { QTest::mouseMove(frm.windowHandle(), Pb().mapTo(&frm, p)); }

  // Shows the folder in the list; its item's point for a click, when it is on screen.
  std::optional<QPoint> ListedAt(const char* rel) {
    TDirectoryListBox& box = List();
    const fs::path folder = rel[0] == '\0' ? fixture_.Tree() : fixture_.Tree() / rel;
    box.SetDirectory(QString::fromStdString(folder.string()));
    const QModelIndex item = box.currentIndex();
    if (!item.isValid()) return std::nullopt;
    const QRect shown = box.visualRect(item) & box.viewport()->rect();
    if (shown.width() < 8 || shown.height() < 2) return std::nullopt;
    return QPoint(shown.left() + 4, shown.center().y());
  }

  void Play(const Event& e) {
    switch (e.kind) {
      case Kind::Hover:
        Hover(PointOf(e));
        break;
      case Kind::Click:
        Hover(PointOf(e));
        QTest::mouseClick(&Pb(), Qt::LeftButton, {}, PointOf(e));
        break;
      case Kind::RightClick: {
        const QPoint p = PointOf(e);
        Hover(p);
        QContextMenuEvent event(QContextMenuEvent::Mouse, p, Pb().mapToGlobal(p));
        QApplication::sendEvent(&Pb(), &event);
        break;
      }
      case Kind::ChartKey:
        QTest::keyClick(&Pb(), static_cast<Qt::Key>(kChartKeys[e.a]));
        break;
      case Kind::MenuKey:
        if (e.a == 0)
          QTest::keyClick(&Pb(), Qt::Key_Menu);
        else
          QTest::keyClick(&Pb(), Qt::Key_F10, Qt::ShiftModifier);
        break;
      case Kind::WindowKey:
        QApplication::setActiveWindow(&frm);
        QTest::keySequence(&frm, kWindowKeys[e.a]);
        break;
      case Kind::OpenOrStop:
        QTest::mouseClick(&Control<QPushButton>("Button2"), Qt::LeftButton);
        break;
      case Kind::Up:
        QTest::mouseClick(&Control<QPushButton>("Button3"), Qt::LeftButton);
        break;
      case Kind::Mode:
        ClickItem("rgMode", e.a);
        break;
      case Kind::Color:
        ClickItem("rgColor", e.a);
        break;
      case Kind::RingCount:
        Type(e.a == 0 ? "spMaxL0" : "spMaxL1", QString::fromLatin1(kRingTexts[e.b]));
        break;
      case Kind::RingStep: {
        TSpinEdit& spin = Control<TSpinEdit>(e.a == 0 ? "spMaxL0" : "spMaxL1");
        QTest::keyClick(&spin, e.b ? Qt::Key_Up : Qt::Key_Down);
        break;
      }
      case Kind::Path: {
        const auto& p = kPaths[e.a];
        const fs::path base = p.base == Base::Tree ? fixture_.Tree() : fixture_.Exports();
        edPath().setText(p.base == Base::None ? QString::fromLatin1(p.rel)
                                              : QString::fromStdString((base / p.rel).string()));
        if (e.b == 0) QTest::mouseClick(&Control<QPushButton>("Button2"), Qt::LeftButton);
        break;
      }
      case Kind::ListClick:
        if (const auto at = ListedAt(kListed[e.a]))
          QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, *at);
        break;
      case Kind::ListEnter:
        if (ListedAt(kListed[e.a])) {
          List().setFocus();
          QTest::keyClick(&List(), Qt::Key_Return);
        }
        break;
      case Kind::ListRightClick:
        if (const auto at = ListedAt(kListed[e.a])) {
          QContextMenuEvent event(QContextMenuEvent::Mouse, *at,
                                  List().viewport()->mapToGlobal(*at));
          QApplication::sendEvent(List().viewport(), &event);
        }
        break;
      case Kind::Resize:
        frm.resize(kSizes[e.a]);
        break;
      case Kind::Ticks:
        for (int i = 0; i < e.a; ++i) frm.Tick();
        break;
      case Kind::Wait:
        Pump(e.a);
        break;
      case Kind::WaitForScan:
        WaitForTheScan();
        break;
      case Kind::Find:
        Control<QLineEdit>("edFind").setText(QString::fromLatin1(kFilters[e.a]));
        break;
      case Kind::LongSet: {
        auto& box = Control<QLineEdit>("edFind");
        box.setText(QString::fromStdString(LongSetFilter(e)));
        QTest::keyClicks(&box, QString::fromLatin1(SetTail(e)));
        break;
      }
      case Kind::Baseline:
        CompareWith(kBaselines[e.a]);
        break;
    }
  }

  // A baseline read in the background; a FIFO "fed" gets a writer that sends an export once
  // the read has it open (and gives up after a while, should something cut the read off).
  void CompareWith(const char* name) {
    const fs::path file = fixture_.Exports() / name;
    if (std::string_view(name) == "fed.fifo") {
      std::ifstream in(fixture_.Exports() / "tree.json", std::ios::binary);
      std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      feeder_ = std::jthread([fifo = file.string(), json = std::move(json)](std::stop_token stop) {
        testing::NoPipeSignalOnThisThread();
        int fd = -1;
        for (int i = 0; i < 400 && !stop.stop_requested() &&
                        (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0;
             ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd < 0) return;
        (void)!::write(fd, json.data(), json.size());  // far less than a pipe holds
        ::close(fd);
      });
    }
    ++tally_["baselines read"];
    frm.CompareWith(QString::fromStdString(file.string()), [this](const TBaselineRead& read) {
      ++tally_[read.Error.empty() ? "baselines in place" : "baselines not read"];
    });
  }

  void WaitForTheScan() {
    QDeadlineTimer deadline(120000);
    while (frm.Scanning() && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(frm.Scanning()) << "the scan did not end";
  }

  // ---- the checks ------------------------------------------------------------------------

  void ExpectNoQtWarning() {
    for (const std::string& text : g_qtWarnings) ADD_FAILURE() << "Qt warned: " << text;
    g_qtWarnings.clear();
  }

  // The view's references are elements of the tree on screen (or none).
  void ExpectViewInTheTree() {
    std::unordered_set<const TTreeElement*> elements;
    std::vector<const TTreeElement*> stack{&frm.Root()};
    while (!stack.empty()) {
      const TTreeElement* e = stack.back();
      stack.pop_back();
      elements.insert(e);
      for (const TTreeElement& c : e->Children()) stack.push_back(&c);
    }
    const TViewState& view = frm.ViewState();
    const struct {
      const char* name;
      const TTreeElement* element;
    } refs[] = {{"Hovered", view.Hovered},
                {"DetailRoot", view.DetailRoot},
                {"FocusTarget", view.FocusTarget}};
    for (const auto& r : refs)
      ASSERT_TRUE(r.element == nullptr || elements.contains(r.element))
          << "the view's " << r.name << " is no element of the tree on screen";
  }

  bool Covered(const fs::path& gone) const {
    const std::string p = gone.lexically_normal().string();
    for (const std::string& c : confirmed_)
      if (p == c || p.starts_with(c + "/")) return true;
    return false;
  }

  // What changed below `root` since `before`: gone entries must have been confirmed (when
  // `mayGo`), and nothing may appear or change.
  void ExpectUnchanged(const fs::path& root, const Snapshot& before, bool mayGo) {
    const Snapshot after = Take(root);
    for (const auto& [rel, what] : before) {
      const auto now = after.find(rel);
      if (now == after.end()) {
        EXPECT_TRUE(mayGo && Covered(root / rel))
            << (root / rel) << " went without a confirmed Move to Trash";
      } else {
        EXPECT_EQ(now->second, what) << (root / rel) << " changed";
      }
    }
    for (const auto& [rel, what] : after)
      EXPECT_TRUE(before.contains(rel)) << (root / rel) << " appeared (" << what << ")";
  }

  // The test's private folders outside the fixture: only the trash (after a confirmed move) and
  // Qt's caches may gain entries.
  void ExpectNothingElseWritten(const Snapshot& before) {
    const fs::path base = PrivateBase();
    const Snapshot after = PrivateSnapshot();
    const std::string trash = fs::path(qEnvironmentVariable("XDG_DATA_HOME").toStdString())
                                  .lexically_relative(base)
                                  .string() +
                              "/Trash";
    for (const auto& [rel, what] : after) {
      if (before.contains(rel) && before.at(rel) == what) continue;
      if (rel.starts_with("xdg/cache/") || rel.starts_with("xdg/runtime/")) continue;
      if ((rel == trash || rel.starts_with(trash + "/")) && !confirmed_.empty()) continue;
      ADD_FAILURE() << (base / rel) << " written (" << what << ")";
    }
    for (const auto& [rel, what] : before)
      EXPECT_TRUE(after.contains(rel)) << (base / rel) << " went";
  }

  // The files as a round of events found them.
  struct Round {
    Snapshot Tree, Outside, Exports, Private;
  };

  void ExpectFilesKept(const Round& round) {
    ExpectUnchanged(fixture_.Tree(), round.Tree, true);
    ExpectUnchanged(fixture_.Outside(), round.Outside, true);
    ExpectUnchanged(fixture_.Exports(), round.Exports, false);
    for (const auto& [rel, what] : Take(fixture_.Saves())) {
      if (rel == "existing-folder.png") continue;
      EXPECT_TRUE(saves_.contains((fixture_.Saves() / rel).string()))
          << (fixture_.Saves() / rel) << " written without a save asking for it";
    }
  }

  static fs::path PrivateBase() { return fs::path(IsolatedHome()).parent_path(); }
  // The private folders, less the fixture's (which have checks of their own).
  Snapshot PrivateSnapshot() const {
    Snapshot shot = Take(PrivateBase());
    for (const fs::path& own :
         {fixture_.Tree(), fixture_.Outside(), fixture_.Exports(), fixture_.Saves()}) {
      const std::string rel = own.lexically_relative(PrivateBase()).string();
      std::erase_if(shot, [&](const auto& entry) {
        return entry.first == rel || entry.first.starts_with(rel + "/");
      });
    }
    return shot;
  }

  // What a crash prints: the seed, the event under way and the events (and answers) before it.
  void KeepReplay() const {
    const std::uint64_t seed = seed_;
    const int index = index_, count = count_;
    std::string text = "\nrandom events: died at seed " + std::to_string(seed) + ", event " +
                       std::to_string(index) + " of " + std::to_string(count) +
                       "\nreplay: ORRERY_EVENTS_SEED=" + std::to_string(seed) +
                       " ORRERY_EVENTS_COUNT=" + std::to_string(index + 1) + "\nthe last events:\n";
    const std::size_t shown = std::min<std::size_t>(trail_.size(), 20);
    for (auto line = trail_.end() - static_cast<std::ptrdiff_t>(shown); line != trail_.end();
         ++line)
      text += *line + "\n";
    if (text.size() >= sizeof g_replay) text.erase(0, text.size() - (sizeof g_replay - 1));
    std::memcpy(g_replay, text.c_str(), text.size() + 1);
  }

  void Run(std::uint64_t seed, int count) {
    const std::vector<Event> events = Generate(seed, count);
    seed_ = seed;
    count_ = count;
    std::cout << "random events: seed " << seed << ", " << count
              << " events (ORRERY_EVENTS_SEED, ORRERY_EVENTS_COUNT replay a run)" << std::endl;
    int index = 0, played = 0;
    while (index < count) {
      const Round round{Take(fixture_.Tree()), Take(fixture_.Outside()), Take(fixture_.Exports()),
                        PrivateSnapshot()};
      confirmed_.clear();
      saves_.clear();
      const int end = std::min(count, index + kRound);
      const char* when = "by event";
      for (; index < end && !HasFailure(); ++index) {
        const std::string what = Describe(events[static_cast<std::size_t>(index)]);
        seams_.seed(seed * std::uint64_t{0x9E3779B97F4A7C15} + static_cast<std::uint64_t>(index));
        trail_.push_back(std::to_string(index) + ": " + what);
        if (trail_.size() > 60) trail_.pop_front();
        index_ = index;
        KeepReplay();
        const bool scanning = frm.Scanning();
        if (scanning) ++tally_["events during a scan"];
        Play(events[static_cast<std::size_t>(index)]);
        played = index + 1;
        if (scanning && !frm.Scanning()) ++tally_["scans ended by or during an event"];
        ExpectViewInTheTree();
        if (!HasFailure()) ExpectFilesKept(round);
        ExpectNoQtWarning();
      }
      // The round ends with the scan done and the checks of the tree and every file.
      if (!HasFailure()) {
        when = "after event";
        WaitForTheScan();
        if (!HasFailure()) ExpectTotalsAreSums(frm.Root());
        if (!HasFailure()) ExpectViewInTheTree();
        if (!HasFailure()) ExpectFilesKept(round);
        if (!HasFailure()) ExpectNothingElseWritten(round.Private);
      }
      if (HasFailure()) {
        std::ostringstream last;
        for (const std::string& line : trail_) last << line << "\n";
        ADD_FAILURE() << "seed " << seed << ", failed " << when << " " << played - 1 << " of "
                      << count << " (replay: ORRERY_EVENTS_SEED=" << seed
                      << " ORRERY_EVENTS_COUNT=" << played << ")\nthe last events:\n"
                      << last.str();
        break;
      }
      fixture_.Build();
      fs::remove_all(qEnvironmentVariable("XDG_DATA_HOME").toStdString() + "/Trash");
    }
    g_replay[0] = '\0';
    std::cout << "random events: seed " << seed << ", " << played << " events";
    for (const auto& [what, n] : tally_) std::cout << "; " << what << ": " << n;
    std::cout << std::endl;
  }

  const fs::path workingFolder_ = fs::current_path();
  Fixture fixture_;
  std::mt19937_64 seams_;
  std::deque<std::string> trail_;
  std::set<std::string> confirmed_;
  std::set<std::string> saves_;
  QTimer menuWatch_;
  bool inMenu_ = false;
  std::jthread feeder_;  // of the FIFO with a writer
  std::map<std::string, int> tally_;
  std::uint64_t seed_ = 0;
  int index_ = 0, count_ = 0;
};

TEST_F(RandomEvents, NoCrashAndNothingMovedOrWrittenUnasked) {
  Run(EnvNumber("ORRERY_EVENTS_SEED", 22),
      static_cast<int>(EnvNumber("ORRERY_EVENTS_COUNT", 3000)));
}

}  // namespace
}  // namespace orrery::testing
