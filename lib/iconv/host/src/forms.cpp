#include "forms.hpp"
#include "icv_plugin.h"

#include "utf8.hpp"

#include <cerrno>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace hangul_iconv_host {

namespace {

constexpr std::size_t failed = ICV_FAILED_SIZE;
constexpr char32_t replacement = 0xFFFD;

form_step utf8_step() {
    form_step s(*form_of(encoding::utf8));
    s.substitute_unconvertible = true;
    return s;
}

// A call's cursors, stored back once whatever way the loop ends.
struct cursors {
    const unsigned char *in;
    const unsigned char *const in_end;
    unsigned char *out;
    unsigned char *const out_end;

    cursors(const char *const *inbuf, const std::size_t *inleft, char *const *outbuf, const std::size_t *outleft)
        : in(reinterpret_cast<const unsigned char *>(*inbuf)), in_end(in + *inleft),
          out(reinterpret_cast<unsigned char *>(*outbuf)), out_end(out + *outleft) {}
    std::size_t in_left() const { return static_cast<std::size_t>(in_end - in); }
    std::size_t room() const { return static_cast<std::size_t>(out_end - out); }

    std::size_t finish(int error, const char **inbuf, std::size_t *inleft, char **outbuf, std::size_t *outleft) const {
        *inbuf = reinterpret_cast<const char *>(in);
        *inleft = in_left();
        *outbuf = reinterpret_cast<char *>(out);
        *outleft = room();
        if (error == 0) return 0;
        errno = error;
        return failed;
    }
};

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
// Returns 0, or the errno that stops the step with the cursors on the character.
inline int put_pivot_character(const form_step &s, cursors &c, char32_t cp, std::size_t length) {
    if (cp > 0xFFFF) {
        if (!s.substitute_unconvertible) return EILSEQ;
        cp = replacement;
    }
    if (c.room() < 2) return E2BIG;
    put_unit(c.out, cp, 2, byte_order::big);
    c.out += 2;
    c.in += length;
    return 0;
}

int utf8_to_pivot(const form_step &s, cursors &c) {
    unsigned ascii_run = ascii_before_blocks;
    while (c.in < c.in_end) {
        if (ascii_run >= ascii_before_blocks) {
            widen_ascii_blocks(c);
            ascii_run = 0;
            if (c.in == c.in_end) break;
        }
        char32_t cp = *c.in;
        std::size_t length = 1;
        if (cp >= 0x80) {
            const utf8_scan scan = scan_utf8(c.in, c.in_left());
            if (scan.what == utf8_scan::invalid) return EILSEQ;
            if (scan.what == utf8_scan::truncated) return EINVAL;
            cp = scan.code_point;
            length = scan.length;
        }
        if (const int error = put_pivot_character(s, c, cp, length)) return error;
        ascii_run = length == 1 ? ascii_run + 1 : 0;
    }
    return 0;
}

int units_to_pivot(const form_step &s, cursors &c) {
    while (c.in < c.in_end) {
        const form_scan scan = scan_form(s.form, s.order, c.in, c.in_left());
        if (scan.what == form_scan::invalid) return EILSEQ;
        if (scan.what == form_scan::truncated) return EINVAL;
        if (const int error = put_pivot_character(s, c, scan.code_point, scan.length)) return error;
    }
    return 0;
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

// Whether the unit u is a substitute that the policy does not keep.
bool refused(const form_step &s, unsigned u) { return u == replacement && s.substitutes != on_substitute::keep; }

// A refused substitute: stops the step (EILSEQ), or is dropped (0).
int stop_or_drop(form_step &s, cursors &c) {
    if (s.substitutes == on_substitute::stop) return EILSEQ;
    s.dropped = true;
    c.in += 2;
    return 0;
}

// UCS-2BE to UTF-8: ASCII on the shortest way, the checks for surrogates and U+FFFD only
// where three bytes are written.
int pivot_to_utf8(form_step &s, cursors &c) {
    unsigned ascii_run = ascii_before_blocks;  // a text may begin with a run
    while (c.in < c.in_end) {
        if (ascii_run >= ascii_before_blocks) {
            narrow_ascii_blocks(c);
            ascii_run = 0;
            if (c.in == c.in_end) break;
        }
        if (c.in_left() < 2) return EINVAL;
        const unsigned u = static_cast<unsigned>(c.in[0]) << 8 | c.in[1];
        if (u < 0x80) {
            if (c.room() < 1) return E2BIG;
            *c.out++ = static_cast<unsigned char>(u);
            c.in += 2;
            ++ascii_run;
            continue;
        }
        ascii_run = 0;
        if (u < 0x800) {
            if (c.room() < 2) return E2BIG;
            c.out[0] = static_cast<unsigned char>(0xC0 | u >> 6);
            c.out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            c.out += 2;
            c.in += 2;
            continue;
        }
        if ((u & 0xF800) == 0xD800) return EILSEQ;
        if (refused(s, u)) {
            if (const int error = stop_or_drop(s, c); error != 0) return error;
            continue;
        }
        if (c.room() < 3) return E2BIG;
        c.out[0] = static_cast<unsigned char>(0xE0 | u >> 12);
        c.out[1] = static_cast<unsigned char>(0x80 | (u >> 6 & 0x3F));
        c.out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        c.out += 3;
        c.in += 2;
        s.kept_substitutes += u == replacement;
    }
    return 0;
}

// UCS-2BE to UTF-16 or UTF-32 of the step's order, with the mark before the first character
// of a marked form.
int pivot_to_units(form_step &s, cursors &c) {
    while (c.in < c.in_end) {
        if (c.in_left() < 2) return EINVAL;
        const unsigned u = static_cast<unsigned>(c.in[0]) << 8 | c.in[1];
        if ((u & 0xF800) == 0xD800) return EILSEQ;
        if (refused(s, u)) {
            if (const int error = stop_or_drop(s, c); error != 0) return error;
            continue;
        }
        if (!write_mark(s, c) || c.room() < s.form.unit) return E2BIG;
        put_unit(c.out, u, s.form.unit, s.order);
        c.out += s.form.unit;
        c.in += 2;
        s.kept_substitutes += u == replacement;
    }
    return 0;
}

}  // namespace

std::size_t form_to_ucs2be(void *step, const char **inbuf, std::size_t *inbytesleft, char **outbuf,
                           std::size_t *outbytesleft) {
    if (inbuf == nullptr || *inbuf == nullptr) return 0;
    static const form_step utf8_default = utf8_step();
    const form_step &s = step != nullptr ? *static_cast<const form_step *>(step) : utf8_default;
    cursors c(inbuf, inbytesleft, outbuf, outbytesleft);
    const int error = s.form.unit == 1 ? utf8_to_pivot(s, c) : units_to_pivot(s, c);
    return c.finish(error, inbuf, inbytesleft, outbuf, outbytesleft);
}

std::size_t ucs2be_to_form(void *step, const char **inbuf, std::size_t *inbytesleft, char **outbuf,
                           std::size_t *outbytesleft) {
    if (inbuf == nullptr || *inbuf == nullptr) return 0;
    form_step utf8_default = utf8_step();
    form_step &s = step != nullptr ? *static_cast<form_step *>(step) : utf8_default;
    cursors c(inbuf, inbytesleft, outbuf, outbytesleft);
    const int error = s.form.unit == 1 ? pivot_to_utf8(s, c) : pivot_to_units(s, c);
    return c.finish(error, inbuf, inbytesleft, outbuf, outbytesleft);
}

void read_mark(form_step &s, const char *&in, std::size_t &left) {
    if (!s.at_start || in == nullptr) return;
    const auto *p = reinterpret_cast<const unsigned char *>(in);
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
