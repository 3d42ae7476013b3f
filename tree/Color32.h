// A colour as the chart and its bitmaps hold it: 0xAARRGGBB; alpha 0xFF is opaque.
#pragma once

#include <cstdint>

namespace orrery {

using TColor32 = std::uint32_t;

}  // namespace orrery
