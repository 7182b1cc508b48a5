// The host's steps between a Unicode encoding form and the pivot, big-endian UCS-2: the front
// step before the encoder and the back step behind a decoder of a chain (runner.hpp). Each step
// takes its form_step as its state.
#pragma once

#include "registry.hpp"
#include "runner.hpp"

#include <cstddef>
#include <optional>

namespace hangul_iconv_host {

using hangul_runner::byte;
using hangul_runner::step_result;

struct form_step {
    unicode_form form;
    byte_order order;             // in use: the form's own, or the one that a mark chose
    bool at_start = true;         // source: a mark may still come; target: the mark is still to be written
    // Source: a character beyond U+FFFF, which UCS-2 cannot carry, becomes U+FFFD when set
    // (//TRANSLIT); otherwise the step stops on it as without a counterpart.
    bool substitute_unconvertible = false;

    explicit form_step(unicode_form f) : form(f), order(f.order) {}
};

// Form to UCS-2BE. Stops invalid on invalid input, no_counterpart on a character beyond U+FFFF
// (unless substitute_unconvertible), incomplete on a character cut off by the input end,
// output_full without room for its unit.
step_result form_to_ucs2be(void *step, const byte *in, std::size_t in_size, byte *out, std::size_t out_size);

// UCS-2BE to form. Stops invalid on a surrogate unit, incomplete with one byte left,
// output_full without room for the character (or for the mark before the first).
step_result ucs2be_to_form(void *step, const byte *in, std::size_t in_size, byte *out, std::size_t out_size);

// The length of the character at p, which form_to_ucs2be has taken.
std::size_t taken_character_length(const void *step, const byte *p);

// For a source step at the start of a text: consumes a byte-order mark of a marked form and
// takes its order, or a UTF-8 signature (EF BB BF), and ends the start once the first
// character is complete, so that a mark later on is an ordinary character.
void read_mark(form_step &s, const byte *&in, std::size_t &left);

// The byte order that a byte-order mark at p chooses in a marked form, or nullopt when p
// (size bytes) does not begin with one.
std::optional<byte_order> marked_order(const unicode_form &f, const unsigned char *p, std::size_t size);

// The most output bytes that one pivot unit can become in the form (the mark aside).
inline std::size_t most_output_per_unit(const unicode_form &f) { return f.unit == 1 ? 3 : f.unit; }

}  // namespace hangul_iconv_host
