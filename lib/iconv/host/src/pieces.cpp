#include "pieces.hpp"

namespace hangul_iconv_host {

namespace {

bool within(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }
bool high_surrogate_byte(unsigned char b) { return within(b, 0xD8, 0xDB); }
bool low_surrogate_byte(unsigned char b) { return within(b, 0xDC, 0xDF); }

// Whether the rule allows place p (0 < p <= size) of t, where t[0] lies `offset` bytes past the
// text's start. In UTF-16 a character begins after every unit but a high surrogate and before
// every unit but a low one; a unit is judged only when it lies wholly in t.
bool allows(cut_rule rule, const unsigned char *t, std::size_t size, std::size_t p, std::uint64_t offset) {
    const std::uint64_t at = offset + p;
    const bool unit_before = p >= 2, unit_after = p + 2 <= size;
    switch (rule) {
    case cut_rule::nowhere: return false;
    case cut_rule::after_byte_below_80: return t[p - 1] < 0x80;
    case cut_rule::utf8_boundary: return t[p - 1] < 0x80 || (p < size && (t[p] & 0xC0) != 0x80);
    case cut_rule::even_offset: return at % 2 == 0;
    case cut_rule::utf16le_unit:
        return at % 2 == 0 && ((unit_after && !low_surrogate_byte(t[p + 1])) ||
                               (unit_before && !high_surrogate_byte(t[p - 1])));
    case cut_rule::utf16be_unit:
        return at % 2 == 0 && ((unit_after && !low_surrogate_byte(t[p])) ||
                               (unit_before && !high_surrogate_byte(t[p - 2])));
    case cut_rule::utf16_unit:
        return at % 2 == 0 && ((unit_after && !low_surrogate_byte(t[p]) && !low_surrogate_byte(t[p + 1])) ||
                               (unit_before && !high_surrogate_byte(t[p - 2]) && !high_surrogate_byte(t[p - 1])));
    case cut_rule::multiple_of_4: return at % 4 == 0;
    }
    return false;
}

}  // namespace

cut_rule cut_rule_of(encoding from) {
    switch (from) {
    case encoding::cp949: return cut_rule::after_byte_below_80;
    case encoding::utf8: return cut_rule::utf8_boundary;
    case encoding::utf16: return cut_rule::utf16_unit;  // either order, until the mark is read
    case encoding::utf16le: return cut_rule::utf16le_unit;
    case encoding::utf16be: return cut_rule::utf16be_unit;
    case encoding::utf32:
    case encoding::utf32le:
    case encoding::utf32be: return cut_rule::multiple_of_4;
    case encoding::ucs2le:
    case encoding::ucs2be: return cut_rule::even_offset;
    }
    return cut_rule::nowhere;
}

std::optional<cut_rule> cut_rule_named(int value) {
    if (value < HANGUL_ICONV_CUT_NOWHERE || value > HANGUL_ICONV_CUT_UTF16_UNIT) return std::nullopt;
    return static_cast<cut_rule>(value);
}

std::size_t last_cut(cut_rule rule, const unsigned char *text, std::size_t size, std::size_t at, std::uint64_t offset) {
    for (std::size_t p = at; p > 0; --p)
        if (allows(rule, text, size, p, offset)) return p;
    return 0;
}

std::optional<std::size_t> output_bound(encoding from, encoding to, std::size_t size) {
    const bool decoding = from == encoding::cp949;
    const unicode_form f = *form_of(decoding ? to : from);
    if (!decoding) {
        // Two bytes at most for each character, which takes a unit of input at least; in UTF-8
        // a character of one byte is ASCII, which stays one byte.
        return f.unit == 1 ? size : size / f.unit * 2;
    }
    // A byte alone is one unit of output; a pair of bytes is one character, one unit too but
    // three bytes in UTF-8. Whichever of all single bytes and all pairs writes more, and the mark.
    const std::size_t single = f.unit, pair = f.unit == 1 ? 3 : f.unit;
    std::size_t singles = 0, pairs = 0, bound = 0;
    if (__builtin_mul_overflow(size, single, &singles) || __builtin_mul_overflow(size / 2, pair, &pairs) ||
        __builtin_add_overflow(pairs, size % 2 * single, &pairs) ||
        __builtin_add_overflow(singles > pairs ? singles : pairs, f.marked ? f.unit : 0, &bound))
        return std::nullopt;
    return bound;
}

}  // namespace hangul_iconv_host
