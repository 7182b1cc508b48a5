#include "characters.hpp"

#include <cstdint>

namespace hangul_iconv_host {

namespace {

unsigned unit_at(byte_order order, std::uint8_t size, const unsigned char *p) {
    unsigned v = 0;
    for (std::uint8_t i = 0; i < size; ++i) v |= static_cast<unsigned>(p[order == byte_order::big ? size - 1 - i : i]) << (8 * i);
    return v;
}

}  // namespace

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

form_scan scan_form(const unicode_form &f, byte_order order, const unsigned char *p, std::size_t size) {
    if (f.unit == 1) {
        const utf8_scan s = scan_utf8(p, size);
        return {static_cast<form_scan::kind>(s.what), s.length, s.code_point};
    }
    if (size < f.unit) return {form_scan::truncated, size, 0};
    const unsigned v = unit_at(order, f.unit, p);
    const bool surrogate = (v & 0xFFFFF800) == 0xD800;
    if (v > 0x10FFFF || (surrogate && !f.pairs)) return {form_scan::invalid, f.unit, 0};
    if (!surrogate) return {form_scan::valid, f.unit, v};
    // A high surrogate followed by a low one; anything else is invalid, one unit at a time.
    if (v >= 0xDC00) return {form_scan::invalid, 2, 0};
    if (size < 4) return {form_scan::truncated, size, 0};
    const unsigned low = unit_at(order, 2, p + 2);
    if ((low & 0xFC00) != 0xDC00) return {form_scan::invalid, 2, 0};
    return {form_scan::valid, 4, 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00)};
}

std::size_t form_character_length(const unicode_form &f, byte_order order, const unsigned char *p) {
    if (f.unit == 1) return utf8_length_from_lead(p[0]);
    if (f.pairs && (unit_at(order, 2, p) & 0xFC00) == 0xD800) return 4;
    return f.unit;
}

}  // namespace hangul_iconv_host
