// The program's one pseudo-random generator. It starts from seed 0 and is never reseeded, so
// the same actions on the same folders give the same colours in every run. The draws are
// fully specified (32-bit Mersenne twister, our own range reduction) so every compiler and
// standard library gives the same sequence.
#pragma once

#include <cstdint>
#include <random>

#include "tree/Color32.h"

namespace orrery {

class TRandom {
 public:
  explicit TRandom(std::uint32_t seed = 0) : engine_(seed) {}
  // A uniform integer in [0, bound), bound >= 1; multiply-shift reduction of one 32-bit draw.
  std::uint32_t Below(std::uint32_t bound) {
    return static_cast<std::uint32_t>((std::uint64_t{engine_()} * bound) >> 32);
  }

 private:
  std::mt19937 engine_;
};

// The generator every random colour of the program comes from.
TRandom& ProgramRandom();

// Opaque colour from three draws below 255: blue first, then green, then red.
TColor32 RandomColor(TRandom& random);

}  // namespace orrery
