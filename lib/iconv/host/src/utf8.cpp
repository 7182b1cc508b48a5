#include "utf8.hpp"

#include <cerrno>
#include <cstdint>

namespace hangul_iconv_host {

namespace {

constexpr std::size_t failed = static_cast<std::size_t>(-1);

// The outcome of converting one character: its input length and output bytes, or an errno.
struct character_result {
    int error;  // 0, EILSEQ or EINVAL
    std::size_t in_length;
    unsigned char bytes[3];
    std::size_t out_length;
};

// The frame both steps share: flush call, character loop, store back. convert_one looks at
// one character; input errors are decided before output room, as in the modules.
template <typename ConvertOne>
std::size_t run_step(ConvertOne convert_one, const char **inbuf, std::size_t *inbytesleft,
                     char **outbuf, std::size_t *outbytesleft) {
    if (inbuf == nullptr || *inbuf == nullptr) return 0;
    auto in = reinterpret_cast<const unsigned char *>(*inbuf);
    const auto in_end = in + *inbytesleft;
    auto out = reinterpret_cast<unsigned char *>(*outbuf);
    const auto out_end = out + *outbytesleft;
    int error = 0;
    while (in < in_end) {
        const character_result c = convert_one(in, static_cast<std::size_t>(in_end - in));
        if (c.error == 0 && c.out_length > static_cast<std::size_t>(out_end - out)) {
            error = E2BIG;
        } else {
            error = c.error;
        }
        if (error != 0) break;
        for (std::size_t i = 0; i < c.out_length; ++i) *out++ = c.bytes[i];
        in += c.in_length;
    }
    *inbuf = reinterpret_cast<const char *>(in);
    *inbytesleft = static_cast<std::size_t>(in_end - in);
    *outbuf = reinterpret_cast<char *>(out);
    *outbytesleft = static_cast<std::size_t>(out_end - out);
    if (error == 0) return 0;
    errno = error;
    return failed;
}

character_result utf8_character_to_ucs2be(const unsigned char *p, std::size_t size) {
    const utf8_scan s = scan_utf8(p, size);
    if (s.what == utf8_scan::invalid) return {EILSEQ, 0, {}, 0};
    if (s.what == utf8_scan::truncated) return {EINVAL, 0, {}, 0};
    // UCS-2 has no room for the supplementary planes: substitute, as for an unmapped character.
    const char32_t unit = s.code_point > 0xFFFF ? 0xFFFD : s.code_point;
    return {0, s.length, {static_cast<unsigned char>(unit >> 8), static_cast<unsigned char>(unit)}, 2};
}

character_result ucs2be_character_to_utf8(const unsigned char *p, std::size_t size) {
    if (size < 2) return {EINVAL, 0, {}, 0};
    const unsigned unit = static_cast<unsigned>(p[0]) << 8 | p[1];
    if (unit >= 0xD800 && unit <= 0xDFFF) return {EILSEQ, 0, {}, 0};
    if (unit < 0x80) return {0, 2, {static_cast<unsigned char>(unit)}, 1};
    if (unit < 0x800) {
        return {0, 2,
                {static_cast<unsigned char>(0xC0 | unit >> 6),
                 static_cast<unsigned char>(0x80 | (unit & 0x3F))},
                2};
    }
    return {0, 2,
            {static_cast<unsigned char>(0xE0 | unit >> 12),
             static_cast<unsigned char>(0x80 | (unit >> 6 & 0x3F)),
             static_cast<unsigned char>(0x80 | (unit & 0x3F))},
            3};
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

std::size_t utf8_to_ucs2be(void *, const char **inbuf, std::size_t *inbytesleft, char **outbuf,
                           std::size_t *outbytesleft) {
    return run_step(utf8_character_to_ucs2be, inbuf, inbytesleft, outbuf, outbytesleft);
}

std::size_t ucs2be_to_utf8(void *, const char **inbuf, std::size_t *inbytesleft, char **outbuf,
                           std::size_t *outbytesleft) {
    return run_step(ucs2be_character_to_utf8, inbuf, inbytesleft, outbuf, outbytesleft);
}

}  // namespace hangul_iconv_host
