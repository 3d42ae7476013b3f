// orrery: the window program (window/Program.cpp).
#include "window/Program.h"

int main(int argc, char** argv) {
  return orrery::RunOrrery(argc, argv);
}
