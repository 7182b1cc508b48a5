// What a conversion does with a character that the code page or the Unicode side lacks, decided
// from what a module wrote and never from its tables: the modules write their substitutes
// (icv_plugin.h) for such a character, the encoder "?" and the decoders U+FFFD. The encoder
// writes "?" for a unit other than U+003F only as a substitute, and no table entry decodes to
// U+FFFD, so both are recognised from the output alone.
//
// Shared by the host library and the gconv bridge, and free of the C++ runtime (the bridge
// needs the C library alone).
#pragma once

#include <cstddef>
#include <string_view>

namespace hangul_runner {

// The three policies of iconv, chosen by the suffixes of the target name: strict (both false)
// stops at a substituted character, //TRANSLIT keeps the module's substitute, //IGNORE drops the
// character (and skips invalid input), the call then ending with EILSEQ; transliterate wins when
// both are asked for. Either way the character counts as converted irreversibly.
struct policy {
    bool transliterate = false;
    bool ignore = false;
};

// A name as iconv_open takes it: an encoding name, then suffixes introduced by "//" and
// separated by "//" or ",". TRANSLIT and IGNORE choose the policy, in any case; others are
// ignored, as the C library ignores them.
struct encoding_request {
    std::string_view name;
    policy suffixes;
};
encoding_request split_suffixes(std::string_view full_name);

// What the policy made of a run of characters that a module converted one to one.
struct run_outcome {
    std::size_t characters_taken;  // input characters accepted, from the start of the run
    std::size_t output_size;       // bytes of output kept (dropped characters closed up)
    std::size_t substituted;       // characters substituted or dropped: the irreversible count
    bool stopped;                  // strict: the character after characters_taken has no counterpart
    std::size_t first_substituted = 0;  // the index of the first character substituted or dropped
};

// The encoder's run: units (count big-endian UCS-2 units) became output (size bytes of code page
// 949, one byte below 0x80, otherwise two). Drops characters from output in place under ignore.
run_outcome apply_to_encoded(policy p, const unsigned char *units, std::size_t count,
                             unsigned char *output, std::size_t size);

// A decoder's run: count input characters became count UCS-2 units at output, in the byte order
// given. Drops units in place under ignore; output_size is then the bytes of units kept.
run_outcome apply_to_decoded(policy p, unsigned char *output, std::size_t count,
                             bool little_endian);

// The index of the first decoder's substitute among the units [from, count) at units, in the
// byte order given, or count when there is none.
std::size_t find_decoded_substitute(const unsigned char *units, std::size_t from, std::size_t count,
                                    bool little_endian);

}  // namespace hangul_runner
