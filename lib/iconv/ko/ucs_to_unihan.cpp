// The encoder's entry points: UCS-2 in, code page 949 out. Each unit is packed as UTF-8 and
// handed to the mapper; the unit alone decides its output, there is no state between units.
// Built with UCS_2BE only: units are read high byte first, codes written lead byte first, and the
// handle's two byte-order fields are 0.

#include <cerrno>
#include <cstdlib>

#include "encoder.h"
#include "icv_frame.h"
#include "search_window.h"
#include "single_byte_run.h"
#include "utf8_packing.h"

#if !defined(UCS_2BE) || defined(UCS_2LE)
#error "build the encoder with UCS_2BE: it reads big-endian UCS-2 only"
#endif

namespace {

struct encoder_state {
    std::uint32_t magic;
    std::uint32_t out_little_endian;  // 0: a two-byte code is written lead byte first
    std::uint32_t in_little_endian;   // 0: each input unit is read high byte first
};

using icv_frame::byte;

// Packs a UCS-2 value (0..0xFFFD, no surrogate) as right-aligned UTF-8 and maps it.
code_word ucs_to_unihan(std::uint32_t u) { return _utf8_to_unified_hangul(packed_utf8(u)); }

constexpr bool is_refused_unit(std::uint32_t u) {
    return (u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF;
}

std::uint32_t read_unit(const byte *in) { return std::uint32_t{in[0]} << 8 | in[1]; }

// Whether the unit after a single-byte one at in is single-byte too: a lone one (a space between
// words) goes through the loop at once, without a look at the block.
bool starts_run(const byte *in, const byte *in_end) { return in_end - in >= 4 && read_unit(in + 2) <= 0x7F; }

// Writes the code of one unit if it fits before out_end; false when it does not.
bool write_code(code_word code, byte *&out, const byte *out_end) {
    if (code <= 0xFF) {
        if (out_end - out < 1) return false;
        *out++ = static_cast<byte>(code);
        return true;
    }
    if (out_end - out < 2) return false;
    out[0] = static_cast<byte>(code >> 8);  // lead byte
    out[1] = static_cast<byte>(code);
    out += 2;
    return true;
}

// Converts a window of units from in on, advancing both cursors past them: the units above
// U+007F are mapped by their keys in key order first, then the window is written. It takes no
// unit that is incomplete or refused, and no more units than the room has bytes, as each needs
// at least one; the caller's loop goes on from where it stops and decides those errors.
// Returns E2BIG, with the cursors on the unit, when a code does not fit the room; else 0.
// A window's keys are the numbers of the units above U+007F within it, whose unit and then code
// the encoder keeps beside the window; each takes two bytes of input and a byte of room at
// least. Not inlined, so that the window's stack goes when it ends and a call that makes no
// window does not take a window's frame.
[[gnu::noinline]] int encode_window(const byte *&in_cursor, const byte *in_end, byte *&out_cursor,
                                    byte *out_end) {
    constexpr std::size_t value_bytes = search_window::encoder_value_bytes;
    const search_window::plan plan =
        search_window::plan_for(search_window::encoder_keys, in_end - in_cursor, out_end - out_cursor, 1);
    search_window::window window(HANGUL_WINDOW_STACK(plan.first, value_bytes), value_bytes, plan.grown);
    auto *values = static_cast<std::uint16_t *>(window.beside());  // each key's unit, then its code
    const byte *const start = in_cursor;
    const byte *end = start;
    for (std::ptrdiff_t room = out_end - out_cursor; in_end - end >= 2 && room > 0; --room) {
        if (window.full()) {
            if (!window.can_grow()) break;
            window.grow(HANGUL_WINDOW_STACK(window.grown_keys(), value_bytes));
            values = static_cast<std::uint16_t *>(window.beside());
        }
        const std::uint32_t u = read_unit(end);
        if (u <= 0x7F) {
            if (!starts_run(end, in_end)) {
                end += 2;
                continue;
            }
            const byte *const run_start = end;
            single_byte_run::skip_narrowable(end, in_end, room);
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
        const std::uint32_t u = read_unit(in);
        if (u <= 0x7F && starts_run(in, end)) {
            const byte *const run_start = in;
            single_byte_run::narrow(in, end, out, out_end);
            if (in != run_start) continue;
        }
        if (!write_code(u <= 0x7F ? u : values[next_code++], out, out_end)) {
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
int encode(const encoder_state &, const byte *&in, const byte *in_end, byte *&out, byte *out_end) {
    while (in < in_end) {
        if (in_end - in < 2) return EINVAL;
        const std::uint32_t u = read_unit(in);
        const byte *const start = in;
        if (u <= 0x7F) {
            single_byte_run::narrow(in, in_end, out, out_end);
        } else if (search_window::worth_a_window(in_end - in, out_end - out) && !is_refused_unit(u)) {
            if (const int error = encode_window(in, in_end, out, out_end))
                return error;
        }
        if (in != start) continue;
        if (is_refused_unit(u)) return EILSEQ;
        if (!write_code(ucs_to_unihan(u), out, out_end)) return E2BIG;
        in += 2;
    }
    return 0;
}

}  // namespace

extern "C" {

HANGUL_EXPORT void *_icv_open(void) {
    auto *state = static_cast<encoder_state *>(std::calloc(1, sizeof(encoder_state)));
    if (!state) {
        errno = ENOMEM;
        return ICV_FAILED_HANDLE;
    }
    state->magic = STATE_MAGIC;
    state->out_little_endian = 0;
    state->in_little_endian = 0;
    return state;
}

HANGUL_EXPORT size_t _icv_iconv(void *handle, const char **inbuf, size_t *inbytesleft,
                                char **outbuf, size_t *outbytesleft) {
    return icv_frame::iconv<encoder_state>(handle, inbuf, inbytesleft, outbuf, outbytesleft,
                                           encode);
}

HANGUL_EXPORT void _icv_close(void *handle) { icv_frame::close<encoder_state>(handle); }

}
