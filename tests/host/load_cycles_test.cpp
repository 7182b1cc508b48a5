// Loading once: thousands of open / convert / close cycles through the host library give the
// same output every time, load the module by the first open and keep it loaded, and allocate
// nothing in each cycle but the conversion and the module's handle record, all released again,
// counted by replacing the C library's allocator (support/allocation_counter); the asan preset
// adds LeakSanitizer.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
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

// What one cycle gave, in a value that needs no allocation of its own to build or compare.
struct outcome {
    bool opened = false;
    std::size_t result = 0;
    std::size_t written = 0;
    std::array<char, 64> output{};
    bool operator==(const outcome &) const = default;
};

// One cycle: open, convert the text whole, close.
outcome cycle(const route_case &r) {
    outcome o;
    hangul_iconv_t cd = hangul_iconv_open(r.to, r.from);
    if (cd == HANGUL_ICONV_FAILED_HANDLE) return o;
    o.opened = true;
    char *in = const_cast<char *>(r.text.data());
    char *cursor = o.output.data();
    std::size_t in_left = r.text.size(), out_left = o.output.size();
    o.result = hangul_iconv(cd, &in, &in_left, &cursor, &out_left);
    o.written = o.output.size() - out_left;
    hangul_iconv_close(cd);
    return o;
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

TEST_P(load_cycles, thousands_of_cycles_load_the_module_once_and_keep_nothing) {
    const route_case &r = GetParam();
    ASSERT_FALSE(is_loaded(r.module_path));
    // The first cycle loads the module, which stays loaded with what the loader keeps for it.
    const outcome expected = cycle(r);
    ASSERT_TRUE(expected.opened) << hangul_iconv_last_error();
    ASSERT_EQ(expected.result, 0u);
    ASSERT_TRUE(is_loaded(r.module_path));

    allocations::start();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < cycles_per_route; ++i) differing += cycle(r) != expected;
    const allocations::tally t = allocations::stop();
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(is_loaded(r.module_path));
    // A load, or a message built on success, would add allocations of its own.
    EXPECT_EQ(t.allocations, (allocations::counts_operator_new ? 2 : 1) * cycles_per_route)
        << "the conversion and the module's handle record, per cycle";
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
