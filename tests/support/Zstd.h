// Bytes compressed as a zstd frame, as `ncdu -c` and Orrery's compressed exports write them.
#pragma once

#include <zstd.h>

#include <string>
#include <string_view>

namespace orrery::testing {

// `plain` as one zstd frame at `level` (19: the smallest files, for bombs); empty should the
// library refuse.
inline std::string Packed(std::string_view plain, int level = 3) {
  std::string packed(ZSTD_compressBound(plain.size()), '\0');
  const std::size_t n =
      ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), level);
  packed.resize(ZSTD_isError(n) ? 0 : n);
  return packed;
}

}  // namespace orrery::testing
