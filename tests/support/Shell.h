// Running Orrery's programs and the tools they are checked against as a person does, through
// the shell.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace orrery::testing {

struct ShellRun {
  std::string out;
  int status;  // the exit status; -1 when the command did not run or did not exit
};

// Runs `command` with /bin/sh and collects its standard output; standard error goes with it
// when `withErrors`, else nowhere.
inline ShellRun Shell(const std::string& command, bool withErrors = false) {
  const std::string line = command + (withErrors ? " 2>&1" : " 2>/dev/null");
  ShellRun r{{}, -1};
  std::FILE* p = ::popen(line.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// `s` as one shell word, whatever bytes it holds.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace orrery::testing
