// The program's command line, read before Qt starts so that --help and --version need no
// display. Arguments are raw bytes (argv); the path is used as the scan would use it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tree/Sizes.h"

namespace orrery {

struct TCommandLine {
  enum class TAction { Run, Help, Version, UsageError };
  TAction Action = TAction::Run;
  // The folder to open at start; empty when none was given.
  std::string Path;
  bool PathGiven = false;
  // Every folder or file given, Path first: more than one opens them all in one chart.
  std::vector<std::string> Paths;
  // Start with the default settings and forget the saved ones.
  bool Reset = false;
  // --size: what the rings share their angles by at start (apparent or disk).
  std::optional<TSizeKind> Sizes;
  // --no-labels: the chart starts without labels.
  bool NoLabels = false;
  // --compare OLD: the baseline (an export or dump) to open with; empty without.
  std::string CompareWith;
  // For UsageError: what was wrong, one line without the program name.
  std::string Error;
  // What to hand to QApplication: the program name and the few Qt options let through
  // (-platform, -display, -style with their values, -reverse).
  std::vector<std::string> QtArguments;
};

// argv[0] first. "--" ends the options; "-" alone is a path. An unknown option or a Qt option
// without its value is a usage error. --help and --version win over
// everything after them, as soon as they are met.
TCommandLine ParseCommandLine(std::span<const char* const> argv);

// The text --help prints, ending in a newline.
std::string UsageText();
// The text --version prints, ending in a newline.
std::string VersionText();

}  // namespace orrery
