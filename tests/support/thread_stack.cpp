/*
 * Runs a callable on a pthread whose stack size the caller picks, or on one in memory mapped and
 * painted here, so that the deepest byte written can be found afterwards. Both entry points pass a
 * job by address through run_thread, which joins the thread before it returns normally, so that
 * job and callable outlive it. Failure to create or join becomes a std::runtime_error.
 */
#include "thread_stack.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace hangul_test {

namespace {

struct job {
    const std::function<void()> *work;
    const volatile std::uint8_t *entry = nullptr;  // a byte of the frame that calls work
};

void *run_job(void *argument) {
    auto &j = *static_cast<job *>(argument);
    volatile std::uint8_t here = 0;
    j.entry = &here;
    (*j.work)();
    return nullptr;
}

void check(int error, const char *what) {
    if (error != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

void run_thread(pthread_attr_t &attributes, job &j) {
    pthread_t thread;
    check(pthread_create(&thread, &attributes, run_job, &j), "pthread_create");
    check(pthread_join(thread, nullptr), "pthread_join");
}

constexpr std::uint8_t paint = 0xA5;
constexpr std::size_t painted_size = 4 << 20;

}  // namespace

void run_on_a_stack_of(std::size_t stack_size, const std::function<void()> &work) {
    pthread_attr_t attributes;
    check(pthread_attr_init(&attributes), "pthread_attr_init");
    job j{&work};
    const int sized = pthread_attr_setstacksize(&attributes, stack_size);
    if (sized == 0) run_thread(attributes, j);
    pthread_attr_destroy(&attributes);
    // Checked only once the attributes are destroyed; with a refused size, work has not run.
    check(sized, "pthread_attr_setstacksize");
}

std::size_t stack_taken_by(const std::function<void()> &work) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void *mapped = mmap(nullptr, painted_size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error(std::string("mmap: ") + std::strerror(errno));
    auto *const guard = static_cast<std::uint8_t *>(mapped);
    // The stack grows down, so the guard page lies at its low end; pthread_attr_setstack adds none
    // itself.
    std::uint8_t *const stack = guard + page;
    mprotect(guard, page, PROT_NONE);
    std::memset(stack, paint, painted_size);

    pthread_attr_t attributes;
    check(pthread_attr_init(&attributes), "pthread_attr_init");
    job j{&work};
    const int placed = pthread_attr_setstack(&attributes, stack, painted_size);
    if (placed == 0) run_thread(attributes, j);
    pthread_attr_destroy(&attributes);
    // Counts up from the low end to the first changed byte. With 4190000 bytes untouched and entry
    // at offset 4193000, the result is 3000.
    std::size_t untouched = 0;
    while (untouched < painted_size && stack[untouched] == paint) ++untouched;
    munmap(mapped, painted_size + page);
    // Must precede the subtraction: entry is still null when no thread ran.
    check(placed, "pthread_attr_setstack");
    return static_cast<std::size_t>(j.entry - (stack + untouched));
}

}  // namespace hangul_test
