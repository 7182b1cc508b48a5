// Loading and unloading: thousands of open / convert / close cycles through the host library,
// each of which loads the module and unloads it again, give the same output every time, leave
// the module unloaded after each close and keep nothing allocated, counted by replacing the C
// library's allocator (support/allocation_counter); the asan preset adds LeakSanitizer.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "hangul_iconv.h"
#include "support/allocation_counter.hpp"
#include "support/test_names.hpp"

namespace {

using namespace hangul_test;

constexpr std::size_t cycles_per_route = 2000;

struct route_case {
    const char *to, *from;
    const char *module_path;
    std::string text;
};

void PrintTo(const route_case &r, std::ostream *os) { *os << r.from << " to " << r.to; }

class load_cycles : public testing::TestWithParam<route_case> {};

// One cycle: load by opening, convert the text whole, unload by closing.
std::string cycle(const route_case &r) {
    hangul_iconv_t cd = hangul_iconv_open(r.to, r.from);
    if (cd == reinterpret_cast<hangul_iconv_t>(-1)) return std::string("open failed: ") + hangul_iconv_last_error();
    char out[64];
    const char *in = r.text.data();
    char *cursor = out;
    std::size_t in_left = r.text.size(), out_left = sizeof out;
    const std::size_t result = hangul_iconv(cd, &in, &in_left, &cursor, &out_left);
    hangul_iconv_close(cd);
    return std::to_string(result) + ":" + std::string(out, cursor);
}

// Whether the module is still mapped. The C library keeps the text of a failed dlopen until the
// next dlerror call after the one that reads it, so both calls are made.
bool is_loaded(const char *path) {
    void *library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!library) {
        dlerror();
        dlerror();
        return false;
    }
    dlclose(library);
    return true;
}

TEST_P(load_cycles, thousands_of_cycles_unload_the_module_and_keep_nothing) {
    const route_case &r = GetParam();
    // The first few cycles may leave what the dynamic loader keeps for the rest of the process
    // (two blocks, on this C library); from then on nothing may stay behind.
    const std::string expected = cycle(r);
    ASSERT_EQ(expected.rfind("0:", 0), 0u) << expected;
    for (int warm_up = 0; warm_up < 3; ++warm_up) ASSERT_EQ(cycle(r), expected);
    ASSERT_FALSE(is_loaded(r.module_path));

    allocations::start();
    std::size_t differing = 0, still_loaded = 0;
    for (std::size_t i = 0; i < cycles_per_route; ++i) {
        differing += cycle(r) != expected;
        still_loaded += is_loaded(r.module_path);
    }
    const allocations::tally t = allocations::stop();
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(still_loaded, 0u);
    EXPECT_GE(t.allocations, cycles_per_route);
    EXPECT_EQ(t.allocations, t.releases) << "cycles kept memory";
}

const std::string cp949_text = "A\xB0\xA1\x00\xC9\xA1\xA1\xA4z";  // A, U+AC00, NUL, UDC, U+00B7, z
INSTANTIATE_TEST_SUITE_P(
    , load_cycles,
    testing::Values(route_case{"UCS-2LE", "CP949", HANGUL_DECODER_LITTLE, std::string(cp949_text.data(), 9)},
                    route_case{"UCS-2BE", "CP949", HANGUL_DECODER_BIG, std::string(cp949_text.data(), 9)},
                    route_case{"UTF-8", "CP949", HANGUL_DECODER_BIG, std::string(cp949_text.data(), 9)},
                    route_case{"CP949", "UCS-2BE", HANGUL_ENCODER, std::string("\x00\x41\xAC\x00\xF7\x00", 6)},
                    route_case{"CP949", "UTF-8", HANGUL_ENCODER, std::string("A\xEA\xB0\x80\xC2\xB7", 6)}),
    [](const auto &instance) { return hangul_test::route_name(instance.param.from, instance.param.to); });

}  // namespace
