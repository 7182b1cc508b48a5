// What every fuzz target does besides its own checks: read its settings from the first bytes of
// the fuzz input, fail loudly, and feed a text through successive calls as a streaming caller
// does, resuming after EINVAL and E2BIG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/outcome.hpp"

namespace hangul_fuzz {

using hangul_test::bytes;
using hangul_test::outcome;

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

// Where a conversion fed in pieces ended: all the output of every call, the input offset where
// it stopped and the error it stopped on (0 for the end of the text).
struct streamed {
    bytes output;
    std::size_t consumed = 0;
    int error = 0;
    bool operator==(const streamed &) const = default;
};

// Feeds text through successive calls. Each call sees the input up to a window end and has the
// output room left over from the call before. After EINVAL short of the end of the text, or a
// call that converted its whole window, the window grows by the next chunk size; after E2BIG
// the room grows by the next chunk size. Chunk sizes are used in turn, each at least 1.
streamed convert_in_chunks(const hangul_test::iconv_call &call, const bytes &text,
                           const std::vector<std::size_t> &chunks);

// The same ending as one call with unlimited room and the whole text would give.
streamed as_streamed(const outcome &one_call);

}  // namespace hangul_fuzz
