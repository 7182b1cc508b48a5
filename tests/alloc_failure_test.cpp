// _icv_open when the C library's allocator fails. This program interposes malloc and calloc:
// the modules' references resolve to these, which fail on request and otherwise forward to the
// C library.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>

#include "support/module.hpp"

extern "C" void *__libc_malloc(std::size_t);
extern "C" void *__libc_calloc(std::size_t, std::size_t);

namespace {
thread_local bool fail_allocations = false;
}

extern "C" void *malloc(std::size_t size) {
    if (fail_allocations) return nullptr;
    return __libc_malloc(size);
}

extern "C" void *calloc(std::size_t count, std::size_t size) {
    if (fail_allocations) return nullptr;
    return __libc_calloc(count, size);
}

namespace {

class alloc_failure : public testing::TestWithParam<const char *> {};

TEST_P(alloc_failure, open_reports_enomem_and_a_later_open_succeeds) {
    hangul_test::module mod(GetParam());
    errno = 0;
    fail_allocations = true;
    void *handle = mod.open();
    fail_allocations = false;
    EXPECT_EQ(handle, ICV_FAILED_HANDLE);
    EXPECT_EQ(errno, ENOMEM);

    handle = mod.open();
    ASSERT_NE(handle, ICV_FAILED_HANDLE);
    mod.close(handle);
}

INSTANTIATE_TEST_SUITE_P(, alloc_failure, testing::Values(HANGUL_MODULE_PATHS));

}  // namespace
