// What one conversion call leaves behind, how to print it, and the call itself on buffers that
// a test has placed where it wants them (exact-size heap copies, or against a guard page). Free
// of GoogleTest, so that the fuzz targets use the same call and the same comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace hangul_test {

using bytes = std::vector<std::uint8_t>;

// Calls one iconv-style function: (inbuf, inbytesleft, outbuf, outbytesleft).
using iconv_call = std::function<std::size_t(const char **, std::size_t *, char **, std::size_t *)>;

// Everything one call leaves behind.
struct outcome {
    std::size_t result;
    int error;            // errno after the call; 0 when the call succeeded
    std::size_t consumed; // input cursor minus input start
    std::size_t in_left;
    bytes written;        // output cursor minus output start, as bytes
    std::size_t out_left;
    // Bytes past the output cursor that the call changed: within the room (where nothing of a
    // failing character may be written) and in any watched bytes after it. Always 0 when right.
    std::size_t stray_writes = 0;
    std::size_t stray_writes_past_room = 0;  // those of them in the watched bytes after the room
    bool errno_changed_on_success = false;
    bool operator==(const outcome &) const = default;
};

std::ostream &operator<<(std::ostream &os, const outcome &o);
std::string hex(const bytes &b);
std::string hex(const std::uint8_t *data, std::size_t size);

// The outcome a call should have: success consuming everything, or a stop at byte `at`.
outcome success(const bytes &input, const bytes &output, std::size_t room);
outcome stop(int error, std::size_t at, const bytes &input, const bytes &output, std::size_t room);

// Runs one call on `size` input bytes at `in` with `room` bytes of output at `out`, followed by
// `watched` more bytes that the call must leave alone. Everything after `out` is filled with a
// pattern first and compared afterwards; errno is set to a value no conversion reports.
// The second form fills `into`, reusing its storage, for loops that make millions of calls.
outcome call_at(const iconv_call &call, const std::uint8_t *in, std::size_t size, std::uint8_t *out,
                std::size_t room, std::size_t watched = 0);
void call_at(const iconv_call &call, const std::uint8_t *in, std::size_t size, std::uint8_t *out,
             std::size_t room, std::size_t watched, outcome &into);

// Runs one call on exact-size heap copies of input and a fresh output buffer of `room` bytes,
// so that a sanitizer sees a read or write one byte past either end. A zero-size copy still
// has a non-null cursor: an empty input is an empty input, not a flush call.
outcome call_on_heap_copies(const iconv_call &call, const bytes &input, std::size_t room);

}  // namespace hangul_test
