// What every fuzz target does besides its own checks: read its settings from the first bytes of
// the fuzz input, and fail loudly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/outcome.hpp"
#include "support/streaming.hpp"

namespace hangul_fuzz {

using hangul_test::bytes;
using hangul_test::outcome;
using hangul_test::streamed;

// The fuzz input: byte 0 is the output room of a single call, byte 1 the number of chunk sizes
// (up to 15) that follow it; the rest is the text.
struct fuzz_case {
    std::size_t room = 0;
    std::vector<std::size_t> chunks;
    bytes text;
};

fuzz_case parse(const std::uint8_t *data, std::size_t size);

// Reports a broken expectation with the text it was found on, and aborts so that libFuzzer
// (or the replay program) stops and keeps the input.
[[noreturn]] void fail(const char *what, const bytes &text, const std::string &details = {});

inline void expect(bool ok, const char *what, const bytes &text, const std::string &details = {}) {
    if (!ok) fail(what, text, details);
}

std::string describe(const outcome &actual, const outcome &expected);

}  // namespace hangul_fuzz
