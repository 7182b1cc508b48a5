// Reading UTF-8, and the host's UTF-8 steps in their default form (forms.hpp has them all):
// between UTF-8 and big-endian UCS-2 under the same contract as a module's _icv_iconv, keeping
// no state (the handle argument is not used).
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

// UTF-8 to UCS-2BE. A character beyond U+FFFF becomes U+FFFD and counts as converted.
// EILSEQ: invalid UTF-8; EINVAL: a valid prefix cut off by the input end; E2BIG: no room.
std::size_t utf8_to_ucs2be(void *unused, const char **inbuf, std::size_t *inbytesleft,
                           char **outbuf, std::size_t *outbytesleft);

// UCS-2BE to UTF-8. EILSEQ: a surrogate unit (UCS-2 has none); EINVAL: one byte left;
// E2BIG: no room for the character's one to three bytes.
std::size_t ucs2be_to_utf8(void *unused, const char **inbuf, std::size_t *inbytesleft,
                           char **outbuf, std::size_t *outbytesleft);

}  // namespace hangul_iconv_host
