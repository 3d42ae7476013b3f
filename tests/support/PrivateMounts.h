// Mounts made for one test only: a forked child enters a mount namespace of its own (and a
// user namespace first when not root), where it may mount tmpfs and bind mounts without
// touching the machine's. The mounts go when the child ends.
#pragma once

#include <functional>
#include <string>

namespace orrery::testing {

struct TChildRun {
  bool ran = false;  // false: this system allows no private mount namespace (see `why`)
  std::string out;   // what `work` returned, when it ran
  std::string why;   // why it did not run, or how the child failed
};

// Runs `work` in the child and hands back the text it returns. The child shares nothing with
// the test but the file system; it ends with _exit, so no static of the test program runs
// twice. `work` may throw: the child then reports the failure in `why`.
TChildRun RunWithPrivateMounts(const std::function<std::string()>& work);

}  // namespace orrery::testing
