/*
 * Helpers on packed code words, carried and exported by every module: code point <-> packed
 * UTF-8 (at most three bytes) and UDC index <-> packed UTF-8. UDC index i, 0..511, stands for
 * the private-use code point U+F700 + i; -1 means none. Pure functions: no errno, no state.
 */
#ifndef HANGUL_COMMON_UTF_H
#define HANGUL_COMMON_UTF_H

#include "hangul_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The UTF-8 of the code point u (the word's value), right-aligned: u itself up to 0x7F, two bytes
 * up to 0x7FF, three bytes up to 0xFFFE (surrogates included). 0 for u >= 0xFFFF, which is also
 * the encoding of U+0000.
 */
HANGUL_EXPORT code_word _uni_to_utf8(code_word u);

/*
 * The code point, 0..0xFFFF, of a right-aligned sequence of up to three bytes, taking fixed bit
 * fields without validating any prefix: byte 3 alone when bytes 1 and 2 are zero, bytes 2..3 as
 * a two-byte sequence (six bits of each) when only byte 1 is zero, else bytes 1..3 as a
 * three-byte sequence. Byte 0 is never read.
 */
HANGUL_EXPORT code_word _utf8_to_uni(code_word utf8);

/* The three-byte UTF-8 of U+F700 + index for index 0..511; 0x0000FFFF for any other index. */
HANGUL_EXPORT code_word _udcidx_to_utf(int32_t index);

/* The UDC index 0..511 of the code point that _utf8_to_uni reads from the word, or -1. */
HANGUL_EXPORT int32_t _utf_to_udcidx(code_word utf8);

#ifdef __cplusplus
}
#endif

#endif
