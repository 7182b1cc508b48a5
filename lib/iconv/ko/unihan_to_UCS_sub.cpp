// The decoders' mapper: one code page 949 byte pair to its UCS-2 value, by arithmetic in the two
// user-defined rows and by binary search in uhang_uni_tbl everywhere else.

#include <cstdlib>
#include <iterator>

#include "decoder.h"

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

constexpr unsigned first_udc_lead = 0xC9;   // UDC indices 0..93
constexpr unsigned second_udc_lead = 0xFE;  // UDC indices 94..187
constexpr unsigned udc_first_trail = 0xA1;
constexpr unsigned udc_last_trail = 0xFE;
constexpr unsigned udc_per_row = 94;
constexpr std::uint32_t udc_first_code_point = 0xF700;
constexpr std::uint32_t replacement_character = 0xFFFD;

}  // namespace

extern "C" HANGUL_EXPORT std::uint32_t _unified_hangul_to_UCS2LE(code_word code) {
    const unsigned lead = (code >> 8) & 0xFF;
    const unsigned trail = code & 0xFF;

    if (lead == first_udc_lead || lead == second_udc_lead) {
        if (trail < udc_first_trail || trail > udc_last_trail) return 0;
        const unsigned row_start = lead == first_udc_lead ? 0 : udc_per_row;
        return udc_first_code_point + row_start + (trail - udc_first_trail);
    }

    map_entry key{};
    key.code = static_cast<std::uint16_t>(code);
    const auto *found = static_cast<const map_entry *>(
        std::bsearch(&key, uhang_uni_tbl, std::size(uhang_uni_tbl), sizeof key, node_compare));
    return found ? found->unicode : replacement_character;
}
