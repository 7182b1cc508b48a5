// The host's steps between a Unicode encoding form and the pivot, big-endian UCS-2, under the
// same contract as a module's _icv_iconv, so that a chain can put one in front of the encoder
// or behind a decoder. Each step takes its form_step as the handle argument.
#pragma once

#include "encodings.hpp"

#include <cstddef>
#include <optional>

namespace hangul_iconv_host {

// What a step to a Unicode form does with a U+FFFD unit of the pivot: a decoder writes U+FFFD
// only for a pair without a counterpart, so this is where the policy of the decoding routes lives.
enum class on_substitute : std::uint8_t {
    keep,  // write it and count it (//TRANSLIT)
    stop,  // stop on it with EILSEQ (the default)
    drop,  // leave it out and note it (//IGNORE)
};

struct form_step {
    unicode_form form;
    byte_order order;             // in use: the form's own, or the one that a mark chose
    bool at_start = true;         // source: a mark may still come; target: the mark is still to be written
    // Source: a character beyond U+FFFF, which UCS-2 cannot carry, becomes U+FFFD when set
    // (//TRANSLIT); otherwise the step stops on it with EILSEQ.
    bool substitute_unconvertible = false;
    on_substitute substitutes = on_substitute::keep;  // target only
    std::size_t kept_substitutes = 0;                 // target: U+FFFD units written
    bool dropped = false;                             // target: a U+FFFD unit was left out

    explicit form_step(unicode_form f) : form(f), order(f.order) {}
};

// Form to UCS-2BE. EILSEQ: invalid input, or (unless substitute_unconvertible) a character
// beyond U+FFFF; EINVAL: a character cut off by the input end;
// E2BIG: no room for its unit. A null handle stands for UTF-8 with substitution.
std::size_t form_to_ucs2be(void *step, const char **inbuf, std::size_t *inbytesleft, char **outbuf,
                           std::size_t *outbytesleft);

// UCS-2BE to form. EILSEQ: a surrogate unit, or a U+FFFD unit under on_substitute::stop;
// EINVAL: one byte left; E2BIG: no room for the character (or for the mark before the first).
// A null handle stands for UTF-8, keeping substitutes.
std::size_t ucs2be_to_form(void *step, const char **inbuf, std::size_t *inbytesleft, char **outbuf,
                           std::size_t *outbytesleft);

// For a source step at the start of a text: consumes a byte-order mark of a marked form and
// takes its order, or a UTF-8 signature (EF BB BF), and ends the start once the first
// character is complete, so that a mark later on is an ordinary character.
void read_mark(form_step &s, const char *&in, std::size_t &left);

// The byte order that a byte-order mark at p chooses in a marked form, or nullopt when p
// (size bytes) does not begin with one.
std::optional<byte_order> marked_order(const unicode_form &f, const unsigned char *p, std::size_t size);

// The most output bytes that one pivot unit can become in the form (the mark aside).
inline std::size_t most_output_per_unit(const unicode_form &f) { return f.unit == 1 ? 3 : f.unit; }

}  // namespace hangul_iconv_host
