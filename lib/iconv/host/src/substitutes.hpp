// What a conversion does with the substitutes that a module wrote, told from the output alone:
// the encoder writes "?" for a unit other than U+003F only when the unit has no counterpart,
// and a decoder writes U+FFFD only for a pair without one.
#pragma once

#include "encodings.hpp"

#include <cstddef>

namespace hangul_iconv_host {

struct substitute_log {
    policy rule;
    std::size_t kept = 0;  // substitutes left in place (//TRANSLIT): the result of the call
    bool dropped = false;  // characters left out (//IGNORE): the call ends with EILSEQ
};

// The value settle_* return when nothing made the conversion stop.
inline constexpr std::size_t no_stop = static_cast<std::size_t>(-1);

// The encoder wrote [out, *out_end) for the unit_count UCS-2BE units at `units`. Keeps and
// counts each substitute (//TRANSLIT), or drops it, moving the rest down and *out_end with it
// (//IGNORE), or stops at the first: then returns the number of units before it and sets
// *out_end to it. Otherwise returns no_stop.
std::size_t settle_encoder_output(substitute_log &log, const unsigned char *units, std::size_t unit_count,
                                  unsigned char *out, unsigned char **out_end);

// The same for U+FFFD units in a decoder's output of the given byte order.
std::size_t settle_decoder_output(substitute_log &log, byte_order order, unsigned char *out,
                                  unsigned char **out_end);

}  // namespace hangul_iconv_host
