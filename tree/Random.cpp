/*
 * Draws opaque colours from a shared generator, so each colour depends on the draws made before
 * it.
 */
#include "tree/Random.h"

namespace orrery {

TRandom& ProgramRandom() {
  static TRandom random(0);
  return random;
}

TColor32 RandomColor(TRandom& random) {
  // Separate statements fix the draw order; each channel lies in 0..254.
  const std::uint32_t blue = random.Below(255);
  const std::uint32_t green = random.Below(255);
  const std::uint32_t red = random.Below(255);
  return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

}  // namespace orrery
