// Whether this test program runs under AddressSanitizer or ThreadSanitizer: their allocators
// are not malloc's, so malloc's statistics say nothing of what the code holds, and their
// shadow memory needs more address space than any tight limit leaves.
#pragma once

namespace orrery::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif

}  // namespace orrery::testing
