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
using hangul_test::iconv_call;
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

// Converts the case's text in one call with `ample` room and again fed in the case's chunk
// sizes, resuming after every EINVAL and E2BIG; fails unless both end with the same output at
// the same place. Returns the one call's outcome.
outcome expect_pieces_match_one_call(const iconv_call &call, const fuzz_case &c, std::size_t ample);

// Fails unless converting `output` with `back` gives `converted_text` again.
void expect_converts_back(const iconv_call &back, const bytes &output, const bytes &converted_text,
                          const fuzz_case &c);

}  // namespace hangul_fuzz
