// The decoders' mapper: one code page 949 byte pair to its UCS-2 value, by arithmetic in the two
// user-defined rows and by binary search in uhang_uni_tbl everywhere else.

#include <cstdlib>
#include <iterator>

#include "decoder.h"
#include "udc_rows.h"

extern "C" {

// Every double-byte pair of the code page, ascending by code.
const map_entry uhang_uni_tbl[] = {
#include "uhang_uni_tbl.inc"
};

}

static_assert(std::size(uhang_uni_tbl) == MAP_ENTRY_COUNT);

namespace {

// bsearch passes the key first and the table record second. Both codes are 16-bit, so the
// difference cannot overflow an int.
int node_compare(const void *key, const void *record) {
    return int{static_cast<const map_entry *>(key)->code} -
           int{static_cast<const map_entry *>(record)->code};
}

constexpr std::uint32_t replacement_character = ICV_DECODER_SUBSTITUTE;

}  // namespace

extern "C" HANGUL_EXPORT std::uint32_t _unified_hangul_to_UCS2LE(code_word code) {
    const unsigned lead = (code >> 8) & 0xFF;
    const unsigned trail = code & 0xFF;

    if (lead == udc_rows::first_lead || lead == udc_rows::second_lead) {
        if (trail < udc_rows::first_trail || trail > udc_rows::last_trail) return 0;
        const unsigned row_start = lead == udc_rows::first_lead ? 0 : udc_rows::per_row;
        return udc_rows::first_code_point + row_start + (trail - udc_rows::first_trail);
    }

    map_entry key{};
    key.code = static_cast<std::uint16_t>(code);
    const auto *found = static_cast<const map_entry *>(
        std::bsearch(&key, uhang_uni_tbl, std::size(uhang_uni_tbl), sizeof key, node_compare));
    return found ? found->unicode : replacement_character;
}
