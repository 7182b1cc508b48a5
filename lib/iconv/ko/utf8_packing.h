// The modules' one UTF-8 packing, shared by the exported helper _uni_to_utf8 and the encoder's
// own packer, which inlines it into the conversion loops.
#ifndef HANGUL_UTF8_PACKING_H
#define HANGUL_UTF8_PACKING_H

#include "hangul_core.h"

// The UTF-8 of a code point u below 0x10000 (the word's value), right-aligned: u itself up to
// 0x7F, two bytes up to 0x7FF, three bytes above (surrogates included).
inline constexpr code_word packed_utf8(code_word u) {
    if (u <= 0x7F) return u;
    if (u <= 0x7FF) return (0xC0 | u >> 6) << 8 | (0x80 | (u & 0x3F));
    return (0xE0 | u >> 12) << 16 | (0x80 | (u >> 6 & 0x3F)) << 8 | (0x80 | (u & 0x3F));
}

#endif
