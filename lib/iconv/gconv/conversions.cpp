#include "conversions.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace hangul_gconv {

using hangul_runner::character;
using hangul_runner::character_kind;
using hangul_runner::step_result;

namespace {

constexpr std::size_t unit = 2;
constexpr std::size_t ucs4 = ucs4_bytes;

std::size_t smallest(std::size_t a, std::size_t b) { return a < b ? a : b; }

// What UCS-2 has no place for, and so code page 949 neither: beyond U+FFFF, the surrogates,
// U+FFFE and U+FFFF. The encoder refuses the last three as invalid UCS-2; here they are
// characters without a counterpart. For a character read as signed (those beyond 2^31 come out
// negative), or a vector of them, without a branch.
template <typename character_value>
constexpr auto beyond_ucs2(character_value c) {
    return (c < 0) | (c > 0xFFFD) | ((c & ~0x7FF) == 0xD800);
}

// Units that the steps between UCS-2 and the internal form take at once.
constexpr std::size_t block = 8;

// A big-endian unit as loaded on this host, in the host's order, and back.
constexpr std::uint16_t big_endian(std::uint16_t u) {
    if constexpr (std::endian::native == std::endian::little) return static_cast<std::uint16_t>(u << 8 | u >> 8);
    return u;
}

// n big-endian units at in to the internal form at out, all read before any is written.
template <std::size_t n>
void widen_units(const byte *in, byte *out) {
    std::uint16_t units[n];
    std::memcpy(units, in, sizeof units);
    std::uint32_t wide[n];
    for (std::size_t i = 0; i < n; ++i) wide[i] = big_endian(units[i]);
    std::memcpy(out, wide, sizeof wide);
}

// The decoder's big-endian UCS-2 to the internal form, a block at a time: it converts in place.
step_result widen(void *, const byte *in, std::size_t in_size, byte *out, std::size_t out_size) {
    const std::size_t units = smallest(in_size / unit, out_size / ucs4);
    std::size_t i = 0;
    for (; i + block <= units; i += block) widen_units<block>(in + unit * i, out + ucs4 * i);
    for (; i < units; ++i) widen_units<1>(in + unit * i, out + ucs4 * i);
    const stop why = units < in_size / unit ? stop::output_full : in_size % unit != 0 ? stop::incomplete : stop::none;
    return {unit * units, ucs4 * units, why};
}

// Vectors of the compiler's, lowered to what the machine has: four characters of the internal
// form, with signed lanes as the comparisons that every machine's vectors have, and eight units.
using four_characters = std::int32_t __attribute__((vector_size(4 * ucs4)));
using eight_units = std::uint16_t __attribute__((vector_size(block * unit)));

// A block of the internal form at in to big-endian UCS-2 at out, without a branch for each
// character, where UCS-2 has them all; else false, and nothing written.
bool narrow_block(const byte *in, byte *out) {
    four_characters low, high;
    std::memcpy(&low, in, sizeof low);
    std::memcpy(&high, in + sizeof low, sizeof high);
    const four_characters either = beyond_ucs2(low) | beyond_ucs2(high);
    std::uint64_t words[2];
    std::memcpy(words, &either, sizeof words);
    if ((words[0] | words[1]) != 0) return false;
    // The low half of each character, which is the first in the host's order when it is little-endian.
    constexpr std::uint16_t first = std::endian::native == std::endian::little ? 0 : 1;
#if defined(__clang__)
    eight_units units = __builtin_shufflevector((eight_units)low, (eight_units)high, first, first + 2, first + 4,
                                                first + 6, first + 8, first + 10, first + 12, first + 14);
#else
    eight_units units = __builtin_shuffle((eight_units)low, (eight_units)high,
                                          eight_units{first, first + 2, first + 4, first + 6, first + 8, first + 10,
                                                      first + 12, first + 14});
#endif
    if constexpr (std::endian::native == std::endian::little) units = units << 8 | units >> 8;
    std::memcpy(out, &units, sizeof units);
    return true;
}

// The internal UCS-4 to big-endian UCS-2 for the encoder, a block at a time; a character
// beyond UCS-2 stops it as without a counterpart, or becomes U+FFFD under //TRANSLIT, which the
// encoder substitutes.
step_result narrow(void *transliterate, const byte *in, std::size_t in_size, byte *out, std::size_t out_size) {
    const bool substitute = *static_cast<const bool *>(transliterate);
    const std::size_t characters = in_size / ucs4;
    const std::size_t limit = smallest(characters, out_size / unit);
    for (std::size_t i = 0; i < limit;) {
        if (i + block <= limit && narrow_block(in + ucs4 * i, out + unit * i)) {
            i += block;
            continue;
        }
        // The characters of a block that UCS-2 lacks one of, or of the end, one at a time.
        for (const std::size_t end = smallest(i + block, limit); i < end; ++i) {
            std::int32_t u;
            std::memcpy(&u, in + ucs4 * i, ucs4);
            if (beyond_ucs2(u)) {
                if (!substitute) return {ucs4 * i, unit * i, stop::no_counterpart};
                u = ICV_DECODER_SUBSTITUTE;
            }
            const std::uint16_t narrowed = big_endian(static_cast<std::uint16_t>(u));
            std::memcpy(out + unit * i, &narrowed, unit);
        }
    }
    const stop why = limit < characters ? stop::output_full : in_size % ucs4 != 0 ? stop::incomplete : stop::none;
    return {ucs4 * limit, unit * limit, why};
}

std::size_t ucs4_length(const void *, const byte *) { return ucs4; }

// A stop is told by its reason: the decoder refuses an ill-formed pair, passed by its lead byte
// alone (the trail byte may begin a character), and the policy stops on a pair without a
// counterpart; on the way in, every character is four bytes.
character describe_decoding(const void *, const byte *, std::size_t, stop why) {
    if (why == stop::no_counterpart) return {character_kind::no_counterpart, 2, 0};
    return {character_kind::invalid, 1, 0};
}

character describe_encoding(const void *, const byte *, std::size_t, stop why) {
    return {why == stop::no_counterpart ? character_kind::no_counterpart : character_kind::invalid, ucs4, 0};
}

// Room is looked at first, as the framework's own converters do: for a whole character of the
// input, the least output of one.
constexpr hangul_runner::room_first decoding_room_first{1, ucs4};
constexpr hangul_runner::room_first encoding_room_first{ucs4, 1};

}  // namespace

std::size_t round_buffer_size(direction d, room r, std::size_t in_size, std::size_t out_size) {
    if (d == direction::decode && r == room::scratch) return unit;  // decodes in place
    // Every character of code page 949 is at least one byte and becomes four of UCS-4; every one
    // of UCS-4 becomes at least one byte, and the encoder's output waits beside its input.
    const std::size_t units = d == direction::decode ? smallest(in_size, out_size / ucs4)
                                                     : smallest(in_size / ucs4, out_size);
    const std::size_t round = units == 0 ? 1 : smallest(units, most_round_units);
    return d == direction::decode ? unit * round : 2 * unit * round;
}

stop convert(direction d, room into, const hangul_runner::module_step &module, hangul_runner::policy p, byte *buffer,
             std::size_t buffer_size, const byte *&in, const byte *in_end, byte *&out, byte *out_end, tally &t,
             hangul_runner::pace &pace) {
    bool transliterate = p.transliterate;
    const hangul_runner::chain c =
        d == direction::decode
            ? hangul_runner::decoder_then_back(module, {widen, nullptr, ucs4, into == room::scratch}, {buffer, buffer_size},
                                               decoding_room_first)
            : hangul_runner::front_then_encoder({narrow, &transliterate, ucs4_length}, module,
                                                {buffer, buffer_size / 2}, {buffer + buffer_size / 2, buffer_size / 2},
                                                encoding_room_first);
    const hangul_runner::settling s{p, d == direction::decode ? describe_decoding : describe_encoding, nullptr, false};
    const hangul_runner::run_result r = hangul_runner::run(c, s, in, static_cast<std::size_t>(in_end - in), out,
                                                           static_cast<std::size_t>(out_end - out), pace);
    in += r.consumed;
    out += r.written;
    t.irreversible += r.kept + r.dropped;
    t.skipped = t.skipped || r.dropped != 0;
    return r.why;
}

const byte *decoded_input_end(const byte *in, std::size_t written) {
    return in + hangul_runner::module_input_length(hangul_runner::module_role::decoder_big, in, written / ucs4);
}

}  // namespace hangul_gconv
