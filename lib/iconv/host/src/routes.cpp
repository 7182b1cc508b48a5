/*
 * Builds the route table from the registry's table at compile time, two routes for each entry that
 * has a form, and finds a pair by scanning it. Two Unicode encodings have no route between them.
 */
#include "routes.hpp"

#include "module_files.h"

#include <array>

namespace hangul_iconv_host {

namespace {

using hangul_runner::module_role;
constexpr route_module little{HANGUL_MODULE_DECODER_LITTLE, module_role::decoder_little};
constexpr route_module big{HANGUL_MODULE_DECODER_BIG, module_role::decoder_big};
constexpr route_module encoder{HANGUL_MODULE_ENCODER, module_role::encoder};

// A decoder writes UCS-2 of its byte order, which is UTF-16 without surrogates too, so such a
// target is served by a decoder alone; the encoder reads UCS-2BE alone.
constexpr route decoding(const encoding_entry &e) {
    const unicode_form f = *e.form;
    // UTF-16LE takes the little decoder alone; UTF-16 is marked, so even in machine order it needs
    // the form step to write its mark.
    if (f.unit == 2 && !f.marked) return {encoding::cp949, e.id, f.order == byte_order::little ? little : big, route_shape::decoder};
    return {encoding::cp949, e.id, big, route_shape::decoder_then_form};
}

constexpr route encoding_from(const encoding_entry &e) {
    const unicode_form f = *e.form;
    // UTF-16BE fails on pairs: its surrogates must meet the form step before the encoder.
    const bool ucs2be = f.unit == 2 && !f.pairs && !f.marked && f.order == byte_order::big;
    return {e.id, encoding::cp949, encoder, ucs2be ? route_shape::encoder : route_shape::form_then_encoder};
}

constexpr std::size_t unicode_encodings() {
    std::size_t n = 0;
    for (const encoding_entry &e : encoding_table) n += e.form.has_value();
    return n;
}

// Nine of the ten entries have a form, giving 18 routes; the count and the loop must skip the same
// entries.
constexpr std::array<route, 2 * unicode_encodings()> route_table = [] {
    std::array<route, 2 * unicode_encodings()> table{};
    std::size_t i = 0;
    for (const encoding_entry &e : encoding_table) {
        if (!e.form) continue;
        table[i++] = decoding(e);
        table[i++] = encoding_from(e);
    }
    return table;
}();

}  // namespace

std::span<const route> routes() { return route_table; }

const route *find_route(encoding from, encoding to) {
    for (const route &r : route_table) {
        if (r.from == from && r.to == to) return &r;
    }
    return nullptr;
}

}  // namespace hangul_iconv_host
