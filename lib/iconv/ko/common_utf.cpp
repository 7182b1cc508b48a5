// Helpers on packed code words. The decoding is deliberately lenient: it takes bit fields by
// mask and never checks prefix bits, because its callers only ever hand it words that the
// module packed itself.

#include "common_utf.h"
#include "udc_rows.h"
#include "utf8_packing.h"

namespace {

constexpr code_word byte_at(code_word word, int significance) {  // 0 = most significant
    return (word >> (8 * (3 - significance))) & 0xFF;
}

constexpr code_word first_udc_code_point = udc_rows::first_code_point;
constexpr code_word last_udc_index = 511;
constexpr code_word no_udc_utf8 = 0x0000FFFF;

}  // namespace

extern "C" {

HANGUL_EXPORT code_word _uni_to_utf8(code_word u) { return u <= 0xFFFE ? packed_utf8(u) : 0; }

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
