/*
 * Runs an iconv-style call on one input and judges it by value. Each call goes through
 * convert_once, which turns the moved cursors, the remaining counts and errno into an outcome;
 * success and stop build the outcomes to compare it with. expect_replays feeds the same input
 * whole, split in two, and with too little room, taking the second call's input and room from what
 * the first call consumed and wrote. Mismatches are reported through GoogleTest, so these
 * functions need a running test.
 */
#include "conversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace hangul_test {

// Bytes are separated by single spaces, with none before the first: {0xB0, 0xA1} gives "B0 A1".
// The four-char buffer just holds a space, two digits and the terminator.
std::string hex(const bytes &b) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", b[i]);
        text += byte;
    }
    return text;
}

std::ostream &operator<<(std::ostream &os, const outcome &o) {
    return os << "{result " << (o.result == static_cast<std::size_t>(-1) ? "-1" : std::to_string(o.result))
              << ", errno " << (o.error ? std::strerror(o.error) : "untouched") << ", consumed "
              << o.consumed << ", in_left " << o.in_left << ", written [" << hex(o.written)
              << "], out_left " << o.out_left << "}";
}

// The output must fit in room, since the subtraction is unsigned and would wrap. The same holds
// for stop, where `at` must also not exceed the input size.
outcome success(const bytes &input, const bytes &output, std::size_t room) {
    return {0, 0, input.size(), 0, output, room - output.size()};
}

outcome stop(int error, std::size_t at, const bytes &input, const bytes &output, std::size_t room) {
    return {static_cast<std::size_t>(-1), error, at, input.size() - at, output, room - output.size()};
}

outcome convert_once(const iconv_call &call, const bytes &input, std::size_t room) {
    // Exact-size heap copies: make_unique of zero elements still gives a non-null cursor, so an
    // empty input is an empty input, not a flush call.
    auto in = std::make_unique<std::uint8_t[]>(input.size());
    std::copy(input.begin(), input.end(), in.get());
    auto out = std::make_unique<std::uint8_t[]>(room);

    const char *in_cursor = reinterpret_cast<const char *>(in.get());
    char *out_cursor = reinterpret_cast<char *>(out.get());
    std::size_t in_left = input.size(), out_left = room;

    constexpr int untouched = EDOM;  // no conversion ever reports EDOM
    // Set to a marker just before the call, so that a write to errno during a successful call
    // shows afterwards.
    errno = untouched;
    const std::size_t result = call(&in_cursor, &in_left, &out_cursor, &out_left);
    // Saved at once, before later library calls can overwrite errno.
    const int error = errno;

    outcome o;
    o.result = result;
    o.error = result == 0 ? 0 : error;
    o.consumed = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t *>(in_cursor) - in.get());
    o.in_left = in_left;
    const auto written = static_cast<std::size_t>(reinterpret_cast<std::uint8_t *>(out_cursor) - out.get());
    o.written.assign(out.get(), out.get() + written);
    o.out_left = out_left;

    // These checks don't end the function, so the outcome is returned for the caller to compare
    // even after a mismatch.
    EXPECT_EQ(o.consumed + o.in_left, input.size()) << "stored input values disagree";
    EXPECT_EQ(written + o.out_left, room) << "stored output values disagree";
    if (result == 0) {
        EXPECT_EQ(error, untouched) << "a successful call changed errno";
    }
    return o;
}

namespace {

bytes slice(const bytes &b, std::size_t from, std::size_t to) {
    return bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

void append(bytes &to, const bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

void expect_replays(const iconv_call &call, const bytes &input, const bytes &expected) {
    SCOPED_TRACE("input [" + hex(input) + "]");
    const std::size_t room = expected.size();
    EXPECT_EQ(convert_once(call, input, room), success(input, expected, room));

    // Both ends are included: split 0 starts with an empty head, and a split at the full size
    // leaves an empty rest if the head was all consumed.
    for (std::size_t split = 0; split <= input.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        const bytes head = slice(input, 0, split);
        const outcome first = convert_once(call, head, room);
        // A failed assertion returns from expect_replays, skipping the remaining splits and rooms.
        ASSERT_TRUE(first.result == 0 || first.error == EINVAL) << first;
        if (first.error == EINVAL) {
            // The stop is on a character boundary: what is left of the head is still incomplete.
            const outcome again = convert_once(call, slice(head, first.consumed, split), room);
            EXPECT_EQ(again, stop(EINVAL, 0, slice(head, first.consumed, split), {}, room));
        }
        // Starts at the consumed count, not at split, so that the bytes of a cut character are
        // offered again. With a two-byte character split after byte 1, the first call consumes 0
        // and the second gets both bytes.
        const bytes rest = slice(input, first.consumed, input.size());
        const outcome second = convert_once(call, rest, room - first.written.size());
        bytes output = first.written;
        append(output, second.written);
        EXPECT_EQ(second.result, 0u) << second;
        EXPECT_EQ(hex(output), hex(expected));
    }

    // Stays below the exact room, so each first call must stop with E2BIG; an empty expected
    // output skips the loop.
    for (std::size_t small = 0; small < room; ++small) {
        SCOPED_TRACE("output room " + std::to_string(small));
        const outcome first = convert_once(call, input, small);
        ASSERT_EQ(first.error, E2BIG) << first;
        // The stop is as late as the room allows: the next character does not fit what is left.
        const bytes rest = slice(input, first.consumed, input.size());
        // For two characters of two output bytes each and small 3, the first call writes 2 and
        // spare is 1: a retry must write nothing, and the last call gets room 4 - 2 = 2.
        const std::size_t spare = small - first.written.size();
        EXPECT_EQ(convert_once(call, rest, spare), stop(E2BIG, 0, rest, {}, spare));
        const outcome second = convert_once(call, rest, room - first.written.size());
        bytes output = first.written;
        append(output, second.written);
        EXPECT_EQ(second.result, 0u) << second;
        EXPECT_EQ(hex(output), hex(expected));
    }
}

}  // namespace hangul_test
