// The host's UTF-8 steps against the module contract: whole characters, the cursor on the
// first byte of a failing character, and resumption after EINVAL and E2BIG.
#include "encodings.hpp"
#include "utf8.hpp"

#include "replay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace hangul_iconv_host;
using replay::from_hex;
using replay::to_hex;

const replay::convert_fn to_ucs2 = [](const char **in, std::size_t *il, char **out, std::size_t *ol) {
    return utf8_to_ucs2be(nullptr, in, il, out, ol);
};
const replay::convert_fn to_utf8 = [](const char **in, std::size_t *il, char **out, std::size_t *ol) {
    return ucs2be_to_utf8(nullptr, in, il, out, ol);
};

// Hand-written pairs of UTF-8 and the UCS-2BE it becomes, at the edges of each length.
struct valid_case {
    const char *what;
    const char *utf8;
    const char *ucs2;
};
const valid_case valid_cases[] = {
    {"NUL", "00", "00 00"},
    {"last one-byte", "7F", "00 7F"},
    {"first two-byte", "C2 80", "00 80"},
    {"last two-byte", "DF BF", "07 FF"},
    {"first three-byte", "E0 A0 80", "08 00"},
    {"Hangul syllable GA", "EA B0 80", "AC 00"},
    {"last before surrogates", "ED 9F BF", "D7 FF"},
    {"first after surrogates", "EE 80 80", "E0 00"},
    {"replacement character", "EF BF BD", "FF FD"},
    {"U+FFFF passes this step", "EF BF BF", "FF FF"},
    {"first four-byte becomes U+FFFD", "F0 90 80 80", "FF FD"},
    {"emoji becomes U+FFFD", "F0 9F 98 80", "FF FD"},
    {"last code point becomes U+FFFD", "F4 8F BF BF", "FF FD"},
};

TEST(Utf8ToUcs2, ConvertsEachLengthAtItsEdges) {
    for (const valid_case &c : valid_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(to_hex(replay::convert_all(to_ucs2, from_hex(c.utf8))), c.ucs2);
    }
}

// Ill-formed UTF-8: the errno and the number of bytes that -c skips (the longest prefix of a
// valid sequence, at least one byte).
struct invalid_case {
    const char *what;
    const char *bytes;
    int error;
    std::size_t skip;
};
const invalid_case invalid_cases[] = {
    {"overlong two-byte C0", "C0 80", EILSEQ, 1},
    {"overlong two-byte C1", "C1 BF", EILSEQ, 1},
    {"overlong three-byte", "E0 80 80", EILSEQ, 1},
    {"overlong three-byte, top", "E0 9F BF", EILSEQ, 1},
    {"overlong four-byte", "F0 80 80 80", EILSEQ, 1},
    {"overlong four-byte, top", "F0 8F BF BF", EILSEQ, 1},
    {"encoded high surrogate", "ED A0 80", EILSEQ, 1},
    {"encoded low surrogate", "ED BF BF", EILSEQ, 1},
    {"above U+10FFFF", "F4 90 80 80", EILSEQ, 1},
    {"F5", "F5 80 80 80", EILSEQ, 1},
    {"F8", "F8 88 80 80 80", EILSEQ, 1},
    {"FE", "FE", EILSEQ, 1},
    {"FF", "FF", EILSEQ, 1},
    {"lone continuation 80", "80", EILSEQ, 1},
    {"lone continuation BF", "BF", EILSEQ, 1},
    {"two-byte cut by ASCII", "C2 41", EILSEQ, 1},
    {"three-byte cut after two", "E1 80 41", EILSEQ, 2},
    {"four-byte cut after three", "F1 80 80 41", EILSEQ, 3},
    {"truncated two-byte", "C2", EINVAL, 1},
    {"truncated three-byte", "E1 80", EINVAL, 2},
    {"truncated four-byte", "F1 80 80", EINVAL, 3},
    {"truncated E0 is still a prefix", "E0", EINVAL, 1},
};

// Valid text before the bad bytes, cut at each character boundary so that the bad sequence
// moves through positions after characters of every length.
const std::string prefix = from_hex("41 EA B0 80 C3 A9 F0 9F 98 80 42");
const std::size_t prefix_cuts[] = {0, 1, 4, 6, 10, 11};

TEST(Utf8ToUcs2, StopsOnTheFirstByteOfAnInvalidSequenceAtEveryPosition) {
    for (const invalid_case &c : invalid_cases) {
        for (std::size_t cut : prefix_cuts) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(cut) + " bytes");
            const std::string good = prefix.substr(0, cut);
            // Followed by ASCII, a truncated sequence is invalid; at the end it is incomplete.
            const std::string input = good + from_hex(c.bytes) + (c.error == EINVAL ? "" : "Z");
            const replay::outcome o = replay::convert_once(to_ucs2, input, 64);
            EXPECT_EQ(o.result, replay::failed);
            EXPECT_EQ(o.error, c.error);
            EXPECT_EQ(o.consumed, cut);
            EXPECT_EQ(o.input_left_stored, input.size() - cut);
            EXPECT_EQ(to_hex(o.output), to_hex(replay::convert_all(to_ucs2, good)));
            EXPECT_EQ(o.room_left_stored, 64 - o.output.size());
        }
    }
}

TEST(Utf8ToUcs2, InputErrorsComeBeforeLackOfRoom) {
    EXPECT_EQ(replay::convert_once(to_ucs2, from_hex("C0 80"), 0).error, EILSEQ);
    EXPECT_EQ(replay::convert_once(to_ucs2, from_hex("E1 80"), 0).error, EINVAL);
    EXPECT_EQ(replay::convert_once(to_ucs2, from_hex("41"), 1).error, E2BIG);
}

TEST(Utf8InvalidLength, SkipsTheLongestValidPrefix) {
    for (const invalid_case &c : invalid_cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = from_hex(c.bytes);
        EXPECT_EQ(invalid_length(encoding::utf8, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()),
                  c.skip);
    }
    // A valid character that the target refuses is skipped whole.
    const std::string refused = from_hex("EF BF BF 41");
    EXPECT_EQ(invalid_length(encoding::utf8, reinterpret_cast<const unsigned char *>(refused.data()), refused.size()), 3u);
}

const std::string mixed_utf8 = from_hex("41 C3 A9 EA B0 80 F0 9F 98 80 00 EF BF BD 7A");
const std::string mixed_ucs2 = from_hex("00 41 00 E9 AC 00 FF FD 00 00 FF FD 00 7A");

TEST(Utf8ToUcs2, ResumesAfterEveryInputSplit) {
    replay::expect_resumes_at_every_split(to_ucs2, mixed_utf8, mixed_ucs2);
}

TEST(Utf8ToUcs2, ResumesAfterEveryOutputRoom) {
    replay::expect_resumes_at_every_room(to_ucs2, mixed_utf8, mixed_ucs2);
}

TEST(Utf8Steps, FlushAndEmptyInputTouchNothing) {
    for (const replay::convert_fn *step : {&to_ucs2, &to_utf8}) {
        EXPECT_EQ((*step)(nullptr, nullptr, nullptr, nullptr), 0u);
        const char *null_cursor = nullptr;
        EXPECT_EQ((*step)(&null_cursor, nullptr, nullptr, nullptr), 0u);
        const replay::outcome empty = replay::convert_once(*step, "", 0);
        EXPECT_EQ(empty.result, 0u);
        EXPECT_EQ(empty.room_left_stored, 0u);
    }
}

TEST(Utf8Steps, SuccessLeavesErrnoUntouched) {
    const std::string input = from_hex("EA B0 80");
    const char *in = input.data();
    std::size_t in_left = input.size();
    char out[4];
    char *o = out;
    std::size_t out_left = sizeof out;
    errno = EDOM;
    ASSERT_EQ(utf8_to_ucs2be(nullptr, &in, &in_left, &o, &out_left), 0u);
    EXPECT_EQ(errno, EDOM);
}

const valid_case ucs2_to_utf8_cases[] = {
    {"NUL", "00", "00 00"},
    {"last one-byte", "7F", "00 7F"},
    {"first two-byte", "C2 80", "00 80"},
    {"last two-byte", "DF BF", "07 FF"},
    {"first three-byte", "E0 A0 80", "08 00"},
    {"Hangul syllable GA", "EA B0 80", "AC 00"},
    {"replacement character", "EF BF BD", "FF FD"},
};

TEST(Ucs2ToUtf8, ConvertsEachLengthAtItsEdges) {
    for (const valid_case &c : ucs2_to_utf8_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(to_hex(replay::convert_all(to_utf8, from_hex(c.ucs2))), c.utf8);
    }
}

TEST(Ucs2ToUtf8, RefusesSurrogatesAndStopsInsideAUnit) {
    for (const char *bad : {"D8 00 DC 00", "DB FF", "DC 00", "DF FF"}) {
        SCOPED_TRACE(bad);
        const replay::outcome o = replay::convert_once(to_utf8, from_hex("00 41") + from_hex(bad), 16);
        EXPECT_EQ(o.error, EILSEQ);
        EXPECT_EQ(o.consumed, 2u);
        EXPECT_EQ(o.output, "A");
    }
    const replay::outcome odd = replay::convert_once(to_utf8, from_hex("AC 00 00"), 16);
    EXPECT_EQ(odd.error, EINVAL);
    EXPECT_EQ(odd.consumed, 2u);
    EXPECT_EQ(to_hex(odd.output), "EA B0 80");
}

TEST(Ucs2ToUtf8, ResumesAfterEverySplitAndRoom) {
    const std::string ucs2 = from_hex("00 41 00 E9 AC 00 FF FD 00 00 00 7A");
    const std::string utf8 = from_hex("41 C3 A9 EA B0 80 EF BF BD 00 7A");
    replay::expect_resumes_at_every_split(to_utf8, ucs2, utf8);
    replay::expect_resumes_at_every_room(to_utf8, ucs2, utf8);
}

// Every UCS-2 unit outside the surrogates survives the round trip through UTF-8, with the
// length that its range demands, and every surrogate is refused.
TEST(Utf8Steps, EveryUcs2UnitRoundTrips) {
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        const std::string ucs2{static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
        const replay::outcome utf8 = replay::convert_once(to_utf8, ucs2, 3);
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            ASSERT_EQ(utf8.error, EILSEQ) << unit;
            continue;
        }
        ASSERT_EQ(utf8.result, 0u) << unit;
        ASSERT_EQ(utf8.output.size(), unit < 0x80 ? 1u : unit < 0x800 ? 2u : 3u) << unit;
        const replay::outcome back = replay::convert_once(to_ucs2, utf8.output, 2);
        ASSERT_EQ(back.result, 0u) << unit;
        ASSERT_EQ(back.output, ucs2) << unit;
    }
}

// Every code point beyond U+FFFF, as a four-byte sequence, is one character that becomes
// U+FFFD; scan_utf8 decodes it to the right value.
TEST(Utf8Steps, EverySupplementaryCodePointBecomesOneReplacement) {
    for (char32_t cp = 0x10000; cp <= 0x10FFFF; ++cp) {
        const unsigned char bytes[4] = {static_cast<unsigned char>(0xF0 | cp >> 18),
                                        static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F)),
                                        static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F)),
                                        static_cast<unsigned char>(0x80 | (cp & 0x3F))};
        const utf8_scan s = scan_utf8(bytes, 4);
        ASSERT_EQ(s.what, utf8_scan::valid) << static_cast<unsigned>(cp);
        ASSERT_EQ(s.length, 4u);
        ASSERT_EQ(static_cast<unsigned>(s.code_point), static_cast<unsigned>(cp));
    }
    EXPECT_EQ(to_hex(replay::convert_all(to_ucs2, from_hex("F0 90 80 80 F4 8F BF BF"))), "FF FD FF FD");
}

}  // namespace
