#include "tree/Cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace orrery {

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A machine of more cores than a cpu_set_t holds refuses the call: its own count then.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace orrery
