// The encoder's mapper: a packed UTF-8 character to its code page 949 code, by arithmetic for
// the user-defined characters and by binary search in uni_uhang_tbl for the rest.

#include <cstdlib>
#include <iterator>

#include "common_utf.h"
#include "encoder.h"
#include "udc_rows.h"

extern "C" {

const map_entry uni_uhang_tbl[] = {
#include "uni_uhang_tbl.inc"
};

}

static_assert(std::size(uni_uhang_tbl) == MAP_ENTRY_COUNT);

namespace {

// bsearch passes the key first and the table record second. Every code point in play is below
// 0x10000, so the 32-bit difference never wraps and its sign is the order.
int node_compare2(const void *key, const void *record) {
    return static_cast<int>(static_cast<const map_entry *>(key)->unicode -
                            static_cast<const map_entry *>(record)->unicode);
}

constexpr auto udc_per_row = static_cast<std::int32_t>(udc_rows::per_row);
constexpr std::int32_t last_first_row_udc = udc_per_row - 1;       // UDC 0..93 live in row 0xC9
constexpr std::int32_t last_second_row_udc = 2 * udc_per_row - 1;  // UDC 94..187 in row 0xFE
constexpr code_word first_row_start = udc_rows::first_lead << 8 | udc_rows::first_trail;
constexpr code_word second_row_start = udc_rows::second_lead << 8 | udc_rows::first_trail;
constexpr code_word substitute = ICV_ENCODER_SUBSTITUTE;

}  // namespace

extern "C" HANGUL_EXPORT code_word _utf8_to_unified_hangul(code_word utf8) {
    const std::int32_t udc = _utf_to_udcidx(utf8);
    if (udc >= 0 && udc <= last_first_row_udc) return first_row_start + static_cast<code_word>(udc);
    if (udc > last_first_row_udc && udc <= last_second_row_udc)
        return second_row_start + static_cast<code_word>(udc - last_first_row_udc - 1);

    if ((utf8 & 0xFFFFFF00) == 0) return utf8;  // a one-byte character is its own code

    map_entry key{};
    key.unicode = _utf8_to_uni(utf8);
    const auto *found = static_cast<const map_entry *>(
        std::bsearch(&key, uni_uhang_tbl, std::size(uni_uhang_tbl), sizeof key, node_compare2));
    return found ? found->code : substitute;
}
