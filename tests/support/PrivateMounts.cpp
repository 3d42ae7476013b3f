/*
 * Forks a child, gives it its own mount namespace, runs the caller's work there and brings the
 * text back through a pipe. The first byte tags the outcome: "!" for no namespace, "?" for an
 * exception, "=" for a result. The parent reads to end of file, reaps the child, then turns tag
 * and exit status into a TChildRun.
 */
#include "support/PrivateMounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

namespace orrery::testing {

namespace {

// One write call on purpose: the kernel takes a uid or gid map only as a single write, so a short
// count is failure.
bool WriteFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

void WriteAll(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// In the child: a namespace of its own, or the reason there is none (prefixed "!").
std::string EnterPrivateMounts() {
  // Both ids are read before unshare; inside a new, unmapped user namespace they would show as the
  // overflow ids.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("!no user namespace: ") + std::strerror(errno);
    // An unprivileged process must deny setgroups before it may write gid_map. With uid 1000 the
    // map is "0 1000 1": root inside stands for that one user outside.
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return std::string("!cannot map the user: ") + std::strerror(errno);
  } else if (::unshare(CLONE_NEWNS) != 0) {
    return std::string("!no mount namespace: ") + std::strerror(errno);
  }
  // Nothing mounted here propagates back to the machine.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("!cannot make the mounts private: ") + std::strerror(errno);
  return {};
}

}  // namespace

TChildRun RunWithPrivateMounts(const std::function<std::string()>& work) {
  TChildRun result;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.why = "no pipe";
    return result;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    result.why = "no fork";
    return result;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string out = EnterPrivateMounts();
    if (out.empty()) {
      try {
        // The tag keeps an empty result apart from silence: work returning "" still sends "=".
        out = "=" + work();
      } catch (const std::exception& e) {
        out = std::string("?") + e.what();
      } catch (...) {
        out = "?an exception";
      }
    }
    WriteAll(pipeFds[1], out);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string all;
  char buf[4096];
  // Ends only once every write end is closed, hence the parent's own close above. Reading comes
  // before waitpid, since a child with more text than the pipe holds would block and never exit.
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    all.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || all.empty()) {
    result.ran = true;
    // This is the raw wait status: 9 means killed by signal 9, while exit code 1 shows as 256.
    result.why = "the child died (status " + std::to_string(status) + ")";
  } else if (all[0] == '!') {
    result.why = all.substr(1);
  } else if (all[0] == '?') {
    result.ran = true;
    result.why = "the child failed: " + all.substr(1);
  } else {
    result.ran = true;
    result.out = all.substr(1);
  }
  return result;
}

}  // namespace orrery::testing
