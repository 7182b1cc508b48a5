// Reading UTF-8.
#pragma once

#include <cstddef>

namespace hangul_iconv_host {

// What lies at the start of a UTF-8 byte sequence.
struct utf8_scan {
    enum kind { valid, truncated, invalid };
    kind what;
    // valid: the character's length; truncated: the bytes present, all a valid prefix;
    // invalid: the longest valid prefix before the offending byte, at least 1.
    std::size_t length;
    char32_t code_point;  // valid only
};

// Reads one character at p, size >= 1 bytes available. Rejects overlong forms, encoded
// surrogates, code points above U+10FFFF and the bytes C0, C1, F5 to FF.
utf8_scan scan_utf8(const unsigned char *p, std::size_t size);

// Length of a UTF-8 character from its lead byte, for input already accepted as valid.
std::size_t utf8_length_from_lead(unsigned char lead);

}  // namespace hangul_iconv_host
