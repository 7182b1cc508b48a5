// One conversion call with exact-size buffers, and the replay of one case many ways: whole,
// split at every byte across two calls, and with every output room too small before enough.
#pragma once

#include <cstddef>

#include "outcome.hpp"

namespace hangul_test {

// Runs one call on exact-size heap copies (call_on_heap_copies) and checks that the call's
// stored values are consistent with its cursors, that nothing past the output cursor changed
// and that success leaves errno alone.
outcome convert_once(const iconv_call &call, const bytes &input, std::size_t room);

// Converts all of input with every way of feeding it that a caller may use, and expects the
// concatenated output to be `expected` each time: one call with exact room; two calls split at
// every byte (the first stops with EINVAL inside a character or succeeds); and output rooms
// from 0 upwards, resuming after each E2BIG.
void expect_replays(const iconv_call &call, const bytes &input, const bytes &expected);

}  // namespace hangul_test
