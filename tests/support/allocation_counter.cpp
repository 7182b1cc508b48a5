#include "allocation_counter.hpp"

#include <cerrno>

// The definitions these replacements forward to: a sanitizer's own allocator where the build
// has one (its interceptors are reachable under these names), the C library's otherwise.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HANGUL_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HANGUL_SANITIZER_ALLOCATOR 1
#endif

#ifdef HANGUL_SANITIZER_ALLOCATOR
#define HANGUL_NEXT(name) __interceptor_##name
#else
#define HANGUL_NEXT(name) __libc_##name
#endif

extern "C" {
void *HANGUL_NEXT(malloc)(std::size_t);
void *HANGUL_NEXT(calloc)(std::size_t, std::size_t);
void *HANGUL_NEXT(realloc)(void *, std::size_t);
void HANGUL_NEXT(free)(void *);
}

namespace hangul_test::allocations {
namespace {

thread_local bool active = false;
thread_local std::size_t allowed = 0;
thread_local tally counts;

// Whether the allocation being made now may proceed; counts it either way.
bool admit() {
    if (!active) return true;
    if (counts.allocations >= allowed) {
        ++counts.refused;
        errno = ENOMEM;  // as the C library's allocator reports a failure
        return false;
    }
    return true;
}

void *counted(void *p) {
    if (active && p) ++counts.allocations;
    return p;
}

}  // namespace

void start(std::size_t succeed_first) {
    counts = {};
    allowed = succeed_first;
    active = true;
}

tally stop() {
    active = false;
    return counts;
}

}  // namespace hangul_test::allocations

using namespace hangul_test::allocations;

extern "C" void *malloc(std::size_t size) {
    if (!admit()) return nullptr;
    return counted(HANGUL_NEXT(malloc)(size));
}

extern "C" void *calloc(std::size_t count, std::size_t size) {
    if (!admit()) return nullptr;
    return counted(HANGUL_NEXT(calloc)(count, size));
}

extern "C" void *realloc(void *old, std::size_t size) {
    if (!admit()) return nullptr;
    return counted(HANGUL_NEXT(realloc)(old, size));
}

extern "C" void free(void *p) {
    if (active && p) ++counts.releases;
    HANGUL_NEXT(free)(p);
}
