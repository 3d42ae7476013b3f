// The main of every GoogleTest program without a window: isolated from the machine first.
#include <gtest/gtest.h>

#include "support/Isolation.h"

int main(int argc, char** argv) {
  orrery::testing::IsolateFromTheMachine();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
