#include "utf8.hpp"

namespace hangul_iconv_host {

utf8_scan scan_utf8(const unsigned char *p, std::size_t size) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return {utf8_scan::valid, 1, lead};
    std::size_t length = 0;
    char32_t code_point = 0;
    // The range allowed for the second byte; it is narrower than 80..BF exactly where a wider
    // range would admit an overlong form, a surrogate or a code point above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {utf8_scan::invalid, 1, 0};  // continuation byte, C0, C1 or F5 to FF
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= size) return {utf8_scan::truncated, i, 0};
        if (p[i] < low || p[i] > high) return {utf8_scan::invalid, i, 0};
        low = 0x80;
        high = 0xBF;
        code_point = code_point << 6 | (p[i] & 0x3Fu);
    }
    return {utf8_scan::valid, length, code_point};
}

std::size_t utf8_length_from_lead(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace hangul_iconv_host
