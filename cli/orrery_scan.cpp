// orrery-scan: scans a folder exactly as the window's "Open" does and prints the totals line;
// with --tree, first one line per element (depth-first pre-order, tab-separated):
// depth, IsFolder, Size, Count, Color (8 hex digits), Date (6 decimals), escaped Name.
// --threads N (-j N) sets the scan's threads (default: one per core); the output is the same
// for any N. Like du, a start path that cannot be read and every folder that could not be
// read are named on standard error, and the exit status is then 1; the totals line is
// printed all the same.
// --export FILE also writes the tree as an ncdu export (FILE "-": standard output, which then
// carries nothing else); --import FILE reads the tree from an ncdu export instead of scanning
// (a file that cannot be read is named on standard error with the reason, exit status 1).
// --size apparent|disk|freed chooses the size of the totals line and of --tree's size column:
// apparent (st_size, the default), disk usage (each inode once) or what deleting would free.
// --find FILTER prints every element the filter matches instead of the totals line (see
// PrintMatches); a filter that cannot be read exits with status 2 before anything is read.
// --compare OLD reads the baseline OLD (an export or dump) first, then prints the largest
// changes since it and the totals line with the change (see PrintChanges); with --tree each
// line gets the change and its status before the name, and what vanished gets lines of its own.
// A baseline that cannot be read is named on standard error with the reason, exit status 1.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "compare/Compare.h"
#include "find/Filter.h"
#include "find/Matches.h"
#include "io/Baseline.h"
#include "io/DucImport.h"
#include "io/NcduExport.h"
#include "io/NcduImport.h"
#include "io/Sources.h"
#include "tree/DateTime.h"
#include "tree/FolderHandles.h"
#include "tree/Scan.h"
#include "tree/Sizes.h"

namespace {

std::string Escape(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

void PrintTree(const orrery::TTreeElement& root, const orrery::TSizeReader& size, std::FILE* out) {
  struct TItem {
    const orrery::TTreeElement* Element;
    int Depth;
  };
  std::vector<TItem> stack{{&root, 0}};
  while (!stack.empty()) {
    const TItem it = stack.back();
    stack.pop_back();
    const orrery::TTreeElement& e = *it.Element;
    std::fprintf(out, "%d\t%d\t%" PRId64 "\t%" PRId64 "\t%08X\t%.6f\t%s\n", it.Depth,
                 e.IsFolder() ? 1 : 0, size(e), e.Count(), e.Color, e.Date,
                 Escape(e.Name()).c_str());
    const auto children = e.Children();
    for (auto c = children.rbegin(); c != children.rend(); ++c)
      stack.push_back({&*c, it.Depth + 1});
  }
}

// The path of `e` as du names it: the start path without its trailing slashes ("/" stays
// itself), then the names below it.
std::string ShownPath(const orrery::TTreeElement& e, const orrery::TTreeElement& root) {
  const std::string start = root.Path();
  std::string shown = start;
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  if (shown.back() != '/') shown += '/';
  const std::string full =
      e.IsFolder() ? e.Path() : e.Parent()->Path() + "/" + std::string(e.Name());
  return shown + full.substr(std::min(full.size(), start.size() + 1));
}

// One line per folder that could not be read, and per entry that could not be examined, in
// tree order, as du does. The start folder is reported by the caller, with the reason, and so
// is each source of a merged tree (`sources`), whose folders are named by their own paths.
std::int64_t WarnUnreadable(const orrery::TTreeElement& root,
                            std::span<const orrery::TChartSource> sources = {}) {
  std::int64_t warned = 0;
  std::vector<const orrery::TTreeElement*> stack;
  for (const orrery::TTreeElement& c : root.Children()) stack.push_back(&c);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    const orrery::TTreeElement& e = *stack.back();
    stack.pop_back();
    const bool segment = !sources.empty() && e.Parent() == &root;
    if (e.CouldNotBeRead() && !segment) {
      const std::string path =
          sources.empty() ? ShownPath(e, root) : orrery::SourcePathOf(sources, e);
      std::fprintf(stderr, "orrery-scan: cannot %s '%s'\n", e.IsFolder() ? "read folder" : "access",
                   path.c_str());
      ++warned;
    }
    const auto children = e.Children();
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back(&*c);
  }
  return warned;
}

// A size change with its sign: "+12", "-3", "0".
std::string Signed(std::int64_t change) {
  char buf[24];
  std::snprintf(buf, sizeof buf, change > 0 ? "+%" PRId64 : "%" PRId64, change);
  return buf;
}

// --tree with --compare: the usual columns, then the change and its status, then the name; the
// baseline's vanished entries in lines of their own under their old folder (see WalkChanges).
void PrintTreeChanges(const orrery::TComparison& comparison, std::FILE* out) {
  orrery::WalkChanges(comparison, [&](const orrery::TTreeElement& e, const orrery::TChange& change,
                                      std::int32_t depth) {
    const bool gone = change.Status == orrery::TChangeStatus::Gone;
    std::fprintf(out, "%d\t%d\t%" PRId64 "\t%" PRId64 "\t%08X\t%.6f\t%s\t%s\t%s\n", depth,
                 e.IsFolder() ? 1 : 0, gone ? change.OldSize : change.NewSize, e.Count(), e.Color,
                 e.Date, Signed(change.SizeChange()).c_str(),
                 std::string(orrery::ChangeStatusName(change.Status)).c_str(),
                 Escape(e.Name()).c_str());
  });
}

// The largest changes below the root, by absolute change in size (files and folders, gone
// ones at every depth too; ties by path), one line each: path, old size, new size, change,
// status (tab-separated; a side without the element shows "-"). Then the totals line with
// the root's change in size and entries.
void PrintChanges(const orrery::TComparison& comparison, std::FILE* out) {
  constexpr std::size_t kShown = 20;
  struct TCandidate {
    std::uint64_t Magnitude;
    const orrery::TTreeElement* Element;
    orrery::TChange Change;
  };
  std::vector<TCandidate> candidates;
  orrery::WalkChanges(comparison, [&](const orrery::TTreeElement& e, const orrery::TChange& change,
                                      std::int32_t depth) {
    const std::int64_t d = change.SizeChange();
    if (depth == 0 || d == 0) return;
    const std::uint64_t magnitude =
        d < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    candidates.push_back({magnitude, &e, change});
  });
  std::sort(candidates.begin(), candidates.end(),
            [](const TCandidate& a, const TCandidate& b) { return a.Magnitude > b.Magnitude; });
  // Everything tied with the last one shown competes for its place by path.
  std::size_t end = std::min(kShown, candidates.size());
  while (end > 0 && end < candidates.size() &&
         candidates[end].Magnitude == candidates[end - 1].Magnitude)
    ++end;
  std::vector<std::pair<std::string, const TCandidate*>> shown;
  const std::string top = comparison.NowRoot().Path();
  for (std::size_t i = 0; i < end; ++i)
    shown.emplace_back(top + "/" + orrery::RelativePath(*candidates[i].Element), &candidates[i]);
  std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
    if (a.second->Magnitude != b.second->Magnitude)
      return a.second->Magnitude > b.second->Magnitude;
    return a.first < b.first;
  });
  if (shown.size() > kShown) shown.resize(kShown);
  for (const auto& [path, c] : shown) {
    const bool isNew = c->Change.Status == orrery::TChangeStatus::New;
    const bool gone = c->Change.Status == orrery::TChangeStatus::Gone;
    std::fprintf(out, "%s\t%s\t%s\t%s\t%s\n", Escape(path).c_str(),
                 isNew ? "-" : std::to_string(c->Change.OldSize).c_str(),
                 gone ? "-" : std::to_string(c->Change.NewSize).c_str(),
                 Signed(c->Change.SizeChange()).c_str(),
                 std::string(orrery::ChangeStatusName(c->Change.Status)).c_str());
  }
  const orrery::TChange total = comparison.Of(comparison.NowRoot());
  std::fprintf(out, "Size: %" PRId64 " Elements: %" PRId64 " Change: %s (%s elements)\n",
               total.NewSize, total.NewCount, Signed(total.SizeChange()).c_str(),
               Signed(total.CountChange()).c_str());
}

// Why the start folder could not be read, in words.
std::string StartProblem(const char* path) {
  struct stat st {};
  if (::stat(path, &st) != 0)
    return std::string("cannot access '") + path + "': " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::string("'") + path + "' is not a folder";
  return std::string("cannot read folder '") + path + "'";
}

// --find: every match, largest first, one line each: size, entries below, escaped path
// (tab-separated); then "Matches: N Size: S", S counting each byte once. On `threads` threads,
// as the scan (0: one per core).
void PrintMatches(const orrery::TTreeElement& root, const orrery::TFilter& filter,
                  orrery::TSizeKind sizes, unsigned threads, std::FILE* out) {
  const auto index = std::make_shared<const orrery::TNodeIndex>(root);
  const std::unique_ptr<orrery::TMatches> matches =
      orrery::FindMatches(index, filter, sizes, threads);
  for (const orrery::TTreeElement* m : matches->LargestFirst()) {
    std::string path = m->Parent()->Path();
    path += '/';
    path += m->Name();
    std::fprintf(out, "%" PRId64 "\t%" PRId64 "\t%s\n", matches->SizeOf(*m), m->Count(),
                 Escape(path).c_str());
  }
  std::fprintf(out, "Matches: %" PRId64 " Size: %" PRId64 "\n", matches->Count(), matches->Size());
}

// The filter of --find, or why not (exit status 2).
bool ReadFindFilter(const char* text, std::shared_ptr<const orrery::TFilter>& filter) {
  orrery::TParsedFilter parsed = orrery::ParseFilter(text, orrery::NowDateTime());
  if (!parsed.Filter) {
    std::fprintf(stderr, "orrery-scan: --find: %s\n", parsed.Error.c_str());
    return false;
  }
  filter = std::move(parsed.Filter);
  return true;
}

constexpr const char* kUsage =
    "usage: orrery-scan [--tree] [--size KIND] [--threads N | -j N] [--export FILE]\n"
    "                   [--find FILTER] [--compare OLD] PATH\n"
    "       orrery-scan [--tree] [--size KIND] [--export FILE] [--find FILTER] [--compare OLD]\n"
    "                   --import FILE [--import FILE]...\n"
    "       orrery-scan -h | --help | --version\n";

constexpr const char* kHelp =
    "Scans PATH as Orrery's \"Open\" does (or reads an ncdu or gdu export) and prints\n"
    "\"Size: <bytes> Elements: <entries>\".\n"
    "\n"
    "  --tree           first one line per element, depth-first, tab-separated\n"
    "  --size KIND      the size shown: apparent (default), disk (usage, each hard-linked\n"
    "                   file once) or freed (what deleting each element would free)\n"
    "  -j, --threads N  threads that read folders (default: one per core)\n"
    "  --export FILE    also write the tree as an ncdu export ('-': standard output)\n"
    "  --import FILE    read the tree from an ncdu or gdu export or a duc XML dump instead of\n"
    "                   scanning ('-': standard input); given more than once, each FILE (or\n"
    "                   folder) becomes a top-level folder, named host:folder when the export\n"
    "                   names its machine (orrery-scan --export does), else by the file's\n"
    "                   name, and a folder by its path\n"
    "  --find FILTER    print every element FILTER matches, largest first, then their count\n"
    "                   and size instead of the totals (PATH may then be an export file)\n"
    "  --compare OLD    print the 20 largest changes since the baseline OLD (an export or\n"
    "                   dump of an earlier scan, of this folder or another), then the totals\n"
    "                   with the change; with --tree, each line's change and status (new,\n"
    "                   gone, grown, shrunk, same) before the name, and lines for what is gone\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when something could not be read or written, 2 on a usage\n"
    "error.\n";

// One export or dump, whichever the file is.
orrery::TNcduImport ImportOne(const std::string& file) {
  if (!orrery::IsDucXmlFile(file)) return orrery::ImportNcduFile(file);
  auto tree = std::make_unique<orrery::TFolderTree>();
  orrery::TNcduRead read = orrery::ReadDucFile(*tree, file);
  if (!read.Error.empty()) return {nullptr, std::move(read.Error), 0, false};
  orrery::AssignScanColors(*tree, orrery::ProgramRandom());
  return {std::move(tree), {}, read.UnreadableFolders, read.Stopped};
}

// Every source under one root; each that cannot be read is named with the reason. True when
// any could not be read, in whole or in part.
bool ReadSeveral(orrery::TFolderTree& tree, const std::vector<std::string>& paths,
                 const orrery::TScanOptions& options, std::vector<orrery::TChartSource>& sources) {
  orrery::TSourcesRead read = orrery::ReadSources(tree, paths, orrery::UserCollator(), options);
  orrery::AssignScanColors(tree, orrery::ProgramRandom());
  sources = std::move(read.Sources);
  bool failed = false;
  for (const orrery::TChartSource& s : sources) {
    if (s.Error.empty()) continue;
    std::fprintf(stderr, "orrery-scan: %s: %s\n", s.Path.c_str(), s.Error.c_str());
    failed = true;
  }
  if (read.Result.EndedEarly()) {
    std::fprintf(stderr, "orrery-scan: the scan ended early: %s\n", read.Result.Error.c_str());
    failed = true;
  }
  return WarnUnreadable(tree.Root(), sources) > 0 || failed;
}

// --size KIND or --size=KIND, at argv[i] (moved past its value).
bool ParseSize(char** argv, int argc, int& i, orrery::TSizeKind& kind) {
  const char* value = argv[i][6] == '=' ? argv[i] + 7 : (i + 1 < argc ? argv[++i] : nullptr);
  const std::optional<orrery::TSizeKind> parsed =
      value != nullptr ? orrery::ParseSizeKind(value) : std::nullopt;
  if (parsed) kind = *parsed;
  return parsed.has_value();
}

bool ParseThreads(const char* text, unsigned& threads) {
  const char* end = text + std::strlen(text);
  const auto [at, ec] = std::from_chars(text, end, threads);
  return ec == std::errc() && at == end && threads >= 1;
}

int Run(int argc, char** argv) {
  bool tree = false;
  orrery::TSizeKind sizeKind = orrery::TSizeKind::Apparent;
  const char* path = nullptr;
  const char* exportTo = nullptr;
  std::vector<std::string> imports;
  std::shared_ptr<const orrery::TFilter> find;
  const char* compareWith = nullptr;
  orrery::TScanOptions options;
  bool usage = false;
  bool optionsEnd = false;  // after "--" every argument is the path
  for (int i = 1; i < argc && !usage; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnd || arg == "-" || !arg.starts_with('-')) {
      usage = path != nullptr;
      path = argv[i];
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("orrery-scan %s\n", ORRERY_VERSION);
      return 0;
    } else if (std::strcmp(argv[i], "--tree") == 0) {
      tree = true;
    } else if (std::strcmp(argv[i], "--size") == 0 || std::strncmp(argv[i], "--size=", 7) == 0) {
      usage = !ParseSize(argv, argc, i, sizeKind);
    } else if (std::strcmp(argv[i], "--threads") == 0 || std::strcmp(argv[i], "-j") == 0) {
      usage = i + 1 == argc || !ParseThreads(argv[++i], options.Threads);
    } else if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      usage = !ParseThreads(argv[i] + 10, options.Threads);
    } else if (std::strncmp(argv[i], "-j", 2) == 0) {
      usage = !ParseThreads(argv[i] + 2, options.Threads);
    } else if (std::strcmp(argv[i], "--export") == 0 || std::strcmp(argv[i], "--import") == 0) {
      const bool isExport = argv[i][2] == 'e';
      usage = i + 1 == argc;
      if (usage) break;
      if (isExport) {
        exportTo = argv[++i];
      } else {
        imports.emplace_back(argv[++i]);
      }
    } else if (arg == "--compare") {
      usage = i + 1 == argc;
      if (!usage) compareWith = argv[++i];
    } else if (arg == "--find") {
      usage = i + 1 == argc;
      if (!usage && !ReadFindFilter(argv[++i], find)) return 2;
    } else {
      std::fprintf(stderr, "orrery-scan: unknown option '%s'\n", argv[i]);
      usage = true;
    }
  }
  // What is found may as well come from an export file, as the window opens one.
  if ((find || compareWith != nullptr) && path != nullptr && imports.empty() &&
      (orrery::IsNcduExportFile(path) || orrery::IsDucXmlFile(path))) {
    imports.emplace_back(path);
    path = nullptr;
  }
  const bool exportToStdout = exportTo != nullptr && std::string_view(exportTo) == "-";
  if (usage || (path == nullptr) == imports.empty() || (exportToStdout && tree)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The baseline first: one that cannot be read stops before anything is scanned.
  std::unique_ptr<orrery::TFolderTree> baseline;
  if (compareWith != nullptr) {
    orrery::TBaseline read = orrery::ReadBaseline(compareWith);
    if (!read.Tree) {
      std::fprintf(stderr, "orrery-scan: %s: %s\n", compareWith, read.Error.c_str());
      return 1;
    }
    baseline = std::move(read.Tree);
  }
  std::unique_ptr<orrery::TFolderTree> folders;  // made only once needed: a tree's first chunk
  bool failed = false;
  std::vector<orrery::TChartSource> sources;
  if (imports.size() > 1) {
    folders = std::make_unique<orrery::TFolderTree>();
    failed = ReadSeveral(*folders, imports, options, sources);
  } else if (!imports.empty()) {
    const std::string& importFrom = imports.front();
    orrery::TNcduImport imported = ImportOne(importFrom);
    if (!imported.Tree) {
      std::fprintf(stderr, "orrery-scan: %s: %s\n", importFrom.c_str(), imported.Error.c_str());
      return 1;
    }
    folders = std::move(imported.Tree);
  } else {
    folders = std::make_unique<orrery::TFolderTree>();
    const orrery::TScanResult result = orrery::ScanFolder(*folders, path, orrery::ProgramRandom(),
                                                          orrery::UserCollator(), options);
    if (folders->Root().CouldNotBeRead()) {
      std::fprintf(stderr, "orrery-scan: %s\n", StartProblem(path).c_str());
      failed = true;
    }
    if (WarnUnreadable(folders->Root()) > 0) failed = true;
    if (result.EndedEarly()) {
      std::fprintf(stderr, "orrery-scan: the scan ended early: %s\n", result.Error.c_str());
      failed = true;
    }
  }
  const orrery::TTreeElement& root = folders->Root();
  if (exportTo != nullptr) {
    const std::string error = orrery::ExportNcduFile(*folders, exportTo);
    if (!error.empty()) {
      std::fprintf(stderr, "orrery-scan: %s: %s\n", exportTo, error.c_str());
      return 1;
    }
    if (exportToStdout) return failed ? 1 : 0;
  }
  if (baseline) {
    const orrery::TComparison comparison(root, baseline->Root(), sizeKind);
    if (tree) PrintTreeChanges(comparison, stdout);
    PrintChanges(comparison, stdout);
    return failed ? 1 : 0;
  }
  const orrery::TSizeReader size(root, sizeKind);
  if (tree) PrintTree(root, size, stdout);
  if (find) {
    PrintMatches(root, *find, sizeKind, options.Threads, stdout);
    return failed ? 1 : 0;
  }
  std::printf("Size: %" PRId64 " Elements: %" PRId64 "\n", size(root), root.Count());
  return failed ? 1 : 0;
}

}  // namespace

// Memory that runs out ends the run as any other failure does: one line, status 1 (uncaught,
// the exception would abort with a core and a message of the C++ runtime's).
int main(int argc, char** argv) {
  // A scan of a deep tree on every core wants more open folders than the usual soft limit.
  orrery::RaiseOpenFileLimit();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("orrery-scan: out of memory\n", stderr);
    return 1;
  } catch (const std::system_error& error) {
    // The one other thing the run can throw: a thread the system would not start, which
    // memory or a task limit that runs out refuses as readily as an allocation.
    std::fflush(stdout);
    std::fprintf(stderr, "orrery-scan: cannot start a thread: %s\n", error.what());
    return 1;
  }
}
