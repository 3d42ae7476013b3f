// The scan options most tests need: the plain scan on a chosen number of threads.
#pragma once

#include <stop_token>

#include "tree/Scan.h"

namespace orrery::testing {

inline TScanOptions Threads(unsigned n) {
  TScanOptions options;
  options.Threads = n;
  return options;
}

// Scan options that ask for a stop as the n-th folder begins (0: never) and keep the progress.
// The options point into it: it stays where it was made, and is not const (the scan counts
// into it).
class TStopAtFolder {
 public:
  explicit TStopAtFolder(int n) {
    options_.Progress = &progress_;
    options_.Stop = stop_.get_token();
    options_.BeforeFolder = [this, n] {
      if (++seen_ == n) stop_.request_stop();
    };
  }
  TStopAtFolder(const TStopAtFolder&) = delete;
  TStopAtFolder& operator=(const TStopAtFolder&) = delete;

  const TScanOptions& Options() const { return options_; }
  const TScanProgress& Progress() const { return progress_; }
  int FoldersBegun() const { return seen_; }

 private:
  std::stop_source stop_;
  TScanProgress progress_;
  int seen_ = 0;
  TScanOptions options_;
};

}  // namespace orrery::testing
