// Reading one character of a Unicode form: what lies at the start of the input (a valid
// character, the start of one cut off by the end, or invalid input and how much of it to pass),
// and the length of a character already taken.
#pragma once

#include "registry.hpp"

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

// What lies at the start of the input in a Unicode form.
struct form_scan {
    enum kind { valid, truncated, invalid };
    kind what;
    // valid: the character's length; truncated: the bytes present; invalid: the bytes to skip
    // to pass it (the longest valid prefix in UTF-8, one unit otherwise), at least 1.
    std::size_t length;
    char32_t code_point;  // valid only
};
form_scan scan_form(const unicode_form &f, byte_order order, const unsigned char *p, std::size_t size);

// Length of the character at p (at least one complete character available) in the form with
// the given byte order, for input that a step has already accepted.
std::size_t form_character_length(const unicode_form &f, byte_order order, const unsigned char *p);

}  // namespace hangul_iconv_host
