// The life of a handle: a closed handle is refused, not used, by every function that takes one
// (run under the asan preset, this also shows that nothing freed is read); two threads closing
// one handle at once; the last error after a successful open; the version. And what the
// functions that take a handle do: write the target's substitute, skip invalid input, tell a
// stop's kind, count the latest call's substitutions and omissions, refuse arguments no buffer
// can have.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "hangul_iconv.h"
#include "hangul_iconv.hpp"
#include "support/outcome.hpp"

namespace {

using hangul_test::bytes;

const auto failed_handle = HANGUL_ICONV_FAILED_HANDLE;

hangul_iconv_t open_route(const char *to = "UTF-8", const char *from = "CP949") {
    const hangul_iconv_t cd = hangul_iconv_open(to, from);
    EXPECT_NE(cd, failed_handle) << hangul_iconv_last_error();
    return cd;
}

// Every function that takes a handle refuses cd with EBADF and stores nothing.
void expect_refused(hangul_iconv_t cd) {
    char text[] = "\xB0\xA1";
    char *in = text;
    std::size_t in_left = 2, out_left = 8;
    char out[8], *cursor = out;
    errno = 0;
    EXPECT_EQ(hangul_iconv(cd, &in, &in_left, &cursor, &out_left), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(in, text);
    EXPECT_EQ(in_left, 2u);
    EXPECT_EQ(cursor, out);
    EXPECT_EQ(out_left, 8u);
    errno = 0;
    EXPECT_EQ(hangul_iconv(cd, nullptr, nullptr, nullptr, nullptr), HANGUL_ICONV_FAILED_SIZE);  // a flush
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(hangul_iconv(cd, &in, &in_left, nullptr, nullptr), HANGUL_ICONV_FAILED_SIZE);  // before EFAULT
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(in_left, 2u);
    errno = 0;
    EXPECT_EQ(hangul_iconv_skip_invalid(cd, &in, &in_left), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(in_left, 2u);
    errno = 0;
    EXPECT_EQ(hangul_iconv_write_substitute(cd, &cursor, &out_left), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(cursor, out);
    EXPECT_EQ(out_left, 8u);
    unsigned long code = 0;
    errno = 0;
    EXPECT_EQ(hangul_iconv_unconvertible(cd, in, in_left, &code), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(hangul_iconv_substitutions(cd), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(hangul_iconv_omitted(cd, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(hangul_iconv_close(cd), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(handles, null_and_all_ones_handles_are_refused) {
    expect_refused(nullptr);
    expect_refused(failed_handle);
}

TEST(handles, a_closed_handle_is_refused_on_every_route) {
    const char *from = nullptr, *to = nullptr;
    for (std::size_t i = 0; hangul_iconv_pair(i, &from, &to) == 0; ++i) {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        const hangul_iconv_t cd = open_route(to, from);
        ASSERT_EQ(hangul_iconv_close(cd), 0);
        expect_refused(cd);
    }
}

// The promise of the header: a freed place is reused only after at least 32 later opens, while
// other handles stay open as well.
TEST(handles, a_closed_handle_stays_refused_through_32_later_opens) {
    std::vector<hangul_iconv_t> kept_open;
    for (int i = 0; i < 10; ++i) kept_open.push_back(open_route());
    const hangul_iconv_t closed = open_route();
    ASSERT_EQ(hangul_iconv_close(closed), 0);
    for (int later = 0; later < 32; ++later) {
        SCOPED_TRACE("later opens: " + std::to_string(later));
        const hangul_iconv_t cd = open_route();
        EXPECT_NE(cd, closed);
        expect_refused(closed);
        EXPECT_EQ(hangul_iconv_close(cd), 0);
    }
    for (const hangul_iconv_t cd : kept_open) EXPECT_EQ(hangul_iconv_close(cd), 0);
}

// More handles open at once than the library keeps places for without allocating.
TEST(handles, many_handles_open_at_once_are_all_distinct_and_close_once) {
    std::vector<hangul_iconv_t> open;
    for (int i = 0; i < 300; ++i) open.push_back(open_route("UCS-2LE"));
    std::vector<hangul_iconv_t> sorted = open;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const hangul_iconv_t cd : open) EXPECT_EQ(hangul_iconv_close(cd), 0);
    for (const hangul_iconv_t cd : open) expect_refused(cd);
}

TEST(handles, two_threads_closing_one_handle_at_once_close_it_once) {
    for (int round = 0; round < 200; ++round) {
        const hangul_iconv_t cd = open_route();
        int results[2] = {0, 0}, errors[2] = {0, 0};
        std::latch start(2);
        std::vector<std::thread> closers;
        for (int t = 0; t < 2; ++t)
            closers.emplace_back([&, t] {
                start.arrive_and_wait();
                results[t] = hangul_iconv_close(cd);
                errors[t] = errno;
            });
        for (auto &t : closers) t.join();
        ASSERT_EQ(results[0] + results[1], -1) << "round " << round;
        EXPECT_EQ(errors[results[0] == 0 ? 1 : 0], EBADF);
    }
}

TEST(handles, a_successful_open_clears_the_last_error) {
    ASSERT_EQ(hangul_iconv_open("UTF-8", "EBCDIC"), failed_handle);
    ASSERT_STRNE(hangul_iconv_last_error(), "");
    const hangul_iconv_t cd = open_route();
    EXPECT_STREQ(hangul_iconv_last_error(), "");
    hangul_iconv_close(cd);
}

// The substitute written where a caller passed over what the conversion refused, on every
// route's shape: in the target's form and order, after the mark of a marked target when it is
// the first output, and never a second mark; too little room writes nothing.
TEST(handles, write_substitute_writes_the_targets_substitute_as_the_next_output) {
    const bool little = std::endian::native == std::endian::little;
    const auto machine = [little](bytes big_endian) {
        if (little) std::reverse(big_endian.begin(), big_endian.end());
        return big_endian;
    };
    const bytes mark16 = machine({0xFE, 0xFF}), fffd16 = machine({0xFF, 0xFD}), a16 = machine({0x00, 0x41});
    const bytes mark32 = machine({0, 0, 0xFE, 0xFF}), fffd32 = machine({0, 0, 0xFF, 0xFD}), a32 = machine({0, 0, 0, 0x41});
    const auto join = [](std::initializer_list<bytes> parts) {
        bytes all;
        for (const bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct substitute_case {
        const char *to, *from;
        bytes a;            // "A" in the source
        std::size_t first;  // bytes of the first substitute, with the mark before it
        bytes expected;     // substitute, A, substitute, A
    };
    const substitute_case cases[] = {
        {"UTF-8", "CP949", {0x41}, 3, {0xEF, 0xBF, 0xBD, 0x41, 0xEF, 0xBF, 0xBD, 0x41}},
        {"UTF-16", "CP949", {0x41}, 4, join({mark16, fffd16, a16, fffd16, a16})},
        {"UTF-32", "CP949", {0x41}, 8, join({mark32, fffd32, a32, fffd32, a32})},
        {"UTF-16LE", "CP949", {0x41}, 2, {0xFD, 0xFF, 0x41, 0x00, 0xFD, 0xFF, 0x41, 0x00}},
        {"UCS-2BE", "CP949", {0x41}, 2, {0xFF, 0xFD, 0x00, 0x41, 0xFF, 0xFD, 0x00, 0x41}},
        {"UTF-32BE", "CP949", {0x41}, 4, {0, 0, 0xFF, 0xFD, 0, 0, 0, 0x41, 0, 0, 0xFF, 0xFD, 0, 0, 0, 0x41}},
        {"CP949", "UTF-8", {0x41}, 1, {'?', 'A', '?', 'A'}},
        {"CP949", "UCS-2BE", {0x00, 0x41}, 1, {'?', 'A', '?', 'A'}},
    };
    for (const substitute_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        hangul::iconv_handle cd(c.to, c.from);
        ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
        bytes out(64);
        char *cursor = reinterpret_cast<char *>(out.data());
        std::size_t room = out.size();
        for (std::size_t short_room = 0; short_room < c.first; ++short_room) {
            char *short_cursor = cursor;
            std::size_t left = short_room;
            errno = 0;
            EXPECT_EQ(hangul_iconv_write_substitute(cd.get(), &short_cursor, &left), HANGUL_ICONV_FAILED_SIZE);
            EXPECT_EQ(errno, E2BIG);
            EXPECT_EQ(short_cursor, cursor);
            EXPECT_EQ(left, short_room);
        }
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(hangul_iconv_write_substitute(cd.get(), &cursor, &room), 0u);
            bytes a = c.a;
            char *in = reinterpret_cast<char *>(a.data());
            std::size_t in_left = a.size();
            ASSERT_EQ(cd.convert(&in, &in_left, &cursor, &room), 0u);
        }
        out.resize(out.size() - room);
        EXPECT_EQ(out, c.expected);
    }
}

// What -c skips after EILSEQ, per source encoding.
TEST(handles, skip_invalid_passes_one_invalid_character_of_the_source) {
    struct skip_case {
        const char *to;
        const char *from;
        bytes input;
        std::size_t skipped;
    };
    const skip_case cases[] = {
        {"UTF-8", "CP949", {0xC7, 0x41}, 1},         // the lead byte alone: 41 is read again
        {"CP949", "UCS-2BE", {0xD8, 0x00, 0x41}, 2},  // one unit
        {"CP949", "UTF-8", {0xE1, 0x80, 0x41}, 2},    // the longest valid prefix
        {"CP949", "UTF-8", {0xEF, 0xBF, 0xBF}, 3},    // a whole character that CP949 refuses
        {"CP949", "UTF-8", {0xF0, 0x9F, 0x98, 0x80}, 4},  // a whole character without a counterpart
        {"UTF-8", "CP949", {0xA2, 0xE6, 0x41}, 2},   // a whole pair without a table entry
        {"CP949", "UTF-16BE", {0xD8, 0x3D, 0xDE, 0x00}, 4},  // a surrogate pair
        {"CP949", "UTF-16BE", {0xDE, 0x00, 0x00, 0x41}, 2},  // a lone low surrogate
        {"CP949", "UTF-32LE", {0x00, 0x00, 0x11, 0x00}, 4},  // beyond U+10FFFF
        {"CP949", "UTF-8", {}, 0},
    };
    for (const skip_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + hangul_test::hex(c.input));
        hangul::iconv_handle cd(c.to, c.from);
        ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
        const char *const start = c.input.empty() ? "" : reinterpret_cast<const char *>(c.input.data());
        char *in = const_cast<char *>(start);
        std::size_t in_left = c.input.size();
        EXPECT_EQ(cd.skip_invalid(&in, &in_left), c.skipped);
        EXPECT_EQ(in_left, c.input.size() - c.skipped);
        EXPECT_EQ(in, start + c.skipped);
    }
    hangul::iconv_handle cd("UTF-8", "CP949");
    std::size_t one = 1;
    errno = 0;
    EXPECT_EQ(cd.skip_invalid(nullptr, &one), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EFAULT);
}

// What hangul_iconv_unconvertible says, as a command builds its messages on it.
TEST(handles, unconvertible_tells_invalid_input_from_a_character_without_a_counterpart) {
    struct kind_case {
        const char *to, *from;
        bytes input;
        int kind;
        unsigned long code;
    };
    const kind_case cases[] = {
        {"CP949", "UTF-8", {0xE2, 0x82, 0xAC, 0x41}, HANGUL_ICONV_NO_COUNTERPART, 0x20AC},
        {"CP949", "UTF-8", {0xF0, 0x9F, 0x98, 0x80}, HANGUL_ICONV_NO_COUNTERPART, 0x1F600},
        {"CP949", "UTF-8", {0xEF, 0xBF, 0xBF}, HANGUL_ICONV_NO_COUNTERPART, 0xFFFF},
        {"CP949", "UTF-8", {0xC0, 0x80}, HANGUL_ICONV_INVALID, 0},
        {"CP949", "UTF-8", {0xE2, 0x82}, HANGUL_ICONV_INCOMPLETE, 0},
        {"CP949", "UTF-8", {0xEA, 0xB0, 0x80}, HANGUL_ICONV_CONVERTIBLE, 0xAC00},
        {"CP949", "UTF-8", {0x3F}, HANGUL_ICONV_CONVERTIBLE, 0x3F},
        {"CP949", "UCS-2BE", {0x20, 0xAC}, HANGUL_ICONV_NO_COUNTERPART, 0x20AC},
        {"CP949", "UCS-2BE", {0xD8, 0x00}, HANGUL_ICONV_INVALID, 0},
        {"CP949", "UTF-16LE", {0x3D, 0xD8, 0x00, 0xDE}, HANGUL_ICONV_NO_COUNTERPART, 0x1F600},
        {"UTF-8", "CP949", {0xA2, 0xE6}, HANGUL_ICONV_NO_COUNTERPART, 0xA2E6},
        {"UCS-2LE", "CP949", {0x80, 0x41}, HANGUL_ICONV_NO_COUNTERPART, 0x8041},
        {"UTF-8", "CP949", {0xC7, 0x41}, HANGUL_ICONV_INVALID, 0},
        {"UTF-8", "CP949", {0xB0}, HANGUL_ICONV_INCOMPLETE, 0},
        {"UTF-8", "CP949", {0xB0, 0xA1}, HANGUL_ICONV_CONVERTIBLE, 0xB0A1},
        {"UTF-8", "CP949", {0x41}, HANGUL_ICONV_CONVERTIBLE, 0x41},
        {"UTF-8", "CP949", {}, HANGUL_ICONV_INCOMPLETE, 0},
    };
    for (const kind_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + hangul_test::hex(c.input));
        hangul::iconv_handle cd(c.to, c.from);
        ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
        unsigned long code = 0;
        EXPECT_EQ(cd.unconvertible(reinterpret_cast<const char *>(c.input.data()), c.input.size(), &code), c.kind);
        EXPECT_EQ(code, c.code);
    }
    // After a mark the handle reads in the order that it chose.
    hangul::iconv_handle cd("CP949", "UTF-16");
    char text[] = "\xFE\xFF\x00\x41\x20\xAC";
    char *in = text, out[8], *out_cursor = out;
    std::size_t in_left = 6, out_left = sizeof out;
    errno = 0;
    EXPECT_EQ(cd.convert(&in, &in_left, &out_cursor, &out_left), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EILSEQ);
    unsigned long code = 0;
    EXPECT_EQ(cd.unconvertible(in, in_left, &code), HANGUL_ICONV_NO_COUNTERPART);
    EXPECT_EQ(code, 0x20ACu);
    EXPECT_EQ(cd.unconvertible(in, in_left, nullptr), HANGUL_ICONV_NO_COUNTERPART);
    errno = 0;
    EXPECT_EQ(cd.unconvertible(nullptr, 1, &code), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(hangul_iconv_unconvertible(nullptr, in, in_left, &code), -1);
    EXPECT_EQ(errno, EBADF);
}

// What the latest call substituted, which the result of a call that failed cannot say: on every
// kind of route, before each kind of stop.
TEST(handles, substitutions_tell_what_the_latest_call_substituted) {
    struct count_case {
        const char *to, *from;
        bytes input;
        std::size_t room;
        int error;  // 0: the call succeeds, and returns the count
        std::size_t substitutions;
    };
    const count_case cases[] = {
        {"UTF-8//TRANSLIT", "CP949", {0xA2, 0xE6, 0x41, 0xC7, 0x41}, 64, EILSEQ, 1},
        {"UCS-2LE//TRANSLIT", "CP949", {0xA2, 0xE6, 0xA2, 0xE6, 0xB0}, 64, EINVAL, 2},
        {"CP949//TRANSLIT", "UTF-8", {0xE2, 0x82, 0xAC, 0x41, 0xC0, 0x80}, 64, EILSEQ, 1},
        // U+FFFF, which the encoder refuses, and U+20AC, which it substitutes, then no room.
        {"CP949//TRANSLIT", "UTF-8", {0xEF, 0xBF, 0xBF, 0xE2, 0x82, 0xAC, 0x41}, 2, E2BIG, 2},
        {"CP949//TRANSLIT", "UCS-2BE", {0x20, 0xAC, 0xD8, 0x00}, 64, EILSEQ, 1},
        {"CP949//TRANSLIT", "UTF-8", {0xE2, 0x82, 0xAC, 0x41}, 64, 0, 1},
        {"CP949", "UTF-8", {0x41, 0xE2, 0x82, 0xAC}, 64, EILSEQ, 0},
    };
    for (const count_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + hangul_test::hex(c.input));
        hangul::iconv_handle cd(c.to, c.from);
        ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
        EXPECT_EQ(cd.substitutions(), 0u);
        bytes input = c.input;
        std::vector<char> out(c.room);
        char *in = reinterpret_cast<char *>(input.data()), *out_cursor = out.data();
        std::size_t in_left = input.size(), out_left = out.size();
        errno = 0;
        const std::size_t result = cd.convert(&in, &in_left, &out_cursor, &out_left);
        EXPECT_EQ(result, c.error == 0 ? c.substitutions : HANGUL_ICONV_FAILED_SIZE);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(cd.substitutions(), c.substitutions);
        EXPECT_EQ(cd.convert(nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(cd.substitutions(), 0u) << "after a reset";
    }
    errno = 0;
    EXPECT_EQ(hangul_iconv_substitutions(nullptr), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EBADF);
}

// What the latest call left out under //IGNORE, by kind, and where the first was, on every kind
// of route and whatever ended the call.
TEST(handles, omissions_tell_what_the_latest_call_left_out_and_where) {
    struct omission_case {
        const char *to, *from;
        bytes input;
        std::size_t room;
        int error;
        std::size_t invalid, lacking, first_offset;
    };
    const omission_case cases[] = {
        {"CP949//IGNORE", "UTF-8", {0x41, 0xE2, 0x82, 0xAC, 0x42, 0xC0, 0x43}, 64, EILSEQ, 1, 1, 1},
        {"CP949//IGNORE", "UTF-8", {0x41, 0xF0, 0x9F, 0x98, 0x80}, 64, EILSEQ, 0, 1, 1},
        {"UTF-8//IGNORE", "CP949", {0x41, 0xA2, 0xE6, 0xC7, 0x41}, 64, EILSEQ, 1, 1, 1},
        {"UCS-2LE//IGNORE", "CP949", {0x41, 0x42, 0xA2, 0xE6}, 64, EILSEQ, 0, 1, 2},
        {"CP949//IGNORE", "UCS-2BE", {0x00, 0x41, 0xD8, 0x00, 0x20, 0xAC}, 64, EILSEQ, 1, 1, 2},
        // The mark counts in the offset.
        {"CP949//IGNORE", "UTF-16", {0xFE, 0xFF, 0x00, 0x41, 0x20, 0xAC}, 64, EILSEQ, 0, 1, 4},
        // Left out, then no room for the next character.
        {"CP949//IGNORE", "UTF-8", {0xE2, 0x82, 0xAC, 0xEA, 0xB0, 0x80}, 1, E2BIG, 0, 1, 0},
        {"CP949//TRANSLIT//IGNORE", "UTF-8", {0xE2, 0x82, 0xAC, 0xC0}, 64, EILSEQ, 1, 0, 3},
        {"CP949", "UTF-8", {0x41, 0xE2, 0x82, 0xAC}, 64, EILSEQ, 0, 0, 0},
    };
    for (const omission_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + hangul_test::hex(c.input));
        hangul::iconv_handle cd(c.to, c.from);
        ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
        bytes input = c.input;
        std::vector<char> out(c.room);
        char *in = reinterpret_cast<char *>(input.data()), *out_cursor = out.data();
        std::size_t in_left = input.size(), out_left = out.size();
        errno = 0;
        EXPECT_EQ(cd.convert(&in, &in_left, &out_cursor, &out_left), HANGUL_ICONV_FAILED_SIZE);
        EXPECT_EQ(errno, c.error);
        std::size_t invalid = 9, lacking = 9, first = 9;
        EXPECT_EQ(cd.omitted(&invalid, &lacking, &first), 0);
        EXPECT_EQ(invalid, c.invalid);
        EXPECT_EQ(lacking, c.lacking);
        EXPECT_EQ(first, c.first_offset);
        EXPECT_EQ(cd.convert(nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(cd.omitted(&invalid, &lacking, nullptr), 0);
        EXPECT_EQ(invalid + lacking, 0u) << "after a reset";
    }
    errno = 0;
    EXPECT_EQ(hangul_iconv_omitted(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EBADF);
}

// Pointers that are null and sizes that no buffer can have are refused before anything is read.
TEST(handles, null_pointers_and_sizes_that_wrap_fail_with_efault) {
    hangul::iconv_handle direct("UCS-2LE", "CP949"), chained("UTF-8", "CP949");
    for (hangul::iconv_handle *cd : {&direct, &chained}) {
        char text[] = "AB";
        char out[8];
        struct arguments {
            char *in;
            std::size_t in_left;
            char *out;
            std::size_t out_left;
            bool null_in_left, null_outbuf, null_out_left;
        };
        const arguments refused[] = {
            {text, 2, out, 8, true, false, false},
            {text, 2, out, 8, false, true, false},
            {text, 2, out, 8, false, false, true},
            {text, 2, nullptr, 8, false, false, false},
            {text, SIZE_MAX, out, 8, false, false, false},
            {text, SIZE_MAX / 2 + 1, out, 8, false, false, false},
            {text, 2, out, SIZE_MAX, false, false, false},
            {text, 2, out, SIZE_MAX - 4, false, false, false},
        };
        for (const arguments &a : refused) {
            char *in = a.in, *out_cursor = a.out;
            std::size_t in_left = a.in_left, out_left = a.out_left;
            errno = 0;
            EXPECT_EQ(cd->convert(&in, a.null_in_left ? nullptr : &in_left, a.null_outbuf ? nullptr : &out_cursor,
                                  a.null_out_left ? nullptr : &out_left),
                      HANGUL_ICONV_FAILED_SIZE);
            EXPECT_EQ(errno, EFAULT);
            EXPECT_EQ(in, a.in);
            EXPECT_EQ(in_left, a.in_left);
            EXPECT_EQ(out_left, a.out_left);
        }
        // No room and no buffer is no fault: the call stops for want of room.
        char *in = text, *null_out = nullptr;
        std::size_t in_left = 2, no_room = 0;
        errno = 0;
        EXPECT_EQ(cd->convert(&in, &in_left, &null_out, &no_room), HANGUL_ICONV_FAILED_SIZE);
        EXPECT_EQ(errno, E2BIG);
        std::size_t huge = SIZE_MAX;
        EXPECT_EQ(cd->skip_invalid(&in, &huge), HANGUL_ICONV_FAILED_SIZE);
        EXPECT_EQ(errno, EFAULT);
        EXPECT_EQ(cd->skip_invalid(&in, nullptr), HANGUL_ICONV_FAILED_SIZE);
    }
    errno = 0;
    const char *name = nullptr;
    EXPECT_EQ(hangul_iconv_pair(0, &name, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(hangul_iconv_pair(0, nullptr, &name), -1);
}

TEST(version, the_library_and_its_header_give_the_projects_version) {
    EXPECT_STREQ(hangul_iconv_version(), HANGUL_PROJECT_VERSION);
    EXPECT_STREQ(HANGUL_ICONV_VERSION_STRING, HANGUL_PROJECT_VERSION);
    char parts[64];
    std::snprintf(parts, sizeof parts, "%d.%d.%d", HANGUL_ICONV_VERSION_MAJOR, HANGUL_ICONV_VERSION_MINOR,
                  HANGUL_ICONV_VERSION_PATCH);
    EXPECT_STREQ(parts, HANGUL_PROJECT_VERSION);
}

}  // namespace
