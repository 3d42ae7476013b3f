/*
 * Sorts argv in one pass from left to right into paths, the program's own options and the options
 * meant for Qt, and supplies the help and version texts. ParseCommandLine returns at the first
 * help, version or faulty argument; otherwise it returns the gathered line with the action still
 * Run.
 */
#include "window/CommandLine.h"

#include <string_view>

#ifndef ORRERY_VERSION
// A build that does not define the version still compiles, and then prints "orrery unknown".
#define ORRERY_VERSION "unknown"
#endif

namespace orrery {

namespace {

struct TQtOption {
  std::string_view Name;
  bool TakesValue;
};

// Qt's own options that a desktop might pass on; each also works with two dashes.
constexpr TQtOption kQtOptions[] = {
    {"platform", true}, {"display", true}, {"style", true}, {"reverse", false}};

// The caller passes only arguments of two or more characters starting with "-", so removing the
// dashes cannot overrun. The whole rest must match: "-style" is found, "-style=x" is not. The
// pointer stays valid, as the table is static.
const TQtOption* QtOption(std::string_view arg) {
  if (arg.starts_with("--"))
    arg.remove_prefix(2);
  else
    arg.remove_prefix(1);
  for (const TQtOption& o : kQtOptions)
    if (arg == o.Name) return &o;
  return nullptr;
}

// Starts from a fresh line, so paths and options gathered before the error are dropped.
TCommandLine UsageError(std::string error) {
  TCommandLine line;
  line.Action = TCommandLine::TAction::UsageError;
  line.Error = std::move(error);
  return line;
}

}  // namespace

TCommandLine ParseCommandLine(std::span<const char* const> argv) {
  TCommandLine line;
  line.QtArguments.push_back(argv.empty() || argv[0] == nullptr ? "orrery" : argv[0]);
  bool optionsEnd = false;
  for (std::size_t i = 1; i < argv.size() && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    // After "--" even "-x" is a path; an empty argument is one too.
    const bool isOption = !optionsEnd && arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      // Only the first path is kept here. PathGiven tells an empty first argument from no
      // argument.
      if (!line.PathGiven) line.Path = arg;
      line.PathGiven = true;
      line.Paths.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "--help" || arg == "-h") {
      // Errors met earlier still win: "--bad --help" is a usage error, "--help --bad" prints the
      // help.
      line.Action = TCommandLine::TAction::Help;
      return line;
    } else if (arg == "--version") {
      line.Action = TCommandLine::TAction::Version;
      return line;
    } else if (arg == "--compare" || arg.starts_with("--compare=")) {
      // "--compare" has 9 characters, so a longer match has "=" at index 9 and its value from 10:
      // "--compare=a.json" gives "a.json". A bare "--compare=" gives an empty value, refused
      // below.
      const bool joined = arg.size() > 9;
      if (!joined && (i + 1 >= argv.size() || argv[i + 1] == nullptr))
        return UsageError("option '--compare' needs a file");
      // The next argument is taken whatever it looks like, even one starting with "-", and ++i
      // keeps the loop from reading it again.
      line.CompareWith = joined ? std::string(arg.substr(10)) : std::string(argv[++i]);
      if (line.CompareWith.empty()) return UsageError("option '--compare' needs a file");
    } else if (arg == "--reset") {
      line.Reset = true;
    } else if (arg == "--no-labels") {
      line.NoLabels = true;
    } else if (arg == "--size" || arg.starts_with("--size=")) {
      const bool joined = arg.size() > 6;
      if (!joined && (i + 1 >= argv.size() || argv[i + 1] == nullptr))
        return UsageError("option '--size' needs a value");
      const std::string_view value = joined ? arg.substr(7) : std::string_view(argv[++i]);
      line.Sizes = ParseSizeKind(value);
      // Freed is a size kind too, but not one accepted at start, so it is refused like an unknown
      // word.
      if (!line.Sizes || *line.Sizes == TSizeKind::Freed)
        return UsageError("--size takes apparent or disk, not '" + std::string(value) + "'");
    } else if (const TQtOption* qt = QtOption(arg)) {
      // Rebuilt with one dash: "--style fusion" is passed on as "-style" and "fusion".
      line.QtArguments.emplace_back(std::string("-") + std::string(qt->Name));
      if (qt->TakesValue) {
        if (i + 1 >= argv.size() || argv[i + 1] == nullptr)
          return UsageError("option '" + std::string(arg) + "' needs a value");
        line.QtArguments.emplace_back(argv[++i]);
      }
    } else {
      return UsageError("unknown option '" + std::string(arg) + "'");
    }
  }
  return line;
}

// Written by hand: an option added to the parser shows up here only if its line is added as well.
std::string UsageText() {
  return "Usage: orrery [OPTION]... [FOLDER|FILE]...\n"
         "Show how the space of a folder tree is divided, as a radial chart.\n"
         "\n"
         "With FOLDER, Orrery puts it in the path box and opens it at once; a folder that\n"
         "does not exist opens as an empty tree. FILE is an ncdu or gdu export or a duc XML\n"
         "dump. Several folders and files open in one chart, each a top-level segment.\n"
         "\n"
         "  --reset      start with the default settings and forget the saved ones\n"
         "  --size KIND  lay the rings out by apparent size (the default) or disk usage\n"
         "  --no-labels  start without names and sizes on the rings\n"
         "  --compare OLD\n"
         "               compare with the earlier scan OLD (an export or dump), coloured\n"
         "               by change; without FOLDER|FILE, open the folder OLD was made of\n"
         "  -h, --help   print this help and exit\n"
         "  --version    print the version and exit\n"
         "\n"
         "Qt's -platform, -display, -style (each with a value) and -reverse are passed on.\n"
         "Exit status: 0 on success, 1 when no display can be opened or OLD cannot be read,\n"
         "2 on a usage error.\n";
}

std::string VersionText() {
  return std::string("orrery ") + ORRERY_VERSION + "\n";
}

}  // namespace orrery
