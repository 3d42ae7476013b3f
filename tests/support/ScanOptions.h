// The scan options most tests need: the plain scan on a chosen number of threads.
#pragma once

#include "tree/Scan.h"

namespace orrery::testing {

inline TScanOptions Threads(unsigned n) {
  TScanOptions options;
  options.Threads = n;
  return options;
}

}  // namespace orrery::testing
