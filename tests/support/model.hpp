// The reference model of the three modules and of the host library's two UTF-8 steps: what a
// call must return, store and write for any input and output room. It is written from the rules
// of the code page, of UTF-8 and of the entry-point contract, and reads the mapping from the
// pair file at run time; it shares no source and no generated table with what it checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "outcome.hpp"

namespace hangul_test {

enum class module_kind {
    encoder,         // UCS-2BE to code page 949
    decoder_little,  // code page 949 to UCS-2LE
    decoder_big,     // code page 949 to UCS-2BE
    utf8_to_ucs2be,  // the host's step in front of the encoder
    ucs2be_to_utf8,  // the host's step behind the big-endian decoder
    // The host's routes opened with //TRANSLIT: every substitute counts in the result, and a unit
    // that the encoder refuses for want of a counterpart (U+FFFE, U+FFFF) becomes "?" as well.
    cp949_to_utf8,   // the big-endian decoder, then the step to UTF-8
    utf8_to_cp949,   // the step from UTF-8, then the encoder
    // The same routes opened by plain names: a character without a counterpart stops the call
    // with EILSEQ, as invalid input does.
    cp949_to_utf8_strict,
    utf8_to_cp949_strict,
};

// The UCS-2 value that a byte pair with a lead byte 0x80..0xFF decodes to: nothing for an
// ill-formed pair, else its code point, a user-defined code point or U+FFFD.
std::optional<std::uint16_t> decoded_unit(unsigned lead, unsigned trail);

// The bytes that a UCS-2 unit encodes to: nothing for a refused unit, else one byte, a
// two-byte code or the substitute "?".
std::optional<bytes> encoded_unit(std::uint32_t unit);

// What one call of the module must leave behind for `size` input bytes at `in` and `room`
// bytes of output room (never a flush call: `in` stands for a present input cursor).
// The last form fills `into`, reusing its storage.
outcome expected_call(module_kind kind, const std::uint8_t *in, std::size_t size, std::size_t room);
outcome expected_call(module_kind kind, const bytes &input, std::size_t room);
void expected_call(module_kind kind, const std::uint8_t *in, std::size_t size, std::size_t room, outcome &into);

}  // namespace hangul_test
