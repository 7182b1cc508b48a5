// How much stack the calling thread has left: Python lets a program give its threads as little
// as 32 KiB (threading.stack_size), less than a long call of the library takes.
#pragma once

#include <cstddef>

namespace hangul_python {

// The bytes of stack left to the calling thread below the caller's frame, or SIZE_MAX when the
// thread's stack cannot be told. The thread's bounds are read once per thread.
std::size_t stack_room();

// Runs run(argument) on a new thread of stack_size bytes of stack and waits for it. Returns
// false, having run nothing, when no such thread can be had.
bool run_on_a_thread_of(std::size_t stack_size, void (*run)(void *), void *argument);

// Runs work() on the calling thread when it has at least `needed` bytes of stack left, and
// otherwise on a thread of its own with that much (or still here, when no thread can be had).
// Allocates nothing, so that it may run where no exception may leave (without the GIL).
template <class Work>
void run_with_stack(std::size_t needed, Work &work) {
    if (stack_room() >= needed || !run_on_a_thread_of(needed, [](void *w) { (*static_cast<Work *>(w))(); }, &work))
        work();
}

}  // namespace hangul_python
