/*
 * Runs test code or a program in forked children under changed ids or limits, and caps the
 * descriptors of the calling process itself. Both ways of running a body share one helper, which
 * carries the text over a pipe and lets the exit status decide whether it counts. The limit probe
 * execs a program instead and reads its limits from /proc while a FIFO holds it.
 */
#include "support/Unprivileged.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orrery::testing {

namespace {

std::optional<std::string> RunForked(const std::function<std::string()>& body,
                                     bool dropPrivileges) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The user id goes last because changing the groups needs root. The closing setuid(0) has to
    // fail: success would show that root can be regained.
    if (dropPrivileges && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
         ::setuid(kUnprivilegedId) != 0 || ::setuid(0) == 0)) {
      ::_exit(3);  // still privileged: the result would mean nothing
    }
    int status = 0;
    try {
      const std::string out = body();
      // A write may take only part of the text, so each round continues where the last one ended.
      for (std::size_t at = 0; at < out.size();) {
        const ssize_t put = ::write(fds[1], out.data() + at, out.size() - at);
        if (put <= 0) ::_exit(4);
        at += static_cast<std::size_t>(put);
      }
    } catch (...) {
      status = 5;
    }
    ::close(fds[1]);
    ::_exit(status);  // no gtest teardown, no atexit handlers of the parent's
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // Reads to the end before waiting for the child: text larger than the pipe's buffer would
  // otherwise block the child in write and the parent in waitpid.
  for (ssize_t got; (got = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Text received before a failure is dropped; an empty string means the body succeeded and
  // returned nothing.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

int HighestOpenDescriptor() {
  int highest = 2;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    // The listing includes the descriptor it is read through, which is gone on return and so must
    // not count.
    const int own = ::dirfd(dir);
    while (const dirent* d = ::readdir(dir)) {
      const int fd = std::atoi(d->d_name);
      if (d->d_name[0] != '.' && fd != own) highest = std::max(highest, fd);
    }
    ::closedir(dir);
  }
  return highest;
}

}  // namespace

std::optional<std::string> RunUnprivileged(const std::function<std::string()>& body) {
  return RunForked(body, true);
}

std::optional<std::string> RunInChild(const std::function<std::string()>& body) {
  return RunForked(body, false);
}

unsigned long long SoftOpenFileLimitOf(const std::string& exe, std::vector<std::string> args,
                                       const std::string& folder, unsigned long long soft) {
  const std::string fifo = folder + "/limit-probe";
  if (::mkfifo(fifo.c_str(), 0600) != 0) return 0;
  args.insert(args.begin(), exe);
  args.push_back(fifo);
  // These pointers lead into the strings of `args`, so they are taken after its last insertion.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(soft);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  // The write end opens once the program opens the FIFO; one that never gets there must not
  // hang the test.
  int writer = -1;
  int status = 0;
  bool ended = false;
  for (int tries = 0; writer < 0 && !ended && tries < 10000; ++tries) {
    // A non-blocking open for writing fails while the FIFO has no reader, hence the retries a
    // millisecond apart.
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (writer < 0 && !ended) ::usleep(1000);
  }
  unsigned long long found = 0;
  if (writer >= 0) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);)
      if (line.starts_with("Max open files")) std::istringstream(line.substr(14)) >> found;
    ::close(writer);
  }
  // A child that ended in the loop above is already reaped, so its pid must be neither signalled
  // nor awaited again.
  if (!ended) {
    if (writer < 0) ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::unlink(fifo.c_str());
  return found;
}

void OpenToEveryone(const std::string& path) {
  ::chmod(path.c_str(), 0755);
}

HandleBudget::HandleBudget(int extra) {
  const int highest = HighestOpenDescriptor();
  // Fill the holes below the highest open number: new descriptors then come above it.
  for (;;) {
    // Any descriptor fills a hole; the root folder is one no test writes.
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open /");
    // open returns the lowest free number. With 0, 1, 2 and 5 open, 3 and 4 become placeholders,
    // and 6 shows that no hole is left.
    if (fd > highest) {
      ::close(fd);
      break;
    }
    placeholders_.push_back(fd);
  }
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  savedSoft_ = limit.rlim_cur;
  // The limit is one more than the highest number allowed: with highest 5 and extra 2 it is 8,
  // leaving 6 and 7.
  limit.rlim_cur = static_cast<rlim_t>(highest + 1 + extra);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("cannot set RLIMIT_NOFILE");
}

HandleBudget::~HandleBudget() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(savedSoft_);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  for (const int fd : placeholders_) ::close(fd);
}

}  // namespace orrery::testing
