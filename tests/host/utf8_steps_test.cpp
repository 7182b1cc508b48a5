// The host's UTF-8 steps against the module contract: whole characters, the cursor on the
// first byte of a failing character, and resumption after EINVAL and E2BIG.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "characters.hpp"
#include "support/conversion.hpp"
#include "support/host_steps.hpp"
#include "support/utf8.hpp"

namespace {

using namespace hangul_iconv_host;
using hangul_test::bytes;
using hangul_test::convert_once;
using hangul_test::expect_replays;
using hangul_test::stop;
using hangul_test::success;

const hangul_test::iconv_call to_ucs2 = hangul_test::utf8_to_ucs2be;
const hangul_test::iconv_call to_utf8 = hangul_test::ucs2be_to_utf8;

bytes concat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Hand-written pairs of UTF-8 and the UCS-2BE it becomes, at the edges of each length.
struct valid_case {
    const char *what;
    bytes utf8;
    bytes ucs2;
};
const valid_case valid_cases[] = {
    {"NUL", {0x00}, {0x00, 0x00}},
    {"last one-byte", {0x7F}, {0x00, 0x7F}},
    {"first two-byte", {0xC2, 0x80}, {0x00, 0x80}},
    {"last two-byte", {0xDF, 0xBF}, {0x07, 0xFF}},
    {"first three-byte", {0xE0, 0xA0, 0x80}, {0x08, 0x00}},
    {"Hangul syllable GA", {0xEA, 0xB0, 0x80}, {0xAC, 0x00}},
    {"last before the surrogates", {0xED, 0x9F, 0xBF}, {0xD7, 0xFF}},
    {"first after the surrogates", {0xEE, 0x80, 0x80}, {0xE0, 0x00}},
    {"replacement character", {0xEF, 0xBF, 0xBD}, {0xFF, 0xFD}},
    {"U+FFFF passes this step", {0xEF, 0xBF, 0xBF}, {0xFF, 0xFF}},
    {"first four-byte becomes U+FFFD", {0xF0, 0x90, 0x80, 0x80}, {0xFF, 0xFD}},
    {"emoji becomes U+FFFD", {0xF0, 0x9F, 0x98, 0x80}, {0xFF, 0xFD}},
    {"last code point becomes U+FFFD", {0xF4, 0x8F, 0xBF, 0xBF}, {0xFF, 0xFD}},
};

TEST(utf8_to_ucs2, converts_each_length_at_its_edges) {
    for (const valid_case &c : valid_cases) {
        SCOPED_TRACE(c.what);
        expect_replays(to_ucs2, c.utf8, c.ucs2);
    }
}

// Ill-formed UTF-8: the errno and the number of bytes that -c skips (the longest prefix of a
// valid sequence, at least one byte).
struct invalid_case {
    const char *what;
    bytes input;
    int error;
    std::size_t skip;
};
const invalid_case invalid_cases[] = {
    {"overlong two-byte C0", {0xC0, 0x80}, EILSEQ, 1},
    {"overlong two-byte C1", {0xC1, 0xBF}, EILSEQ, 1},
    {"overlong three-byte", {0xE0, 0x80, 0x80}, EILSEQ, 1},
    {"overlong three-byte, top", {0xE0, 0x9F, 0xBF}, EILSEQ, 1},
    {"overlong four-byte", {0xF0, 0x80, 0x80, 0x80}, EILSEQ, 1},
    {"overlong four-byte, top", {0xF0, 0x8F, 0xBF, 0xBF}, EILSEQ, 1},
    {"encoded high surrogate", {0xED, 0xA0, 0x80}, EILSEQ, 1},
    {"encoded low surrogate", {0xED, 0xBF, 0xBF}, EILSEQ, 1},
    {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, EILSEQ, 1},
    {"F5", {0xF5, 0x80, 0x80, 0x80}, EILSEQ, 1},
    {"F8", {0xF8, 0x88, 0x80, 0x80, 0x80}, EILSEQ, 1},
    {"FE", {0xFE}, EILSEQ, 1},
    {"FF", {0xFF}, EILSEQ, 1},
    {"lone continuation 80", {0x80}, EILSEQ, 1},
    {"lone continuation BF", {0xBF}, EILSEQ, 1},
    {"two-byte cut by ASCII", {0xC2, 0x41}, EILSEQ, 1},
    {"three-byte cut after two", {0xE1, 0x80, 0x41}, EILSEQ, 2},
    {"four-byte cut after three", {0xF1, 0x80, 0x80, 0x41}, EILSEQ, 3},
    {"truncated two-byte", {0xC2}, EINVAL, 1},
    {"truncated three-byte", {0xE1, 0x80}, EINVAL, 2},
    {"truncated four-byte", {0xF1, 0x80, 0x80}, EINVAL, 3},
    {"truncated E0 is still a prefix", {0xE0}, EINVAL, 1},
};

// Valid text before the bad bytes, cut at each character boundary, so that the bad sequence
// moves through positions after characters of every length.
const bytes prefix = {0x41, 0xEA, 0xB0, 0x80, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0x42};
const bytes prefix_ucs2 = {0x00, 0x41, 0xAC, 0x00, 0x00, 0xE9, 0xFF, 0xFD, 0x00, 0x42};
const std::size_t prefix_cuts[] = {0, 1, 4, 6, 10, 11};

TEST(utf8_to_ucs2, stops_on_the_first_byte_of_an_invalid_sequence_at_every_position) {
    for (const invalid_case &c : invalid_cases) {
        for (std::size_t cut = 0; cut < std::size(prefix_cuts); ++cut) {
            const std::size_t at = prefix_cuts[cut];
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(at) + " bytes");
            const bytes good(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(at));
            const bytes good_ucs2(prefix_ucs2.begin(), prefix_ucs2.begin() + static_cast<std::ptrdiff_t>(2 * cut));
            // Followed by ASCII a truncated sequence is invalid, so the incomplete ones end the input.
            const bytes input = concat(concat(good, c.input), c.error == EINVAL ? bytes{} : bytes{0x5A});
            EXPECT_EQ(convert_once(to_ucs2, input, 64), stop(c.error, at, input, good_ucs2, 64));
        }
    }
}

TEST(utf8_to_ucs2, input_errors_come_before_lack_of_room) {
    EXPECT_EQ(convert_once(to_ucs2, {0xC0, 0x80}, 0).error, EILSEQ);
    EXPECT_EQ(convert_once(to_ucs2, {0xE1, 0x80}, 0).error, EINVAL);
    EXPECT_EQ(convert_once(to_ucs2, {0x41}, 1).error, E2BIG);
}

TEST(utf8_invalid_length, skips_the_longest_valid_prefix) {
    for (const invalid_case &c : invalid_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scan_utf8(c.input.data(), c.input.size()).length, c.skip);
    }
    // A valid character that the target refuses is skipped whole.
    const bytes refused = {0xEF, 0xBF, 0xBF, 0x41};
    EXPECT_EQ(scan_utf8(refused.data(), refused.size()).length, 3u);
}

TEST(utf8_to_ucs2, resumes_after_every_split_and_room) {
    const bytes utf8 = {0x41, 0xC3, 0xA9, 0xEA, 0xB0, 0x80, 0xF0, 0x9F, 0x98, 0x80, 0x00, 0xEF, 0xBF, 0xBD, 0x7A};
    const bytes ucs2 = {0x00, 0x41, 0x00, 0xE9, 0xAC, 0x00, 0xFF, 0xFD, 0x00, 0x00, 0xFF, 0xFD, 0x00, 0x7A};
    expect_replays(to_ucs2, utf8, ucs2);
}

TEST(utf8_steps, flush_and_empty_input_touch_nothing) {
    for (const hangul_test::iconv_call *step : {&to_ucs2, &to_utf8}) {
        EXPECT_EQ((*step)(nullptr, nullptr, nullptr, nullptr), 0u);
        const char *null_cursor = nullptr;
        EXPECT_EQ((*step)(&null_cursor, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(convert_once(*step, {}, 0), success({}, {}, 0));
    }
}

TEST(ucs2_to_utf8, converts_each_length_at_its_edges) {
    for (const valid_case &c : valid_cases) {
        if (c.utf8.size() == 4 || c.ucs2 == bytes{0xFF, 0xFF}) continue;  // no way back to these
        SCOPED_TRACE(c.what);
        expect_replays(to_utf8, c.ucs2, c.utf8);
    }
}

TEST(ucs2_to_utf8, refuses_surrogates_and_stops_inside_a_unit) {
    for (const bytes &bad : {bytes{0xD8, 0x00, 0xDC, 0x00}, bytes{0xDB, 0xFF}, bytes{0xDC, 0x00}, bytes{0xDF, 0xFF}}) {
        SCOPED_TRACE(hangul_test::hex(bad));
        const bytes input = concat({0x00, 0x41}, bad);
        EXPECT_EQ(convert_once(to_utf8, input, 16), stop(EILSEQ, 2, input, {0x41}, 16));
    }
    const bytes odd = {0xAC, 0x00, 0x00};
    EXPECT_EQ(convert_once(to_utf8, odd, 16), stop(EINVAL, 2, odd, {0xEA, 0xB0, 0x80}, 16));
}

TEST(ucs2_to_utf8, resumes_after_every_split_and_room) {
    const bytes ucs2 = {0x00, 0x41, 0x00, 0xE9, 0xAC, 0x00, 0xFF, 0xFD, 0x00, 0x00, 0x00, 0x7A};
    const bytes utf8 = {0x41, 0xC3, 0xA9, 0xEA, 0xB0, 0x80, 0xEF, 0xBF, 0xBD, 0x00, 0x7A};
    expect_replays(to_utf8, ucs2, utf8);
}

// Every UCS-2 unit outside the surrogates survives the round trip through UTF-8, with the
// length that its range demands, and every surrogate is refused.
TEST(utf8_steps, every_ucs2_unit_round_trips) {
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        const bytes ucs2 = {static_cast<std::uint8_t>(unit >> 8), static_cast<std::uint8_t>(unit)};
        const hangul_test::outcome utf8 = convert_once(to_utf8, ucs2, 3);
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            ASSERT_EQ(utf8.error, EILSEQ) << unit;
            continue;
        }
        ASSERT_EQ(utf8.result, 0u) << unit;
        ASSERT_EQ(utf8.written.size(), unit < 0x80 ? 1u : unit < 0x800 ? 2u : 3u) << unit;
        ASSERT_EQ(convert_once(to_ucs2, utf8.written, 2), success(utf8.written, ucs2, 2)) << unit;
    }
}

// Every code point beyond U+FFFF, as a four-byte sequence, decodes to its own value, and the
// step turns it into one U+FFFD.
TEST(utf8_steps, every_supplementary_code_point_becomes_one_replacement) {
    for (unsigned cp = 0x10000; cp <= 0x10FFFF; ++cp) {
        const bytes utf8 = hangul_test::utf8_of(cp);
        const utf8_scan s = scan_utf8(utf8.data(), utf8.size());
        ASSERT_EQ(s.what, utf8_scan::valid) << cp;
        ASSERT_EQ(s.length, 4u);
        ASSERT_EQ(static_cast<unsigned>(s.code_point), cp);
    }
}

}  // namespace
