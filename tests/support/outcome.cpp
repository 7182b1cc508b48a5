/*
 * Makes one conversion call on buffers the caller has placed and records everything it left
 * behind, with helpers that build the expected outcome and print either one. call_on_heap_copies
 * allocates the buffers and passes them to call_at, whose returning form wraps the one that fills
 * an existing outcome. That form lays a pattern over the output area, makes the call, then derives
 * the record from the moved cursors, the remaining counts, errno and the pattern bytes that no
 * longer match.
 */
#include "outcome.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace hangul_test {

std::string hex(const std::uint8_t *data, std::size_t size) {
    std::string text;
    // Holds a space, two digits and the terminator. The first byte goes without the space, so
    // 0x0A, 0xFF prints as "0A FF".
    char byte[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", data[i]);
        text += byte;
    }
    return text;
}

std::string hex(const bytes &b) { return hex(b.data(), b.size()); }

std::ostream &operator<<(std::ostream &os, const outcome &o) {
    os << "{result " << (o.result == static_cast<std::size_t>(-1) ? "-1" : std::to_string(o.result))
       << ", errno " << (o.error ? std::strerror(o.error) : "untouched") << ", consumed " << o.consumed
       << ", in_left " << o.in_left << ", written [" << hex(o.written) << "], out_left " << o.out_left;
    if (o.stray_writes) os << ", " << o.stray_writes << " stray bytes written past the cursor";
    if (o.errno_changed_on_success) os << ", errno changed by a successful call";
    return os << "}";
}

outcome success(const bytes &input, const bytes &output, std::size_t room) {
    return {0, 0, input.size(), 0, output, room - output.size()};
}

// `output` is what the input before `at` converts to and must fit in `room`, as the subtractions
// are unsigned. Five input bytes stopped at 3, with 4 bytes written into a room of 4, give in_left
// 2 and out_left 0.
outcome stop(int error, std::size_t at, const bytes &input, const bytes &output, std::size_t room) {
    return {static_cast<std::size_t>(-1), error, at, input.size() - at, output, room - output.size()};
}

namespace {
// The value changes with the position (0xA5, 0xA2, 0xAB, ...) and repeats only after 256 places,
// so a run of one repeated byte cannot pass for the untouched pattern.
constexpr std::uint8_t fill_byte(std::size_t i) { return static_cast<std::uint8_t>(0xA5 ^ (i * 7)); }
}  // namespace

outcome call_at(const iconv_call &call, const std::uint8_t *in, std::size_t size, std::uint8_t *out,
                std::size_t room, std::size_t watched) {
    outcome o;
    call_at(call, in, size, out, room, watched, o);
    return o;
}

void call_at(const iconv_call &call, const std::uint8_t *in, std::size_t size, std::uint8_t *out,
             std::size_t room, std::size_t watched, outcome &o) {
    for (std::size_t i = 0; i < room + watched; ++i) out[i] = fill_byte(i);

    const char *in_cursor = reinterpret_cast<const char *>(in);
    char *out_cursor = reinterpret_cast<char *>(out);
    std::size_t in_left = size, out_left = room;

    constexpr int untouched = EDOM;  // no conversion ever reports EDOM
    errno = untouched;
    const std::size_t result = call(&in_cursor, &in_left, &out_cursor, &out_left);
    // Read before anything else runs, since any later library call may change errno.
    const int error = errno;

    const bool succeeded = result != static_cast<std::size_t>(-1);
    o.result = result;
    o.error = succeeded ? 0 : error;
    o.errno_changed_on_success = succeeded && error != untouched;
    o.consumed = static_cast<std::size_t>(reinterpret_cast<const std::uint8_t *>(in_cursor) - in);
    o.in_left = in_left;
    // A cursor moved before the start wraps to a huge value here, so it fails the room test below
    // and the stray-write loop does not run.
    const auto written = static_cast<std::size_t>(reinterpret_cast<std::uint8_t *>(out_cursor) - out);
    // A cursor outside the room is reported as it stands, without reading past the buffer.
    o.written.assign(out, out + (written <= room ? written : 0));
    o.out_left = out_left;
    o.stray_writes = 0;
    o.stray_writes_past_room = 0;
    // With room 8, 4 watched bytes and the cursor at 3, places 3 to 11 are compared: a change at 5
    // counts once, a change at 9 counts in both totals.
    for (std::size_t i = written; i < room + watched; ++i) {
        const bool changed = out[i] != fill_byte(i);
        o.stray_writes += changed;
        o.stray_writes_past_room += changed && i >= room;
    }
}

outcome call_on_heap_copies(const iconv_call &call, const bytes &input, std::size_t room) {
    auto in = std::make_unique<std::uint8_t[]>(input.size());
    if (!input.empty()) std::memcpy(in.get(), input.data(), input.size());  // data() may be null
    auto out = std::make_unique<std::uint8_t[]>(room);
    return call_at(call, in.get(), input.size(), out.get(), room);
}

}  // namespace hangul_test
