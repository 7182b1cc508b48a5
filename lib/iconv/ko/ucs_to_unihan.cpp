// The encoder's entry points: UCS-2 in, code page 949 out. Each unit is packed as UTF-8 and
// handed to the mapper; the unit alone decides its output, there is no state between units.

#include <cerrno>
#include <cstdlib>

#include "encoder.h"
#include "icv_frame.h"
#include "search_window.h"
#include "single_byte_run.h"
#include "utf8_packing.h"

#if defined(UCS_2LE) == defined(UCS_2BE)
#error "build the encoder with exactly one of UCS_2LE and UCS_2BE"
#endif

namespace {

struct encoder_state {
    std::uint32_t magic;
    std::uint32_t out_little_endian;  // non-zero: a two-byte code is written trail byte first
    std::uint32_t in_little_endian;   // non-zero: each input unit is read low byte first
};

#ifdef UCS_2LE
constexpr std::uint32_t build_in_little_endian = 1;
#else
constexpr std::uint32_t build_in_little_endian = 0;
#endif

using icv_frame::byte;

// Packs a UCS-2 value (0..0xFFFD, no surrogate) as right-aligned UTF-8 and maps it.
code_word ucs_to_unihan(std::uint32_t u) { return _utf8_to_unified_hangul(packed_utf8(u)); }

constexpr bool is_refused_unit(std::uint32_t u) {
    return (u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF;
}

template <bool InLittleEndian>
std::uint32_t read_unit(const byte *in) {
    const std::uint32_t first = in[0], second = in[1];
    return InLittleEndian ? second << 8 | first : first << 8 | second;
}

// Whether the unit after a single-byte one at in is single-byte too: a lone one (a space between
// words) goes through the loop at once, without a look at the block.
template <bool InLittleEndian>
bool starts_run(const byte *in, const byte *in_end) {
    return in_end - in >= 4 && read_unit<InLittleEndian>(in + 2) <= 0x7F;
}

// Writes the code of one unit if it fits before out_end; false when it does not.
template <bool OutLittleEndian>
bool write_code(code_word code, byte *&out, const byte *out_end) {
    if (code <= 0xFF) {
        if (out_end - out < 1) return false;
        *out++ = static_cast<byte>(code);
        return true;
    }
    if (out_end - out < 2) return false;
    const auto lead = static_cast<byte>(code >> 8), trail = static_cast<byte>(code);
    out[0] = OutLittleEndian ? trail : lead;
    out[1] = OutLittleEndian ? lead : trail;
    out += 2;
    return true;
}

// A window's keys: the number of each unit above U+007F within the window, whose unit and then
// code the encoder keeps beside the window.
using encoder_window = search_window::window<search_window::encoder_keys>;

// Converts a window of units from in on, advancing both cursors past them: the units above
// U+007F are mapped by their keys in key order first, then the window is written. It takes no
// unit that is incomplete or refused, and no more units than the room has bytes, as each needs
// at least one; the caller's loop goes on from where it stops and decides those errors.
// Returns E2BIG, with the cursors on the unit, when a code does not fit the room; else 0.
template <bool InLittleEndian, bool OutLittleEndian>
int encode_window(const byte *&in_cursor, const byte *in_end, byte *&out_cursor, byte *out_end) {
    encoder_window window;
    std::uint16_t values[encoder_window::keys];  // each key's unit, then its code
    const byte *const start = in_cursor;
    const byte *end = start;
    for (std::ptrdiff_t room = out_end - out_cursor; in_end - end >= 2 && room > 0 && !window.full(); --room) {
        const std::uint32_t u = read_unit<InLittleEndian>(end);
        if (u <= 0x7F) {
            if (!starts_run<InLittleEndian>(end, in_end)) {
                end += 2;
                continue;
            }
            const byte *const run_start = end;
            single_byte_run::skip_narrowable<InLittleEndian>(end, in_end, room);
            if (end != run_start) {
                room -= (end - run_start) / 2 - 1;
                continue;
            }
        } else {
            if (is_refused_unit(u)) break;
            values[window.size()] = static_cast<std::uint16_t>(u);
            window.add(window.size(), u);
        }
        end += 2;
    }
    window.map_in_key_order([&values](std::size_t key) { return values[key]; },
                            [&values](std::size_t key, std::uint32_t u) {
                                values[key] = static_cast<std::uint16_t>(ucs_to_unihan(u));
                            });

    const byte *in = start;
    byte *out = out_cursor;
    int error = 0;
    for (std::size_t next_code = 0; in < end;) {
        const std::uint32_t u = read_unit<InLittleEndian>(in);
        if (u <= 0x7F && starts_run<InLittleEndian>(in, end)) {
            const byte *const run_start = in;
            single_byte_run::narrow<InLittleEndian>(in, end, out, out_end);
            if (in != run_start) continue;
        }
        if (!write_code<OutLittleEndian>(u <= 0x7F ? u : values[next_code++], out, out_end)) {
            error = E2BIG;
            break;
        }
        in += 2;
    }
    in_cursor = in;
    out_cursor = out;
    return error;
}

// Converts whole units from [in, in_end) into [out, out_end), advancing both cursors past each
// unit written. Returns 0 at the input end, or the errno value of the unit it stopped at, with
// the cursors on that unit.
template <bool InLittleEndian, bool OutLittleEndian>
int encode_characters(const byte *&in, const byte *in_end, byte *&out, byte *out_end) {
    while (in < in_end) {
        if (in_end - in < 2) return EINVAL;
        const std::uint32_t u = read_unit<InLittleEndian>(in);
        const byte *const start = in;
        if (u <= 0x7F) {
            single_byte_run::narrow<InLittleEndian>(in, in_end, out, out_end);
        } else if (search_window::worth_a_window(in_end - in, out_end - out) && !is_refused_unit(u)) {
            if (const int error = encode_window<InLittleEndian, OutLittleEndian>(in, in_end, out, out_end))
                return error;
        }
        if (in != start) continue;
        if (is_refused_unit(u)) return EILSEQ;
        if (!write_code<OutLittleEndian>(ucs_to_unihan(u), out, out_end)) return E2BIG;
        in += 2;
    }
    return 0;
}

// The byte orders are chosen once per call, not per character.
int encode(const encoder_state &state, const byte *&in, const byte *in_end, byte *&out,
           byte *out_end) {
    if (state.in_little_endian)
        return state.out_little_endian ? encode_characters<true, true>(in, in_end, out, out_end)
                                       : encode_characters<true, false>(in, in_end, out, out_end);
    return state.out_little_endian ? encode_characters<false, true>(in, in_end, out, out_end)
                                   : encode_characters<false, false>(in, in_end, out, out_end);
}

}  // namespace

extern "C" {

HANGUL_EXPORT void *_icv_open(void) {
    auto *state = static_cast<encoder_state *>(std::malloc(sizeof(encoder_state)));
    if (!state) {
        errno = ENOMEM;
        return ICV_FAILED_HANDLE;
    }
    state->magic = STATE_MAGIC;
    state->out_little_endian = 0;
    state->in_little_endian = build_in_little_endian;
    return state;
}

HANGUL_EXPORT size_t _icv_iconv(void *handle, const char **inbuf, size_t *inbytesleft,
                                char **outbuf, size_t *outbytesleft) {
    return icv_frame::iconv<encoder_state>(handle, inbuf, inbytesleft, outbuf, outbytesleft,
                                           encode);
}

HANGUL_EXPORT void _icv_close(void *handle) { icv_frame::close<encoder_state>(handle); }

}
