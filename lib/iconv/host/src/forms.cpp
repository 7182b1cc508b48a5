#include "forms.hpp"

#include "characters.hpp"

#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace hangul_iconv_host {

namespace {

using hangul_runner::stop;

// A character beyond U+FFFF becomes this under //TRANSLIT; the encoder has no code for it, so
// it becomes the encoder's substitute in turn.
constexpr char32_t replacement = ICV_DECODER_SUBSTITUTE;

// A call's cursors, from which its result is read whatever way the loop ends.
struct cursors {
    const byte *in;
    const byte *const in_end;
    byte *out;
    byte *const out_end;

    cursors(const byte *input, std::size_t in_size, byte *output, std::size_t out_size)
        : in(input), in_end(input + in_size), out(output), out_end(output + out_size) {}
    std::size_t in_left() const { return static_cast<std::size_t>(in_end - in); }
    std::size_t room() const { return static_cast<std::size_t>(out_end - out); }
};

// The result of a step that began at input and output.
step_result result(const cursors &c, const byte *input, const byte *output, stop why) {
    return {static_cast<std::size_t>(c.in - input), static_cast<std::size_t>(c.out - output), why};
}

void put_unit(unsigned char *p, unsigned value, std::uint8_t size, byte_order order) {
    for (std::uint8_t i = 0; i < size; ++i) {
        p[order == byte_order::big ? size - 1 - i : i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Runs of ASCII, 16 at a time, while both the input and the room hold a whole block.
void widen_ascii_blocks([[maybe_unused]] cursors &c) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    while (c.in_left() >= 16 && c.room() >= 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.in));
        if (_mm_movemask_epi8(v) != 0) return;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c.out), _mm_unpacklo_epi8(zero, v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c.out + 16), _mm_unpackhi_epi8(zero, v));
        c.in += 16;
        c.out += 32;
    }
#endif
}

void narrow_ascii_blocks([[maybe_unused]] cursors &c) {
#ifdef __SSE2__
    // Loaded as little-endian 16-bit lanes, a big-endian unit below 0x80 has a zero low byte
    // (its high byte) and a high byte (its low byte) below 0x80.
    const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0x80FF));
    const __m128i zero = _mm_setzero_si128();
    while (c.in_left() >= 32 && c.room() >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.in + 16));
        const __m128i bad = _mm_and_si128(_mm_or_si128(a, b), not_ascii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, zero)) != 0xFFFF) return;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c.out),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
        c.in += 32;
        c.out += 16;
    }
#endif
}

// Characters below U+0080 seen in a row before a block is tried: in mixed text a single space or
// stop between words is not worth a block's load and a mispredicted branch.
constexpr unsigned ascii_before_blocks = 4;

// Writes the pivot unit of a valid character of `length` input bytes and passes it: one beyond
// U+FFFF has no unit of its own and is refused, or replaced by U+FFFD when the step substitutes.
// Returns none, or what stops the step with the cursors on the character.
inline stop put_pivot_character(const form_step &s, cursors &c, char32_t cp, std::size_t length) {
    if (cp > 0xFFFF) {
        if (!s.substitute_unconvertible) return stop::no_counterpart;
        cp = replacement;
    }
    if (c.room() < 2) return stop::output_full;
    put_unit(c.out, cp, 2, byte_order::big);
    c.out += 2;
    c.in += length;
    return stop::none;
}

// The unit of a whole, valid three-byte character at the cursor (U+0800 to U+FFFF but the
// surrogates: Hangul and most else of Korean text beyond ASCII), read on the shortest way; 0
// for anything else, which scan_utf8 reads.
inline unsigned three_byte_unit(const cursors &c) {
    if (c.in_left() < 3 || (c.in[0] & 0xF0) != 0xE0) return 0;
    const unsigned lead = c.in[0], second = c.in[1], third = c.in[2];
    // The second byte's range is narrower after E0 (no overlong forms) and ED (no surrogates).
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    if (second < low || second > high || (third & 0xC0) != 0x80) return 0;
    return (lead & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F);
}

stop utf8_to_pivot(const form_step &s, cursors &c) {
    unsigned ascii_run = ascii_before_blocks;
    while (c.in < c.in_end) {
        if (ascii_run >= ascii_before_blocks) {
            widen_ascii_blocks(c);
            ascii_run = 0;
            if (c.in == c.in_end) break;
        }
        if (*c.in < 0x80) {
            if (c.room() < 2) return stop::output_full;
            c.out[0] = 0;
            c.out[1] = *c.in++;
            c.out += 2;
            ++ascii_run;
            continue;
        }
        ascii_run = 0;
        if (const unsigned unit = three_byte_unit(c); unit != 0) {
            if (c.room() < 2) return stop::output_full;
            put_unit(c.out, unit, 2, byte_order::big);
            c.out += 2;
            c.in += 3;
            continue;
        }
        const utf8_scan scan = scan_utf8(c.in, c.in_left());
        if (scan.what == utf8_scan::invalid) return stop::invalid;
        if (scan.what == utf8_scan::truncated) return stop::incomplete;
        if (const stop why = put_pivot_character(s, c, scan.code_point, scan.length); why != stop::none) return why;
    }
    return stop::none;
}

// UTF-16 or UCS-2 in the step's order to the pivot, eight units at a time while the input and
// the room hold a block and none of its units is a surrogate (a surrogate is half of a character
// beyond U+FFFF, or invalid).
constexpr std::size_t unit_block = 16;

void units_in_blocks([[maybe_unused]] const form_step &s, [[maybe_unused]] cursors &c) {
#ifdef __SSE2__
    const __m128i surrogate_bits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    while (c.in_left() >= unit_block && c.room() >= unit_block) {
        // Loaded as the machine's little-endian lanes: the units' values, or swapped.
        const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c.in));
        const __m128i swapped = _mm_or_si128(_mm_slli_epi16(loaded, 8), _mm_srli_epi16(loaded, 8));
        const bool little = s.order == byte_order::little;
        const __m128i values = little ? loaded : swapped;
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(values, surrogate_bits), surrogate)) != 0) return;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c.out), little ? swapped : loaded);
        c.in += unit_block;
        c.out += unit_block;
    }
#endif
}

stop units_to_pivot(const form_step &s, cursors &c) {
    const byte *blocks_again = c.in;  // after a block that held a surrogate, once it is passed
    while (c.in < c.in_end) {
        if (s.form.unit == 2 && c.in >= blocks_again) {
            units_in_blocks(s, c);
            blocks_again = c.in + unit_block;
            if (c.in == c.in_end) break;
        }
        const form_scan scan = scan_form(s.form, s.order, c.in, c.in_left());
        if (scan.what == form_scan::invalid) return stop::invalid;
        if (scan.what == form_scan::truncated) return stop::incomplete;
        if (const stop why = put_pivot_character(s, c, scan.code_point, scan.length); why != stop::none) return why;
    }
    return stop::none;
}

// Writes the mark before the first character of a marked form.
bool write_mark(form_step &s, cursors &c) {
    if (!s.at_start || !s.form.marked) return true;
    if (c.room() < s.form.unit) return false;
    put_unit(c.out, 0xFEFF, s.form.unit, s.order);
    c.out += s.form.unit;
    s.at_start = false;
    return true;
}

// UCS-2BE to UTF-8: ASCII on the shortest way, the check for surrogates only where three bytes
// are written.
stop pivot_to_utf8(cursors &c) {
    unsigned ascii_run = ascii_before_blocks;  // a text may begin with a run
    while (c.in < c.in_end) {
        if (ascii_run >= ascii_before_blocks) {
            narrow_ascii_blocks(c);
            ascii_run = 0;
            if (c.in == c.in_end) break;
        }
        if (c.in_left() < 2) return stop::incomplete;
        const unsigned u = static_cast<unsigned>(c.in[0]) << 8 | c.in[1];
        if (u < 0x80) {
            if (c.room() < 1) return stop::output_full;
            *c.out++ = static_cast<unsigned char>(u);
            c.in += 2;
            ++ascii_run;
            continue;
        }
        ascii_run = 0;
        if (u < 0x800) {
            if (c.room() < 2) return stop::output_full;
            c.out[0] = static_cast<unsigned char>(0xC0 | u >> 6);
            c.out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            c.out += 2;
            c.in += 2;
            continue;
        }
        if ((u & 0xF800) == 0xD800) return stop::invalid;
        if (c.room() < 3) return stop::output_full;
        c.out[0] = static_cast<unsigned char>(0xE0 | u >> 12);
        c.out[1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
        c.out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        c.out += 3;
        c.in += 2;
    }
    return stop::none;
}

// UCS-2BE to UTF-16 or UTF-32 of the step's order, with the mark before the first character
// of a marked form.
stop pivot_to_units(form_step &s, cursors &c) {
    while (c.in < c.in_end) {
        if (c.in_left() < 2) return stop::incomplete;
        const unsigned u = static_cast<unsigned>(c.in[0]) << 8 | c.in[1];
        if ((u & 0xF800) == 0xD800) return stop::invalid;
        if (!write_mark(s, c) || c.room() < s.form.unit) return stop::output_full;
        put_unit(c.out, u, s.form.unit, s.order);
        c.out += s.form.unit;
        c.in += 2;
    }
    return stop::none;
}

}  // namespace

step_result form_to_ucs2be(void *step, const byte *in, std::size_t in_size, byte *out, std::size_t out_size) {
    const form_step &s = *static_cast<const form_step *>(step);
    cursors c(in, in_size, out, out_size);
    const stop why = s.form.unit == 1 ? utf8_to_pivot(s, c) : units_to_pivot(s, c);
    return result(c, in, out, why);
}

step_result ucs2be_to_form(void *step, const byte *in, std::size_t in_size, byte *out, std::size_t out_size) {
    form_step &s = *static_cast<form_step *>(step);
    cursors c(in, in_size, out, out_size);
    const stop why = s.form.unit == 1 ? pivot_to_utf8(c) : pivot_to_units(s, c);
    return result(c, in, out, why);
}

std::size_t taken_character_length(const void *step, const byte *p) {
    const form_step &s = *static_cast<const form_step *>(step);
    return form_character_length(s.form, s.order, p);
}

void read_mark(form_step &s, const byte *&in, std::size_t &left) {
    if (!s.at_start || in == nullptr) return;
    const byte *p = in;
    if (s.form.unit == 1) {
        static constexpr unsigned char signature[] = {0xEF, 0xBB, 0xBF};
        std::size_t same = 0;
        while (same < left && same < 3 && p[same] == signature[same]) ++same;
        if (same == 3) {
            in += 3;
            left -= 3;
        } else if (same == left) {
            return;  // the start of a signature, or nothing yet: decide with more input
        }
        s.at_start = false;
        return;
    }
    if (!s.form.marked) {
        s.at_start = false;
        return;
    }
    if (left < s.form.unit) return;
    if (const std::optional<byte_order> order = marked_order(s.form, p, left)) {
        s.order = *order;
        in += s.form.unit;
        left -= s.form.unit;
    }
    s.at_start = false;
}

std::optional<byte_order> marked_order(const unicode_form &f, const unsigned char *p, std::size_t size) {
    if (!f.marked || size < f.unit) return std::nullopt;
    for (const byte_order order : {byte_order::big, byte_order::little}) {
        unsigned v = 0;
        for (std::uint8_t i = 0; i < f.unit; ++i) v |= static_cast<unsigned>(p[order == byte_order::big ? f.unit - 1 - i : i]) << (8 * i);
        if (v == 0xFEFF) return order;
    }
    return std::nullopt;
}

}  // namespace hangul_iconv_host
