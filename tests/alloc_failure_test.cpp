// Allocation in the modules: _icv_open fails cleanly with ENOMEM when the allocator fails and a
// later open succeeds; open and close balance; a conversion allocates nothing at all, whatever
// its outcome. The program replaces the C library's allocator (support/allocation_counter).

#include <gtest/gtest.h>

#include <cerrno>

#include "support/allocation_counter.hpp"
#include "support/module.hpp"

namespace {

using namespace hangul_test;

class module_allocations : public testing::TestWithParam<const char *> {
  protected:
    module mod{GetParam()};
};

TEST_P(module_allocations, open_reports_enomem_leaks_nothing_and_a_later_open_succeeds) {
    errno = 0;
    allocations::start(0);
    void *handle = mod.open();
    const allocations::tally failed = allocations::stop();
    EXPECT_EQ(handle, ICV_FAILED_HANDLE);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(failed.refused, 1u);
    EXPECT_EQ(failed.allocations, failed.releases);

    allocations::start();
    handle = mod.open();
    ASSERT_NE(handle, ICV_FAILED_HANDLE);
    mod.close(handle);
    const allocations::tally opened = allocations::stop();
    EXPECT_EQ(opened.allocations, 1u);  // the handle record, and nothing else
    EXPECT_EQ(opened.releases, 1u);
}

TEST_P(module_allocations, a_conversion_allocates_nothing) {
    open_handle handle(mod);
    // Text of every kind for both directions, with an error in the middle and a lead byte or an
    // odd byte at the end; every call below fails or succeeds without allocating.
    const std::uint8_t text[] = {0x41, 0xB0, 0xA1, 0x00, 0xC9, 0xA1, 0xAC, 0x00, 0xA2, 0xE6, 0xD8, 0x00,
                                 0xC7, 0x41, 0xFE, 0xFE, 0x20, 0xAC, 0xFF, 0xFF, 0x81};
    char out[64];
    allocations::start(0);  // an allocation would fail the conversion, and be counted
    for (std::size_t size = 0; size <= sizeof text; ++size) {
        for (std::size_t room : {std::size_t{0}, std::size_t{3}, sizeof out}) {
            const char *in = reinterpret_cast<const char *>(text);
            char *cursor = out;
            std::size_t in_left = size, out_left = room;
            mod.iconv(handle.get(), &in, &in_left, &cursor, &out_left);
        }
    }
    mod.iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
    const allocations::tally during = allocations::stop();
    EXPECT_EQ(during.allocations, 0u);
    EXPECT_EQ(during.refused, 0u);
    EXPECT_EQ(during.releases, 0u);
}

INSTANTIATE_TEST_SUITE_P(, module_allocations, testing::Values(HANGUL_MODULE_PATHS));

}  // namespace
