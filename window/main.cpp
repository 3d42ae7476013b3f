// orrery: the window program (window/Program.cpp).
#include "tree/FolderHandles.h"
#include "window/Program.h"

int main(int argc, char** argv) {
  // A scan of a deep tree on every core wants more open folders than the usual soft limit.
  orrery::RaiseOpenFileLimit();
  return orrery::RunOrrery(argc, argv);
}
