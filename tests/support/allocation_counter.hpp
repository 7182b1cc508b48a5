// Counts, and on request fails, the C library allocations made by the calling thread: a test
// program that links allocation_counter.cpp replaces malloc, calloc, realloc and free for the
// whole process, the modules' calls included. The replacements forward to the C library's
// allocator, or to the sanitizer's in sanitizer builds.
#pragma once

#include <cstddef>

namespace hangul_test::allocations {

// Whether operator new reaches the counter: AddressSanitizer's runtime serves it itself.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool counts_operator_new = false;
#elif defined(__has_feature)
inline constexpr bool counts_operator_new = !__has_feature(address_sanitizer);
#else
inline constexpr bool counts_operator_new = true;
#endif

// Allocations and releases made by this thread since the last reset.
struct tally {
    std::size_t allocations = 0;  // successful malloc, calloc and realloc calls
    std::size_t releases = 0;     // free calls with a non-null pointer
    std::size_t refused = 0;      // allocations failed on purpose
};

// Starts counting afresh. From then on the first `succeed_first` allocations of this thread
// succeed and every later one fails (returns null), until stop() is called.
void start(std::size_t succeed_first = static_cast<std::size_t>(-1));
// Stops counting and failing, and returns what happened since start().
tally stop();

}  // namespace hangul_test::allocations
