#include "conversions.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace hangul_gconv {

namespace {

// Units per round through a module: at most 4 KiB of UCS-2 on the stack, and no more than
// the call can fill, so that a short call takes little stack.
constexpr std::size_t pivot_units = 2048;
constexpr std::size_t ucs4 = 4;

struct module_call {
    std::size_t input_used;
    std::size_t output_used;
    int error;  // 0, or the errno of the character the module stopped at
};

module_call call(const module_file &m, const byte *in, std::size_t in_size, byte *out, std::size_t out_size) {
    const char *input = reinterpret_cast<const char *>(in);
    char *output = reinterpret_cast<char *>(out);
    std::size_t in_left = in_size, out_left = out_size;
    const bool failed = m.convert(m.state, &input, &in_left, &output, &out_left) == ICV_FAILED_SIZE;
    return {in_size - in_left, out_size - out_left, failed ? errno : 0};
}

// Writes count big-endian UCS-2 units as UCS-4LE.
void widen(const byte *units, std::size_t count, byte *out) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t u = std::uint32_t{units[2 * i]} << 8 | units[2 * i + 1];
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out + ucs4 * i, &u, ucs4);
        } else {
            const byte le[ucs4] = {static_cast<byte>(u), static_cast<byte>(u >> 8), 0, 0};
            std::memcpy(out + ucs4 * i, le, ucs4);
        }
    }
}

// The bytes of the first `characters` characters of code page 949 at in.
std::size_t cp949_length(const byte *in, std::size_t characters) {
    const byte *at = in;
    for (; characters > 0; --characters) at += *at < 0x80 ? 1 : 2;
    return static_cast<std::size_t>(at - in);
}

// What UCS-2 has no place for, and so code page 949 neither: beyond U+FFFF, the surrogates,
// U+FFFE and U+FFFF. The encoder refuses the last three as invalid UCS-2; here they are
// characters without a counterpart.
constexpr bool beyond_ucs2(std::uint32_t u) {
    return u > 0xFFFD || (u >= 0xD800 && u <= 0xDFFF);
}

}  // namespace

stop decode(const module_file &decoder, hangul_policy::policy p, const byte *&in, const byte *in_end,
            byte *&out, byte *out_end, tally &t) {
    // Each input byte gives at most one unit, each unit takes four bytes of room.
    const std::size_t most_units =
        std::min({pivot_units, static_cast<std::size_t>(in_end - in), static_cast<std::size_t>(out_end - out) / ucs4});
    byte *const pivot = static_cast<byte *>(__builtin_alloca(2 * most_units));
    while (in < in_end) {
        const std::size_t room = static_cast<std::size_t>(out_end - out) / ucs4;
        if (room == 0) return stop::output_full;
        const module_call c = call(decoder, in, static_cast<std::size_t>(in_end - in), pivot,
                                   2 * std::min(room, most_units));
        const std::size_t units = c.output_used / 2;
        const hangul_policy::run_outcome o = hangul_policy::apply_to_decoded(p, pivot, units, false);
        widen(pivot, o.output_size / 2, out);
        out += ucs4 * (o.output_size / 2);
        t.irreversible += o.substituted;
        t.skipped |= o.substituted != 0 && !p.transliterate;
        if (o.stopped) {
            in += cp949_length(in, o.characters_taken);
            return stop::invalid;
        }
        in += c.input_used;
        switch (c.error) {
        case 0:
        case E2BIG:
            break;
        case EILSEQ:
            if (!p.ignore) return stop::invalid;
            ++in;  // the lead byte alone: what follows may begin a character
            ++t.irreversible;
            t.skipped = true;
            break;
        case EINVAL:
            return stop::incomplete;
        default:
            return stop::broken;
        }
    }
    return stop::input_end;
}

stop encode(const module_file &encoder, hangul_policy::policy p, const byte *&in, const byte *in_end,
            byte *&out, byte *out_end, tally &t) {
    // Every character gives at least one byte, so no more than fit are taken into a round.
    const std::size_t most_units =
        std::min({pivot_units, static_cast<std::size_t>(in_end - in) / ucs4, static_cast<std::size_t>(out_end - out)});
    byte *const pivot = static_cast<byte *>(__builtin_alloca(2 * most_units));
    byte *const encoded = static_cast<byte *>(__builtin_alloca(2 * most_units));  // two bytes a unit at most
    const std::size_t encoded_size = 2 * most_units;
    while (in < in_end) {
        if (static_cast<std::size_t>(in_end - in) < ucs4) return stop::incomplete;
        if (out == out_end) return stop::output_full;

        const std::size_t limit =
            std::min({most_units, static_cast<std::size_t>(in_end - in) / ucs4, static_cast<std::size_t>(out_end - out)});
        std::size_t units = 0;
        for (; units < limit; ++units) {
            std::uint32_t u;
            std::memcpy(&u, in + ucs4 * units, ucs4);
            if (beyond_ucs2(u)) break;
            pivot[2 * units] = static_cast<byte>(u >> 8);
            pivot[2 * units + 1] = static_cast<byte>(u);
        }
        if (units == 0) {  // a character beyond UCS-2 leads the input
            if (p.transliterate) {
                *out++ = '?';
            } else if (p.ignore) {
                t.skipped = true;
            } else {
                return stop::invalid;
            }
            ++t.irreversible;
            in += ucs4;
            continue;
        }

        // Through a buffer of its own, so that nothing of a character the policy refuses or
        // drops is ever written into the caller's room.
        const module_call c = call(encoder, pivot, 2 * units, encoded,
                                   std::min(encoded_size, static_cast<std::size_t>(out_end - out)));
        const hangul_policy::run_outcome o =
            hangul_policy::apply_to_encoded(p, pivot, c.input_used / 2, encoded, c.output_used);
        std::memcpy(out, encoded, o.output_size);
        out += o.output_size;
        t.irreversible += o.substituted;
        t.skipped |= o.substituted != 0 && !p.transliterate;
        if (o.stopped) {
            in += ucs4 * o.characters_taken;
            return stop::invalid;
        }
        in += ucs4 * (c.input_used / 2);
        switch (c.error) {
        case 0:
            break;
        case E2BIG:
            // The round's own buffer holds two bytes for every unit, so it was the caller's
            // room that ran out, unless dropping characters has made some.
            if (o.output_size == c.output_used) return stop::output_full;
            break;
        default:
            return stop::broken;  // every unit handed over is valid UCS-2
        }
    }
    return stop::input_end;
}

}  // namespace hangul_gconv
