// A conversion of two steps joined by a pivot buffer of big-endian UCS-2: the first step
// converts the input into the pivot, the second converts the pivot into the caller's output.
//
// The pivot carries nothing from one call to the next. Each round fills it from the input and
// drains it into the output; when the second step stops after k units, the input cursor is put
// back on the k-th character after the round's start. Every step writes exactly one pivot unit
// per input character, and the first step has already accepted those characters, so counting
// character lengths from the round's start finds the place. An error of the first step is
// reported only once everything before it has been written.
#pragma once

#include "routes.hpp"

#include <cstddef>

namespace hangul_iconv_host {

struct conversion_step {
    step_fn *convert;
    void *state;
};

struct chain {
    conversion_step first;
    conversion_step second;
    encoding source;     // to measure the input characters that the second step took
    char *pivot;         // owned by the caller; at least two bytes
    std::size_t pivot_size;
};

// The contract of hangul_iconv, served by the two steps of c.
std::size_t convert_chain(const chain &c, const char **inbuf, std::size_t *inbytesleft,
                          char **outbuf, std::size_t *outbytesleft);

}  // namespace hangul_iconv_host
