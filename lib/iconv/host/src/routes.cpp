#include "routes.hpp"

#include "module_files.h"

#include <array>

namespace hangul_iconv_host {

namespace {

using hangul_runner::module_role;
constexpr route_module little{HANGUL_MODULE_DECODER_LITTLE, module_role::decoder_little};
constexpr route_module big{HANGUL_MODULE_DECODER_BIG, module_role::decoder_big};
constexpr route_module encoder{HANGUL_MODULE_ENCODER, module_role::encoder};

// UTF-16 without surrogates is what the decoders write, so the fixed-order UTF-16 targets are
// served by the decoders alone.
constexpr std::array<route, 18> route_table = {{
    {encoding::cp949, encoding::ucs2le, little, route_shape::decoder},
    {encoding::cp949, encoding::ucs2be, big, route_shape::decoder},
    {encoding::ucs2be, encoding::cp949, encoder, route_shape::encoder},
    {encoding::cp949, encoding::utf8, big, route_shape::decoder_then_form},
    {encoding::utf8, encoding::cp949, encoder, route_shape::form_then_encoder},
    {encoding::ucs2le, encoding::cp949, encoder, route_shape::form_then_encoder},
    {encoding::cp949, encoding::utf16, big, route_shape::decoder_then_form},
    {encoding::utf16, encoding::cp949, encoder, route_shape::form_then_encoder},
    {encoding::cp949, encoding::utf16le, little, route_shape::decoder},
    {encoding::utf16le, encoding::cp949, encoder, route_shape::form_then_encoder},
    {encoding::cp949, encoding::utf16be, big, route_shape::decoder},
    {encoding::utf16be, encoding::cp949, encoder, route_shape::form_then_encoder},
    {encoding::cp949, encoding::utf32, big, route_shape::decoder_then_form},
    {encoding::utf32, encoding::cp949, encoder, route_shape::form_then_encoder},
    {encoding::cp949, encoding::utf32le, big, route_shape::decoder_then_form},
    {encoding::utf32le, encoding::cp949, encoder, route_shape::form_then_encoder},
    {encoding::cp949, encoding::utf32be, big, route_shape::decoder_then_form},
    {encoding::utf32be, encoding::cp949, encoder, route_shape::form_then_encoder},
}};

}  // namespace

std::span<const route> routes() { return route_table; }

const route *find_route(encoding from, encoding to) {
    for (const route &r : route_table) {
        if (r.from == from && r.to == to) return &r;
    }
    return nullptr;
}

}  // namespace hangul_iconv_host
