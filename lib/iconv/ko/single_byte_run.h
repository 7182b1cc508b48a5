// Runs of single-byte characters (U+0000..U+007F, bytes 0x00..0x7F), converted a block of 16
// characters at a time. The entry points' loops call these where a single-byte character
// starts, to advance over the whole blocks of the run and the leading characters of the block
// that ends it; whatever is left (a run's end with too little input or room for a whole block)
// goes on through the loop character by character. So the loop alone decides every error, a block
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

inline std::uint64_t word_at(const byte *p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The index of the first element of a word whose bits under the mask are not all clear, for
// elements of `bits` bits in memory order; the word must have such an element.
template <int Bits>
inline std::ptrdiff_t first_flagged(std::uint64_t flagged) {
    return (host_little_endian ? std::countr_zero(flagged) : std::countl_zero(flagged)) / Bits;
}

// The bytes of a code page 949 block that are not single-byte characters, flagged in its two
// words.
struct byte_flags {
    std::uint64_t words[2];
    explicit byte_flags(const byte *in)
        : words{word_at(in) & 0x8080808080808080u, word_at(in + 8) & 0x8080808080808080u} {}
    bool any() const { return (words[0] | words[1]) != 0; }
    // How many bytes at the start are single-byte characters; the block must have another.
    std::ptrdiff_t leading_clear() const {
        return words[0] ? first_flagged<8>(words[0]) : 8 + first_flagged<8>(words[1]);
    }
};

// The units of a big-endian UCS-2 block (the encoder's input) that are not U+0000..U+007F,
// flagged in its four words.
struct unit_flags {
    // Each unit's bits 15..7 must be clear; read in the other byte order, they are bits 7..0
    // and 15, and the unit's value is the high byte.
    static constexpr std::uint64_t above_7f = host_little_endian ? 0x80FF80FF80FF80FFu : 0xFF80FF80FF80FF80u;
    std::uint64_t words[4];
    explicit unit_flags(const byte *in)
        : words{word_at(in) & above_7f, word_at(in + 8) & above_7f, word_at(in + 16) & above_7f,
                word_at(in + 24) & above_7f} {}
    bool any() const { return (words[0] | words[1] | words[2] | words[3]) != 0; }
    // How many units at the start are U+0000..U+007F; the block must have another.
    std::ptrdiff_t leading_clear() const {
        std::ptrdiff_t i = 0;
        while (!words[i]) ++i;
        return 4 * i + first_flagged<16>(words[i]);
    }
};

// Code page 949 to UCS-2 of the given byte order: advances over the single-byte characters at
// in, widening each byte to one unit, while whole blocks of input and room remain. The block
// that ends the run gives its leading single bytes too, so that the loop meets the run's end
// at the character that ends it.
template <bool LittleEndianOut>
inline void widen(const byte *&in, const byte *in_end, byte *&out, const byte *out_end) {
    while (in_end - in >= block && out_end - out >= 2 * block) {
        const byte_flags flags(in);
        if (flags.any()) {
            const std::ptrdiff_t single = flags.leading_clear();
            for (std::ptrdiff_t i = 0; i < single; ++i) {
                out[2 * i + (LittleEndianOut ? 0 : 1)] = in[i];
                out[2 * i + (LittleEndianOut ? 1 : 0)] = 0;
            }
            in += single;
            out += 2 * single;
            return;
        }
        block_bytes b;
        std::memcpy(&b, in, sizeof b);
        block_units u = __builtin_convertvector(b, block_units);
        if constexpr (LittleEndianOut != host_little_endian) u <<= 8;  // the byte goes high
        std::memcpy(out, &u, sizeof u);
        in += block;
        out += 2 * block;
    }
}

// Advances over the big-endian UCS-2 units U+0000..U+007F at in, at most `most` units, without
// converting them, while whole blocks of input remain (and the leading units of the block that
// ends the run).
inline void skip_narrowable(const byte *&in, const byte *in_end, std::ptrdiff_t most) {
    for (; in_end - in >= 2 * block && most >= block; most -= block) {
        const unit_flags flags(in);
        if (flags.any()) {
            in += 2 * flags.leading_clear();
            return;
        }
        in += 2 * block;
    }
}

// Big-endian UCS-2 to code page 949: advances over the units U+0000..U+007F at in, narrowing
// each to one byte, while whole blocks of input and room remain (and the leading units of the
// block that ends the run).
inline void narrow(const byte *&in, const byte *in_end, byte *&out, const byte *out_end) {
    while (in_end - in >= 2 * block && out_end - out >= block) {
        const unit_flags flags(in);
        if (flags.any()) {
            const std::ptrdiff_t single = flags.leading_clear();
            for (std::ptrdiff_t i = 0; i < single; ++i) out[i] = in[2 * i + 1];
            in += 2 * single;
            out += single;
            return;
        }
        block_units u;
        std::memcpy(&u, in, sizeof u);
        if constexpr (host_little_endian) u >>= 8;  // the unit's value is its second byte
        const block_bytes b = __builtin_convertvector(u, block_bytes);
        std::memcpy(out, &b, sizeof b);
        in += 2 * block;
        out += block;
    }
}

}  // namespace single_byte_run

#endif
