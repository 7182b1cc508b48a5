// Runs of single-byte characters (U+0000..U+007F, bytes 0x00..0x7F), converted a block of 16
// characters at a time. The entry points' loops call these where a single-byte character
// starts, to advance over the whole blocks of the run; whatever is left (the tail of the run,
// a block with a double-byte character in it, too little input or room for a whole block) goes
// on through the loop character by character. So the loop alone decides every error, a block
// is only read when it lies wholly inside the input and only written when it fits wholly in
// the output room (nothing is written past the output of the characters converted), and both
// cursors stay on character boundaries.
#ifndef HANGUL_SINGLE_BYTE_RUN_H
#define HANGUL_SINGLE_BYTE_RUN_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace single_byte_run {

using byte = unsigned char;

constexpr std::ptrdiff_t block = 16;  // characters

// One block as code page 949 bytes and as UCS-2 units in the host's byte order.
typedef std::uint8_t block_bytes __attribute__((vector_size(block)));
typedef std::uint16_t block_units __attribute__((vector_size(2 * block)));

constexpr bool host_little_endian = std::endian::native == std::endian::little;

template <class Vector>
bool any_bit_set(const Vector &v) {
    std::uint64_t words[sizeof v / 8];
    std::memcpy(words, &v, sizeof v);
    std::uint64_t any = 0;
    for (const std::uint64_t w : words) any |= w;
    return any != 0;
}

// How many bytes at the start of a block are single-byte characters (16 when all are).
inline std::ptrdiff_t leading_single_bytes(const block_bytes &b) {
    std::uint64_t words[2];
    std::memcpy(words, &b, sizeof words);
    for (std::ptrdiff_t i = 0; i < 2; ++i) {
        const std::uint64_t high = words[i] & 0x8080808080808080u;
        if (high != 0)
            return 8 * i + (host_little_endian ? std::countr_zero(high) : std::countl_zero(high)) / 8;
    }
    return block;
}

// Code page 949 to UCS-2 of the given byte order: advances over the single-byte characters at
// in, widening each byte to one unit, while whole blocks of input and room remain. The block
// that ends the run gives its leading single bytes too, so that the loop meets the run's end
// at the character that ends it.
template <bool LittleEndianOut>
inline void widen(const byte *&in, const byte *in_end, byte *&out, const byte *out_end) {
    while (in_end - in >= block && out_end - out >= 2 * block) {
        block_bytes b;
        std::memcpy(&b, in, sizeof b);
        const std::ptrdiff_t single = leading_single_bytes(b);
        for (std::ptrdiff_t i = 0; i < single && single < block; ++i) {
            out[2 * i + (LittleEndianOut ? 0 : 1)] = in[i];
            out[2 * i + (LittleEndianOut ? 1 : 0)] = 0;
        }
        if (single < block) {
            in += single;
            out += 2 * single;
            return;
        }
        block_units u = __builtin_convertvector(b, block_units);
        if constexpr (LittleEndianOut != host_little_endian) u <<= 8;  // the byte goes high
        std::memcpy(out, &u, sizeof u);
        in += block;
        out += 2 * block;
    }
}

// Whether a block of UCS-2 units, read in the given byte order, holds only U+0000..U+007F.
template <bool LittleEndianIn>
inline bool narrowable(const block_units &u) {
    // Each unit's bits 15..7 must be clear; read in the other byte order, they are bits 7..0
    // and 15, and the unit's value is the high byte.
    constexpr std::uint16_t above_7f = LittleEndianIn != host_little_endian ? 0x80FF : 0xFF80;
    return !any_bit_set(u & above_7f);
}

// Advances over whole blocks of UCS-2 units U+0000..U+007F at in, at most `most` units, without
// converting them.
template <bool LittleEndianIn>
inline void skip_narrowable(const byte *&in, const byte *in_end, std::ptrdiff_t most) {
    for (; in_end - in >= 2 * block && most >= block; most -= block) {
        block_units u;
        std::memcpy(&u, in, sizeof u);
        if (!narrowable<LittleEndianIn>(u)) return;
        in += 2 * block;
    }
}

// UCS-2 of the given byte order to code page 949: advances over whole blocks of units
// U+0000..U+007F at in, narrowing each to one byte.
template <bool LittleEndianIn>
inline void narrow(const byte *&in, const byte *in_end, byte *&out, const byte *out_end) {
    constexpr bool swapped = LittleEndianIn != host_little_endian;
    while (in_end - in >= 2 * block && out_end - out >= block) {
        block_units u;
        std::memcpy(&u, in, sizeof u);
        if (!narrowable<LittleEndianIn>(u)) return;
        if constexpr (swapped) u >>= 8;
        const block_bytes b = __builtin_convertvector(u, block_bytes);
        std::memcpy(out, &b, sizeof b);
        in += 2 * block;
        out += block;
    }
}

}  // namespace single_byte_run

#endif
