// One conversion call with exact-size buffers, and the replay of one case many ways: whole,
// split at every byte across two calls, and with every output room too small before enough.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    bool operator==(const outcome &) const = default;
};

std::ostream &operator<<(std::ostream &os, const outcome &o);
std::string hex(const bytes &b);

// The outcome a call should have: success consuming everything, or a stop at byte `at`.
outcome success(const bytes &input, const bytes &output, std::size_t room);
outcome stop(int error, std::size_t at, const bytes &input, const bytes &output, std::size_t room);

// Runs one call on copies of input and a fresh output buffer of exactly `room` bytes, both on
// the heap, so a sanitizer sees a read or write one byte past either end. Checks that the
// call's stored values are consistent with its cursors and that success leaves errno alone.
outcome convert_once(const iconv_call &call, const bytes &input, std::size_t room);

// Converts all of input with every way of feeding it that a caller may use, and expects the
// concatenated output to be `expected` each time: one call with exact room; two calls split at
// every byte (the first stops with EINVAL inside a character or succeeds); and output rooms
// from 0 upwards, resuming after each E2BIG.
void expect_replays(const iconv_call &call, const bytes &input, const bytes &expected);

}  // namespace hangul_test
