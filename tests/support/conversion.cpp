#include "conversion.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace hangul_test {

outcome convert_once(const iconv_call &call, const bytes &input, std::size_t room) {
    const outcome o = call_on_heap_copies(call, input, room);
    EXPECT_EQ(o.consumed + o.in_left, input.size()) << "stored input values disagree";
    EXPECT_EQ(o.written.size() + o.out_left, room) << "stored output values disagree";
    EXPECT_EQ(o.stray_writes, 0u) << "bytes past the output cursor changed";
    EXPECT_FALSE(o.errno_changed_on_success) << "a successful call changed errno";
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

    for (std::size_t split = 0; split <= input.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        const bytes head = slice(input, 0, split);
        const outcome first = convert_once(call, head, room);
        ASSERT_TRUE(first.result == 0 || first.error == EINVAL) << first;
        if (first.error == EINVAL) {
            // The stop is on a character boundary: what is left of the head is still incomplete.
            const outcome again = convert_once(call, slice(head, first.consumed, split), room);
            EXPECT_EQ(again, stop(EINVAL, 0, slice(head, first.consumed, split), {}, room));
        }
        const bytes rest = slice(input, first.consumed, input.size());
        const outcome second = convert_once(call, rest, room - first.written.size());
        bytes output = first.written;
        append(output, second.written);
        EXPECT_EQ(second.result, 0u) << second;
        EXPECT_EQ(hex(output), hex(expected));
    }

    for (std::size_t small = 0; small < room; ++small) {
        SCOPED_TRACE("output room " + std::to_string(small));
        const outcome first = convert_once(call, input, small);
        ASSERT_EQ(first.error, E2BIG) << first;
        // The stop is as late as the room allows: the next character does not fit what is left.
        const bytes rest = slice(input, first.consumed, input.size());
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
