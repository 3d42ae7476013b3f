/*
 * Builds one private folder per process and points the environment at subfolders of it. The first
 * call makes the folder while the old TMPDIR still holds, then moves TMPDIR inside it, so default
 * temporary folders made later nest there. A function-local static keeps it until normal exit,
 * when its destructor clears the tree.
 */
#include "support/Isolation.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>

#include "support/TempFolder.h"

namespace orrery::testing {

namespace {

struct Isolated {
  // Declared before home, whose initializer reads it.
  TempFolder base;  // removed with everything in it when the program ends
  std::string home = base / "home";
};

std::unique_ptr<Isolated>& Instance() {
  static std::unique_ptr<Isolated> instance;
  return instance;
}

// The chmod is needed because the umask can strip bits from the mode given to mkdir.
void SetFolder(const char* variable, const std::string& path, mode_t mode = 0755) {
  if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0)
    throw std::runtime_error("cannot make " + path);
  ::setenv(variable, path.c_str(), 1);
}

}  // namespace

void IsolateFromTheMachine() {
  auto& instance = Instance();
  if (instance) return;
  instance = std::make_unique<Isolated>();
  const TempFolder& base = instance->base;
  // As reachable as /tmp itself: tests that drop root's powers reach fixtures below it.
  ::chmod(base.path().c_str(), 0755);
  SetFolder("HOME", instance->home);
  ::mkdir((base / "xdg").c_str(), 0755);
  SetFolder("XDG_CONFIG_HOME", base / "xdg/config");
  SetFolder("XDG_DATA_HOME", base / "xdg/data");
  SetFolder("XDG_CACHE_HOME", base / "xdg/cache");
  SetFolder("XDG_STATE_HOME", base / "xdg/state");
  SetFolder("XDG_RUNTIME_DIR", base / "xdg/runtime", 0700);
  SetFolder("TMPDIR", base / "tmp");
}

const std::string& IsolatedHome() {
  IsolateFromTheMachine();
  return Instance()->home;
}

}  // namespace orrery::testing
