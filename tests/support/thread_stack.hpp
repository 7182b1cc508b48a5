// Work run on a thread of its own with a stack of a chosen size, as a program with small thread
// stacks (a coroutine library, a tuned thread pool) runs a conversion; and the stack a piece of
// work takes, read from a painted stack.
#pragma once

#include <cstddef>
#include <functional>

namespace hangul_test {

// Whether this build's frames are enlarged by a sanitizer, so that stack bounds do not hold.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized_frames = true;
#elif defined(__has_feature)
inline constexpr bool sanitized_frames = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool sanitized_frames = false;
#endif

// Runs work on a new thread created with `stack_size` bytes of stack, as pthread_attr_setstacksize
// gives them (the C library keeps the thread's own records in them too), and waits for it. An
// overflow runs into the guard page below and crashes the test program.
void run_on_a_stack_of(std::size_t stack_size, const std::function<void()> &work);

// The bytes of stack that work took below the frame that called it: it runs on a thread whose
// large stack was filled with a pattern first, and the deepest byte changed is its high-water
// mark.
std::size_t stack_taken_by(const std::function<void()> &work);

}  // namespace hangul_test
