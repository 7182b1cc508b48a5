// The code word helpers, which every module carries and exports as its own copy.

#include <gtest/gtest.h>

#include "hangul_core.h"
#include "support/module.hpp"
#include "support/test_names.hpp"

namespace {

// Checks the helpers that pack the UTF-8 bytes of a code point into one integer, last byte lowest,
// and take them apart again, along with the pair that maps user-defined indexes to such integers
// and back. The fixture loads one module per test parameter and then resolves the four functions
// from it, so the module has to stay declared ahead of the pointers. Tables written by hand pin
// the edges and the lenient cases, and two sweeps then run the functions against each other and
// against a separate encoder.
class common_utf : public testing::TestWithParam<const char *> {
  protected:
    hangul_test::module mod{GetParam()};
    code_word (*uni_to_utf8)(code_word) = mod.symbol<code_word(code_word)>("_uni_to_utf8");
    code_word (*utf8_to_uni)(code_word) = mod.symbol<code_word(code_word)>("_utf8_to_uni");
    code_word (*udcidx_to_utf)(std::int32_t) = mod.symbol<code_word(std::int32_t)>("_udcidx_to_utf");
    std::int32_t (*utf_to_udcidx)(code_word) = mod.symbol<std::int32_t(code_word)>("_utf_to_udcidx");
};

TEST_P(common_utf, code_point_to_utf8) {
    const struct {
        code_word u, utf8;
    } cases[] = {
        {0x0000, 0},          {0x007F, 0x7F},       {0x0080, 0xC280},     {0x07FF, 0xDFBF},
        {0x0800, 0xE0A080},   {0xAC00, 0xEAB080},   {0xD800, 0xEDA080},   {0xDFFF, 0xEDBFBF},
        {0xF700, 0xEF9C80},   {0xF8FF, 0xEFA3BF},   {0xFFFE, 0xEFBFBE},
        // beyond what three bytes carry: nothing, which also reads as U+0000
        {0xFFFF, 0},          {0x10000, 0},         {0xFFFFFFFF, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(uni_to_utf8(c.u), c.utf8) << std::hex << c.u;
}

// A value that fits in the low byte comes back unchanged. Otherwise four bits of byte 2 and six
// bits each of bytes 1 and 0 are joined, so 0x4100 gives (0x41 & 0x3F) << 6 = 0x40. Byte 3 has no
// effect.
TEST_P(common_utf, utf8_to_code_point_takes_bit_fields_without_validating) {
    const struct {
        code_word utf8, u;
    } cases[] = {
        {0x00000041, 0x41},   {0x00000080, 0x80},   {0x000000FF, 0xFF},   {0x0000C280, 0x80},
        {0x0000DFBF, 0x7FF},  {0x00E0A080, 0x800},  {0x00EAB080, 0xAC00}, {0x00EFBFBF, 0xFFFF},
        {0x00004100, 0x40},   {0x0000FFFF, 0xFFF},  {0x00010000, 0x1000}, {0x41000041, 0x41},
        {0xF09F9880, 0xF600},
    };
    for (const auto &c : cases) EXPECT_EQ(utf8_to_uni(c.utf8), c.u) << std::hex << c.utf8;
}

// The index is added to U+F700, so 187 gives U+F7BB, packed as 0xEF9EBB. An index outside 0 to 511
// gives 0xFFFF.
TEST_P(common_utf, udc_index_to_utf8) {
    const struct {
        std::int32_t index;
        code_word utf8;
    } cases[] = {
        {0, 0xEF9C80},     {187, 0xEF9EBB},   {188, 0xEF9EBC}, {511, 0xEFA3BF},
        {512, 0xFFFF},     {-1, 0xFFFF},      {INT32_MIN, 0xFFFF}, {INT32_MAX, 0xFFFF},
    };
    for (const auto &c : cases) EXPECT_EQ(udcidx_to_utf(c.index), c.utf8) << c.index;
}

// 0xEF9BBF is U+F6FF and 0xEFA480 is U+F900, the neighbours just outside the range. 0xF700 fails
// because it is a bare code point, not packed UTF-8.
TEST_P(common_utf, utf8_to_udc_index) {
    const struct {
        code_word utf8;
        std::int32_t index;
    } cases[] = {
        {0x00EF9C80, 0},   {0x00EF9EBB, 187}, {0x00EF9EBC, 188}, {0x00EFA3BF, 511},
        {0x00EF9BBF, -1},  {0x00EFA480, -1},  {0x0000F700, -1},  {0x0000FFFF, -1},
        {0x00000041, -1},
        // leniency: byte 0 is ignored, prefix bits are not checked
        {0x41EF9C80, 0},   {0x00FF9C80, 0},   {0x00EFDC80, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(utf_to_udcidx(c.utf8), c.index) << std::hex << c.utf8;
}

// A plain UTF-8 encoder, written apart from the module's: the module's output must be real
// UTF-8 for every code point it handles.
code_word reference_utf8(code_word u) {
    if (u < 0x80) return u;
    if (u < 0x800) return (0xC0u + (u >> 6)) * 0x100 + 0x80 + u % 64;
    return (0xE0u + (u >> 12)) * 0x10000 + (0x80 + (u >> 6) % 64) * 0x100 + 0x80 + u % 64;
}

TEST_P(common_utf, utf8_round_trips_over_the_whole_plane_below_ffff) {
    // The sweep ends at 0xFFFE because the helper answers 0 for 0xFFFF, which could not
    // round-trip.
    for (code_word u = 0; u <= 0xFFFE; ++u) {
        const code_word utf8 = uni_to_utf8(u);
        ASSERT_EQ(utf8, reference_utf8(u)) << std::hex << u;
        ASSERT_EQ(utf8_to_uni(utf8), u) << std::hex << u;
    }
}

TEST_P(common_utf, udc_index_round_trips_over_every_index) {
    for (std::int32_t i = 0; i <= 511; ++i) {
        ASSERT_EQ(utf8_to_uni(udcidx_to_utf(i)), static_cast<code_word>(0xF700 + i));
        ASSERT_EQ(utf_to_udcidx(udcidx_to_utf(i)), i);
    }
}

INSTANTIATE_TEST_SUITE_P(, common_utf, testing::Values(HANGUL_MODULE_PATHS),
                         [](const auto &instance) { return hangul_test::module_name(instance.param); });

}  // namespace
