// Allocation in the modules and the host library: an open fails cleanly with ENOMEM whichever
// of its allocations fails, releases what it took, and a later open succeeds, both the first
// open of a route (which loads its module) and a later one; open and close balance; a
// conversion allocates nothing at all, whatever its outcome. The program replaces the C
// library's allocator (support/allocation_counter).

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <thread>

#include "hangul_iconv.h"
#include "support/allocation_counter.hpp"
#include "support/module.hpp"
#include "support/test_names.hpp"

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

INSTANTIATE_TEST_SUITE_P(, module_allocations, testing::Values(HANGUL_MODULE_PATHS),
                         [](const auto &instance) { return hangul_test::module_name(instance.param); });

struct host_pair {
    const char *to, *from;
};

void PrintTo(const host_pair &p, std::ostream *os) { *os << p.from << " to " << p.to; }

const auto failed_open = HANGUL_ICONV_FAILED_HANDLE;

// Fails the first, then the second, ... allocation of an open until the open needs no more.
// Each failure is made twice: the first time may leave what the C library keeps for the rest
// of the process (the text of an error number, say); the second must release all it took.
void expect_enomem_at_every_allocation(const host_pair &pair) {
    std::size_t failures = 0;
    for (std::size_t succeed_first = 0;; ++succeed_first) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(succeed_first));
        allocations::tally t;
        hangul_iconv_t cd = failed_open;
        for (int attempt = 0; attempt < 2 && (attempt == 0 || cd == failed_open); ++attempt) {
            errno = 0;
            allocations::start(succeed_first);
            cd = hangul_iconv_open(pair.to, pair.from);
            t = allocations::stop();
            if (cd == failed_open) {
                EXPECT_EQ(errno, ENOMEM) << hangul_iconv_last_error();
            }
        }
        if (cd != failed_open) {
            EXPECT_EQ(t.refused, 0u);
            EXPECT_EQ(hangul_iconv_close(cd), 0);
            break;
        }
        ++failures;
        EXPECT_EQ(t.allocations, t.releases) << "a failed open kept memory";
        ASSERT_LT(succeed_first, 1000u);
    }
    EXPECT_GT(failures, 0u);
}

// Before the host has loaded any module: what the dynamic loader keeps for the rest of the
// process after each of the first two loads (a block each, on this C library), made to stay
// by loading and unloading a module directly, and the text of the last failed open, on the heap.
class host_first_open_allocations : public testing::TestWithParam<host_pair> {
  protected:
    static void SetUpTestSuite() {
        for (int warm_up = 0; warm_up < 3; ++warm_up) dlclose(dlopen(HANGUL_ENCODER, RTLD_NOW | RTLD_LOCAL));
        hangul_iconv_open("an encoding name too long for any short-string buffer", "CP949");
    }
};

TEST_P(host_first_open_allocations, loading_fails_with_enomem_at_every_allocation_and_leaks_nothing) {
    expect_enomem_at_every_allocation(GetParam());
}

// Every module loaded, as after the first open of each route; and the text of the last failed
// open, on the heap.
class host_allocations : public testing::TestWithParam<host_pair> {
  protected:
    static void SetUpTestSuite() {
        const char *from = nullptr, *to = nullptr;
        for (std::size_t i = 0; hangul_iconv_pair(i, &from, &to) == 0; ++i) hangul_iconv_close(hangul_iconv_open(to, from));
        hangul_iconv_open("an encoding name too long for any short-string buffer", "CP949");
    }
    hangul_iconv_t open() const { return hangul_iconv_open(GetParam().to, GetParam().from); }
};

TEST_P(host_allocations, open_fails_with_enomem_at_every_allocation_and_leaks_nothing) {
    expect_enomem_at_every_allocation(GetParam());
}

TEST_P(host_allocations, open_and_close_balance_and_a_conversion_allocates_nothing) {
    allocations::start();
    hangul_iconv_t cd = open();
    ASSERT_NE(cd, failed_open) << hangul_iconv_last_error();
    const allocations::tally opened = allocations::stop();

    const char text[] = "A\xB0\xA1\x00\xAC\xC7\x41";
    char out[64];
    allocations::start(0);
    for (std::size_t size = 0; size <= sizeof text - 1; ++size) {
        for (std::size_t room : {std::size_t{0}, std::size_t{3}, sizeof out}) {
            char *in = const_cast<char *>(text);
            char *cursor = out;
            std::size_t in_left = size, out_left = room;
            hangul_iconv(cd, &in, &in_left, &cursor, &out_left);
        }
    }
    const allocations::tally during = allocations::stop();
    EXPECT_EQ(during.allocations + during.refused, 0u);

    allocations::start();
    EXPECT_EQ(hangul_iconv_close(cd), 0);
    const allocations::tally closed = allocations::stop();
    EXPECT_EQ(opened.allocations, allocations::counts_operator_new ? 2u : 1u) << "the conversion and the module's handle record";
    EXPECT_EQ(opened.allocations + closed.allocations, opened.releases + closed.releases);
}

// Every route: a module alone, and a module chained with a UTF-8 step.
const auto every_route = testing::Values(host_pair{"UCS-2LE", "CP949"}, host_pair{"UCS-2BE", "CP949"},
                                         host_pair{"CP949", "UCS-2BE"}, host_pair{"UTF-8", "CP949"},
                                         host_pair{"CP949", "UTF-8"});
const auto route_name = [](const auto &instance) { return hangul_test::route_name(instance.param.from, instance.param.to); };
INSTANTIATE_TEST_SUITE_P(, host_first_open_allocations, every_route, route_name);
INSTANTIATE_TEST_SUITE_P(, host_allocations, every_route, route_name);

}  // namespace

// A thread's first failed open, with no memory to be had at all, fails like any other: keeping
// its message takes no allocation that could end the process (as registering a thread-local
// destructor would).
TEST(host_first_failure_on_a_thread, needs_no_memory) {
    int error = 0;
    bool failed = false;
    std::thread([&] {
        allocations::start(0);
        failed = hangul_iconv_open("NO-SUCH-ENCODING", "CP949") == failed_open;
        error = errno;
        allocations::stop();
    }).join();
    EXPECT_TRUE(failed);
    EXPECT_TRUE(error == ENOMEM || error == EINVAL) << error;
}
