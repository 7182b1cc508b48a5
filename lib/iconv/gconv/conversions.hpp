// The bridge's two conversions, each a module wrapped with the policy: code page 949 to UCS-4
// in either byte order through the big-endian decoder, and the framework's internal form (UCS-4
// in the host's byte order) to code page 949 through the encoder. Both convert whole characters
// and stop on the first byte of the character at fault; neither knows the framework.
#pragma once

#include "module_file.hpp"
#include "substitution_policy.hpp"

#include <bit>
#include <cstddef>

namespace hangul_gconv {

using byte = unsigned char;

// Why a conversion returned. The cursors rest past the last character converted, or on the
// character that stopped it.
enum class stop {
    input_end,    // the whole input was converted
    output_full,  // the next character's output does not fit
    invalid,      // the next character is invalid, or (strict) has no counterpart
    incomplete,   // the input ends inside the next character
    broken,       // the module refused its handle
};

struct tally {
    std::size_t irreversible = 0;  // characters substituted or skipped
    bool skipped = false;          // something was skipped under ignore: the call ends with EILSEQ
};

// Code page 949 in [in, in_end) to UCS-4 of the given byte order in [out, out_end).
stop decode(const module_file &decoder, hangul_policy::policy p, std::endian order, const byte *&in,
            const byte *in_end, byte *&out, byte *out_end, tally &t);

// Internal UCS-4 in [in, in_end) to code page 949 in [out, out_end).
stop encode(const module_file &encoder, hangul_policy::policy p, const byte *&in, const byte *in_end,
            byte *&out, byte *out_end, tally &t);

}  // namespace hangul_gconv
