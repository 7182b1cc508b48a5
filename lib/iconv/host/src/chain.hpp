// A conversion of two steps joined by a pivot buffer of big-endian UCS-2: the first step
// converts the input into the pivot, the second converts the pivot into the caller's output.
//
// The pivot carries nothing from one call to the next. Each round fills it from the input with
// no more units than the caller's room is sure to take, so that what the first step converts is
// not thrown away however small the room, and drains it into the output; when the second
// step stops after k units, the input cursor is put back on the k-th character after the
// round's start. Every first step writes exactly one pivot unit per input character, and has
// already accepted those characters, so counting character lengths from the round's start finds
// the place. An error of the first step is reported only once everything before it is written.
#pragma once

#include "forms.hpp"
#include "routes.hpp"
#include "substitution_policy.hpp"

#include <cstddef>

namespace hangul_iconv_host {

struct conversion_step {
    step_fn *convert;
    void *state;
};

// What the policy did with the substitutes of one call of hangul_iconv: those kept are the call's
// result, and any dropped make the call end with EILSEQ.
struct substitute_log {
    policy rule;
    std::size_t kept = 0;
    bool dropped = false;
    void record(const hangul_policy::run_outcome &o) {
        if (rule.transliterate) {
            kept += o.substituted;
        } else {
            dropped = dropped || o.substituted != 0;
        }
    }
};

struct chain {
    conversion_step first;
    conversion_step second;
    const form_step *source_form;       // the first step's state when it reads a Unicode form; null for code page 949
    std::size_t most_output_per_unit;   // the most bytes the second step writes for one unit
    substitute_log *encoder_output;     // set when the second step is the encoder: its substitutes are settled
    char *pivot;                        // owned by the caller; at least two bytes
    std::size_t pivot_size;
};

// The contract of hangul_iconv, served by the two steps of c, for a present input cursor and
// valid pointers.
std::size_t convert_chain(const chain &c, const char **inbuf, std::size_t *inbytesleft,
                          char **outbuf, std::size_t *outbytesleft);

}  // namespace hangul_iconv_host
