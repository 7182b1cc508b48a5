// The decoders' entry points: code page 949 in, UCS-2 out. One source builds both decoders; the
// build macro UCS_2LE or UCS_2BE decides the byte order written, and nothing else.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "decoder.h"
#include "icv_frame.h"
#include "search_window.h"
#include "single_byte_run.h"

#if defined(UCS_2LE) == defined(UCS_2BE)
#error "build the decoder with exactly one of UCS_2LE and UCS_2BE"
#endif

namespace {

struct decoder_state {
    std::uint32_t magic;
    std::uint32_t little_endian;  // non-zero: each unit is written low byte first
};

#ifdef UCS_2LE
constexpr std::uint32_t build_little_endian = 1;
#else
constexpr std::uint32_t build_little_endian = 0;
#endif

using icv_frame::byte;

template <bool LittleEndian>
void write_unit(byte *out, std::uint32_t unit) {
    const auto high = static_cast<byte>(unit >> 8), low = static_cast<byte>(unit);
    out[0] = LittleEndian ? low : high;
    out[1] = LittleEndian ? high : low;
}

std::uint32_t code_at(const byte *slot) {
    std::uint16_t code;
    std::memcpy(&code, slot, sizeof code);
    return code;
}

// The end of the output that a window's places can reach from start.
byte *reach_end(byte *start, byte *out_end, std::size_t reach) {
    return static_cast<std::size_t>(out_end - start) / 2 > reach ? start + 2 * reach : out_end;
}

// Converts a window of characters from in on, advancing both cursors past them: single-byte
// characters as they come, the double-byte ones by their keys in key order. It stops before the
// first character it cannot take whole (incomplete, ill-formed, no room for its unit), a full
// window, or a character whose unit lies too far from the window's first to have a place; the
// caller's loop goes on from there and decides any error.
// A window's keys are the places of the characters' units in the output, where the loop keeps
// each character's code until its unit replaces it; each takes two bytes of input and a unit of
// room. Not inlined, so that the window's stack goes when it ends and a call that makes no
// window does not take a window's frame.
template <bool LittleEndian>
[[gnu::noinline]] void decode_window(const byte *&in_cursor, const byte *in_end, byte *&out_cursor,
                                     byte *out_end) {
    const search_window::plan plan =
        search_window::plan_for(search_window::decoder_keys, in_end - in_cursor, out_end - out_cursor, 2);
    search_window::window window(HANGUL_WINDOW_STACK(plan.first, 0), 0, plan.grown);
    const byte *in = in_cursor;
    byte *out = out_cursor;
    byte *const start = out;
    byte *end = reach_end(start, out_end, window.reach());
    while (in < in_end) {
        if (window.full()) {
            if (!window.can_grow()) break;
            window.grow(HANGUL_WINDOW_STACK(window.grown_keys(), 0));
        }
        if (end - out < 2 && end != out_end && window.can_widen()) {  // few keys so far: reach further
            window.widen();
            end = reach_end(start, out_end, window.reach());
        }
        const unsigned lead = in[0];
        if (lead < 0x80) {
            const byte *const run_start = in;
            single_byte_run::widen<LittleEndian>(in, in_end, out, end);
            if (in != run_start) continue;
            if (end - out < 2) break;
            write_unit<LittleEndian>(out, lead);
            in += 1;
            out += 2;
            continue;
        }
        if (in_end - in < 2) break;
        const unsigned trail = in[1];
        if (!is_well_formed_pair(lead, trail) || end - out < 2) break;
        const auto code = static_cast<std::uint16_t>(lead << 8 | trail);
        std::memcpy(out, &code, sizeof code);
        window.add(static_cast<std::size_t>(out - start) / 2, code);
        in += 2;
        out += 2;
    }
    window.map_in_key_order([start](std::size_t place) { return code_at(start + 2 * place); },
                            [start](std::size_t place, std::uint32_t code) {
                                write_unit<LittleEndian>(start + 2 * place, _unified_hangul_to_UCS2LE(code));
                            });
    in_cursor = in;
    out_cursor = out;
}

// Converts whole characters from [in, in_end) into [out, out_end), advancing both cursors past
// each character written. Returns 0 at the input end, or the errno value of the character it
// stopped at, with the cursors on that character.
template <bool LittleEndian>
int decode_characters(const byte *&in, const byte *in_end, byte *&out, byte *out_end) {
    while (in < in_end) {
        const unsigned lead = in[0];
        const byte *const start = in;
        if (lead < 0x80) {
            single_byte_run::widen<LittleEndian>(in, in_end, out, out_end);
        } else if (search_window::worth_a_window(in_end - in, out_end - out)) {
            decode_window<LittleEndian>(in, in_end, out, out_end);
        }
        if (in != start) continue;
        std::uint32_t unit = lead;
        std::size_t length = 1;
        if (lead >= 0x80) {
            if (in_end - in < 2) return EINVAL;
            const unsigned trail = in[1];
            if (!is_well_formed_pair(lead, trail)) return EILSEQ;
            unit = _unified_hangul_to_UCS2LE(lead << 8 | trail);
            length = 2;
        }
        if (out_end - out < 2) return E2BIG;
        write_unit<LittleEndian>(out, unit);
        in += length;
        out += 2;
    }
    return 0;
}

// The byte order is chosen once per call, not per character.
int decode(const decoder_state &state, const byte *&in, const byte *in_end, byte *&out,
           byte *out_end) {
    return state.little_endian ? decode_characters<true>(in, in_end, out, out_end)
                               : decode_characters<false>(in, in_end, out, out_end);
}

}  // namespace

extern "C" {

HANGUL_EXPORT void *_icv_open(void) {
    auto *state = static_cast<decoder_state *>(std::malloc(sizeof(decoder_state)));
    if (!state) {
        errno = ENOMEM;
        return ICV_FAILED_HANDLE;
    }
    state->magic = STATE_MAGIC;
    state->little_endian = build_little_endian;
    return state;
}

HANGUL_EXPORT size_t _icv_iconv(void *handle, const char **inbuf, size_t *inbytesleft,
                                char **outbuf, size_t *outbytesleft) {
    return icv_frame::iconv<decoder_state>(handle, inbuf, inbytesleft, outbuf, outbytesleft,
                                           decode);
}

HANGUL_EXPORT void _icv_close(void *handle) { icv_frame::close<decoder_state>(handle); }

}
