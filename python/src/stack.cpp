#include "stack.hpp"

#include <pthread.h>

#include <cstdint>

namespace hangul_python {

namespace {

// The lowest address of the calling thread's stack, or null when it cannot be told.
const char *find_stack_floor() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return nullptr;
    void *low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? static_cast<const char *>(low) : nullptr;
}

struct job {
    void (*run)(void *);
    void *argument;
};

void *run_job(void *j) {
    const job &work = *static_cast<const job *>(j);
    work.run(work.argument);
    return nullptr;
}

}  // namespace

std::size_t stack_room() {
    // For the main thread the C library reads /proc/self/maps: once per thread, then.
    thread_local const char *const floor = find_stack_floor();
    if (floor == nullptr) return SIZE_MAX;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto low = reinterpret_cast<std::uintptr_t>(floor);
    return here > low ? here - low : 0;
}

bool run_on_a_thread_of(std::size_t stack_size, void (*run)(void *), void *argument) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    job work{run, argument};
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                         pthread_create(&thread, &attributes, run_job, &work) == 0;
    pthread_attr_destroy(&attributes);
    if (started) pthread_join(thread, nullptr);
    return started;
}

}  // namespace hangul_python
