#include "routes.hpp"

#include "utf8.hpp"

#include <array>

namespace hangul_iconv_host {

namespace {

constexpr std::array<route, 5> route_table = {{
    {encoding::cp949, encoding::ucs2le, "hangul-decoder-little.so", nullptr, nullptr},
    {encoding::cp949, encoding::ucs2be, "hangul-decoder-big.so", nullptr, nullptr},
    {encoding::ucs2be, encoding::cp949, "hangul-encoder.so", nullptr, nullptr},
    {encoding::cp949, encoding::utf8, "hangul-decoder-big.so", nullptr, ucs2be_to_utf8},
    {encoding::utf8, encoding::cp949, "hangul-encoder.so", utf8_to_ucs2be, nullptr},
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
