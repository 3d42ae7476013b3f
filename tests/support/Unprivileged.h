// Running a piece of a test without root's powers, so permission fixtures mean the same to
// root (as CI runs) and to a normal user.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orrery::testing {

// The unprivileged ids a root test drops to (nobody / nogroup on Debian).
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs `body` in a forked child. When the test runs as root, the child first drops to
// kUnprivilegedId (groups, then group, then user); a normal user keeps its own ids. The
// child's returned text comes back through a pipe. Nothing when the child could not be made,
// could not drop its privileges, or did not end normally (a crash, an exception).
// Fixtures the child reads must be reachable by that id (see OpenToEveryone).
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& body);

// The same without dropping anything: for a test that changes what a process may do (lowers
// its limit on open files, say), which must not outlast it.
std::optional<std::string> RunInChild(const std::function<std::string()>& body);

// The soft limit on open files the program `exe` runs with when started with a soft limit of
// `soft`: it is given `args` and then the path of a FIFO below `folder`, and caught while it
// opens the FIFO to read it (it then reads nothing, and ends as it will). 0 when it never
// opened it.
unsigned long long SoftOpenFileLimitOf(const std::string& exe, std::vector<std::string> args,
                                       const std::string& folder, unsigned long long soft);

// chmod 0755 on `path`, so a dropped child can reach a fixture below it.
void OpenToEveryone(const std::string& path);

// Caps the process's file descriptors so that at most `extra` more can be open at once than
// are open now, for the object's lifetime: the numbers below the cap that are free today are
// filled with placeholders first. Restores the old limit and closes the placeholders after.
class HandleBudget {
 public:
  explicit HandleBudget(int extra);
  ~HandleBudget();
  HandleBudget(const HandleBudget&) = delete;
  HandleBudget& operator=(const HandleBudget&) = delete;

 private:
  std::vector<int> placeholders_;
  unsigned long long savedSoft_ = 0;
};

}  // namespace orrery::testing
