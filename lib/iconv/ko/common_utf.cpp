// Helpers on packed code words. The decoding is deliberately lenient: it takes bit fields by
// mask and never checks prefix bits, because its callers only ever hand it words that the
// module packed itself.

#include "common_utf.h"

namespace {

constexpr code_word byte_at(code_word word, int significance) {  // 0 = most significant
    return (word >> (8 * (3 - significance))) & 0xFF;
}

constexpr code_word first_udc_code_point = 0xF700;
constexpr code_word last_udc_index = 511;
constexpr code_word no_udc_utf8 = 0x0000FFFF;

}  // namespace

extern "C" {

HANGUL_EXPORT code_word _uni_to_utf8(code_word u) {
    if (u <= 0x7F) return u;
    if (u <= 0x7FF) return (0xC0 | u >> 6) << 8 | (0x80 | (u & 0x3F));
    if (u <= 0xFFFE) return (0xE0 | u >> 12) << 16 | (0x80 | (u >> 6 & 0x3F)) << 8 | (0x80 | (u & 0x3F));
    return 0;
}

HANGUL_EXPORT code_word _utf8_to_uni(code_word utf8) {
    const code_word b1 = byte_at(utf8, 1), b2 = byte_at(utf8, 2), b3 = byte_at(utf8, 3);
    if (b1 == 0 && b2 == 0) return b3;
    if (b1 == 0) return (b2 & 0x3F) << 6 | (b3 & 0x3F);
    return (b1 & 0x0F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
}

HANGUL_EXPORT code_word _udcidx_to_utf(int32_t index) {
    const auto i = static_cast<code_word>(index);  // negative indices become huge: out of range
    if (i > last_udc_index) return no_udc_utf8;
    return _uni_to_utf8(first_udc_code_point + i);
}

HANGUL_EXPORT int32_t _utf_to_udcidx(code_word utf8) {
    const code_word u = _utf8_to_uni(utf8);
    if (u < first_udc_code_point || u > first_udc_code_point + last_udc_index) return -1;
    return static_cast<int32_t>(u - first_udc_code_point);
}

}
