#include "model.hpp"

#include <array>
#include <cerrno>
#include <memory>

#include "pair_data.hpp"

namespace hangul_test {

namespace {

constexpr bool within(unsigned v, unsigned low, unsigned high) { return low <= v && v <= high; }

// The pair file less its two dropped pairs, as flat arrays indexed by code and by code point;
// 0 marks an empty position (no pair has the code 0 or the code point U+0000).
struct mapping {
    std::array<std::uint16_t, 0x10000> unit_of_code{};
    std::array<std::uint16_t, 0x10000> code_of_unit{};
};

const mapping &pairs() {
    static const std::unique_ptr<const mapping> built = [] {
        auto m = std::make_unique<mapping>();
        for (const auto &[code, unicode] : published_pairs()) {
            if (is_dropped_code(code)) continue;
            m->unit_of_code[code] = static_cast<std::uint16_t>(unicode);
            m->code_of_unit[unicode] = code;
        }
        return m;
    }();
    return *built;
}

constexpr std::uint16_t first_udc_unit = 0xF700;  // 94 in row 0xC9, then 94 in row 0xFE
constexpr unsigned udc_per_row = 94;

// One character at the start of the input: the error that stops a call on it, or how many
// input bytes it spans and the bytes it becomes.
struct character {
    int error = 0;
    std::size_t length = 0;
    std::array<std::uint8_t, 3> output{};
    std::size_t output_length = 0;
    bool substituted = false;  // the output is a substitute
};

character decode_character(bool little_endian, const std::uint8_t *in, std::size_t left) {
    character c;
    std::uint16_t unit = in[0];
    c.length = 1;
    if (in[0] >= 0x80) {
        if (left < 2) return {EINVAL};
        const std::optional<std::uint16_t> pair = decoded_unit(in[0], in[1]);
        if (!pair) return {EILSEQ};
        unit = *pair;
        c.length = 2;
    }
    c.substituted = unit == 0xFFFD;
    const auto high = static_cast<std::uint8_t>(unit >> 8), low = static_cast<std::uint8_t>(unit);
    c.output = little_endian ? std::array<std::uint8_t, 3>{low, high} : std::array<std::uint8_t, 3>{high, low};
    c.output_length = 2;
    return c;
}

// The code of a UCS-2 unit: EILSEQ for a refused unit, else its one or two bytes.
character encode_unit(std::uint32_t u) {
    if (within(u, 0xD800, 0xDFFF) || u == 0xFFFE || u == 0xFFFF) return {EILSEQ};
    character c;
    c.length = 2;
    if (u < 0x80) {
        c.output = {static_cast<std::uint8_t>(u)};
        c.output_length = 1;
        return c;
    }
    std::uint16_t code;
    if (within(u, first_udc_unit, first_udc_unit + 2 * udc_per_row - 1)) {
        const unsigned index = u - first_udc_unit;
        code = static_cast<std::uint16_t>((index < udc_per_row ? 0xC9A1 : 0xFEA1) + index % udc_per_row);
    } else {
        code = pairs().code_of_unit[u];
    }
    if (!code) {
        c.output = {0x3F};
        c.output_length = 1;
        c.substituted = true;
        return c;
    }
    c.output = {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    c.output_length = 2;
    return c;
}

character encode_character(const std::uint8_t *in, std::size_t left) {
    if (left < 2) return {EINVAL};
    return encode_unit(std::uint32_t{in[0]} << 8 | in[1]);
}

// One UTF-8 character: 1 to 4 bytes, the second byte's range narrowed after E0 (no overlong
// form), ED (no surrogate), F0 (no overlong form) and F4 (nothing above U+10FFFF). A valid
// prefix cut off by the input end is incomplete; any other departure is invalid. A code point
// beyond UCS-2 becomes U+FFFD, or with beyond_ucs2_refused is refused.
character utf8_character(const std::uint8_t *in, std::size_t left, bool beyond_ucs2_refused = false) {
    const unsigned lead = in[0];
    std::size_t length;
    unsigned second_low = 0x80, second_high = 0xBF;
    std::uint32_t value;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if (within(lead, 0xC2, 0xDF)) {
        length = 2;
        value = lead & 0x1F;
    } else if (within(lead, 0xE0, 0xEF)) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) second_low = 0xA0;
        if (lead == 0xED) second_high = 0x9F;
    } else if (within(lead, 0xF0, 0xF4)) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) second_low = 0x90;
        if (lead == 0xF4) second_high = 0x8F;
    } else {
        return {EILSEQ};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= left) return {EINVAL};
        const bool fits = i == 1 ? within(in[i], second_low, second_high) : within(in[i], 0x80, 0xBF);
        if (!fits) return {EILSEQ};
        value = value << 6 | (in[i] & 0x3Fu);
    }
    character c;
    if (value > 0xFFFF) {
        if (beyond_ucs2_refused) return {EILSEQ};
        value = 0xFFFD;
        c.substituted = true;
    }
    c.length = length;
    c.output = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    c.output_length = 2;
    return c;
}

// One UCS-2BE unit as UTF-8; a surrogate unit is invalid.
character ucs2_as_utf8(const std::uint8_t *in, std::size_t left) {
    if (left < 2) return {EINVAL};
    const std::uint32_t u = std::uint32_t{in[0]} << 8 | in[1];
    if (within(u, 0xD800, 0xDFFF)) return {EILSEQ};
    character c;
    c.length = 2;
    if (u < 0x80) {
        c.output = {static_cast<std::uint8_t>(u)};
        c.output_length = 1;
    } else if (u < 0x800) {
        c.output = {static_cast<std::uint8_t>(0xC0 | u >> 6), static_cast<std::uint8_t>(0x80 | (u & 0x3F))};
        c.output_length = 2;
    } else {
        c.output = {static_cast<std::uint8_t>(0xE0 | u >> 12), static_cast<std::uint8_t>(0x80 | (u >> 6 & 0x3F)),
                    static_cast<std::uint8_t>(0x80 | (u & 0x3F))};
        c.output_length = 3;
    }
    return c;
}

// A character through two steps joined by one UCS-2BE unit: the first step's error, or the
// second step's error or output for that unit, over the first step's input length.
template <class First, class Second>
character chained(First first, Second second) {
    const character pivot = first();
    if (pivot.error) return pivot;
    character c = second(pivot.output.data(), pivot.output_length);
    if (c.error) return {c.error};
    c.length = pivot.length;
    c.substituted = c.substituted || pivot.substituted;
    return c;
}

// The encoder under //TRANSLIT through the host: a refused unit that is a valid character
// (U+FFFE, U+FFFF) becomes "?" too.
character encode_translit(const std::uint8_t *in, std::size_t left) {
    character c = encode_character(in, left);
    const std::uint32_t u = std::uint32_t{in[0]} << 8 | in[1];
    if (c.error != EILSEQ || (u != 0xFFFE && u != 0xFFFF)) return c;
    c = {};
    c.length = 2;
    c.output = {0x3F};
    c.output_length = 1;
    c.substituted = true;
    return c;
}

// A substitute refused, as a plain target name refuses it.
character strict(character c) { return c.substituted ? character{EILSEQ} : c; }

character next_character(module_kind kind, const std::uint8_t *in, std::size_t left) {
    switch (kind) {
    case module_kind::encoder: return encode_character(in, left);
    case module_kind::decoder_little: return decode_character(true, in, left);
    case module_kind::decoder_big: return decode_character(false, in, left);
    case module_kind::utf8_to_ucs2be: return utf8_character(in, left);
    case module_kind::ucs2be_to_utf8: return ucs2_as_utf8(in, left);
    case module_kind::cp949_to_utf8:
        return chained([&] { return decode_character(false, in, left); }, ucs2_as_utf8);
    case module_kind::utf8_to_cp949:
        return chained([&] { return utf8_character(in, left); }, encode_translit);
    case module_kind::cp949_to_utf8_strict:
        return strict(chained([&] { return decode_character(false, in, left); }, ucs2_as_utf8));
    case module_kind::utf8_to_cp949_strict:
        return strict(chained([&] { return utf8_character(in, left, true); }, encode_character));
    }
    return {EINVAL};
}

// The routes under //TRANSLIT return the number of substitutes; a module and a step return 0.
bool counts_substitutes(module_kind kind) {
    return kind == module_kind::cp949_to_utf8 || kind == module_kind::utf8_to_cp949;
}

}  // namespace

std::optional<std::uint16_t> decoded_unit(unsigned lead, unsigned trail) {
    const bool accepted = lead <= 0xC6 ? within(trail, 0x41, 0x5A) || within(trail, 0x61, 0x7A) ||
                                             within(trail, 0x81, 0xFE)
                                       : within(trail, 0xA1, 0xFE);
    if (!accepted) return std::nullopt;
    if (lead == 0xC9) return static_cast<std::uint16_t>(first_udc_unit + trail - 0xA1);
    if (lead == 0xFE) return static_cast<std::uint16_t>(first_udc_unit + udc_per_row + trail - 0xA1);
    const std::uint16_t unit = pairs().unit_of_code[lead << 8 | trail];
    return unit ? unit : 0xFFFD;
}

std::optional<bytes> encoded_unit(std::uint32_t u) {
    const character c = encode_unit(u);
    if (c.error) return std::nullopt;
    return bytes(c.output.begin(), c.output.begin() + static_cast<std::ptrdiff_t>(c.output_length));
}

void expected_call(module_kind kind, const std::uint8_t *in, std::size_t size, std::size_t room, outcome &o) {
    o.result = 0;
    o.error = 0;
    o.consumed = 0;
    o.in_left = size;
    o.written.clear();
    o.out_left = room;
    o.stray_writes = 0;
    o.stray_writes_past_room = 0;
    o.errno_changed_on_success = false;
    while (o.consumed < size) {
        const std::uint8_t *at = in + o.consumed;
        const std::size_t left = size - o.consumed;
        const character c = next_character(kind, at, left);
        const int error = c.error ? c.error : o.out_left < c.output_length ? E2BIG : 0;
        if (error) {
            o.result = static_cast<std::size_t>(-1);
            o.error = error;
            return;
        }
        o.written.insert(o.written.end(), c.output.begin(), c.output.begin() + static_cast<std::ptrdiff_t>(c.output_length));
        o.out_left -= c.output_length;
        o.result += c.substituted && counts_substitutes(kind);
        o.consumed += c.length;
        o.in_left -= c.length;
    }
}

outcome expected_call(module_kind kind, const std::uint8_t *in, std::size_t size, std::size_t room) {
    outcome o;
    expected_call(kind, in, size, room, o);
    return o;
}

outcome expected_call(module_kind kind, const bytes &input, std::size_t room) {
    return expected_call(kind, input.data(), input.size(), room);
}

}  // namespace hangul_test
