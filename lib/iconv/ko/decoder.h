// What the decoder's two units share: its mapper, and the structural rule of a byte pair.
#ifndef HANGUL_DECODER_H
#define HANGUL_DECODER_H

#include <cstdint>

#include "hangul_core.h"

extern "C" {

// Maps the byte pair in bits 15..0 of code (lead byte high) to its UCS-2 value: U+F700 + UDC
// index in rows 0xC9 and 0xFE (0 for a trail byte outside 0xA1..0xFE there), the table's code
// point elsewhere, U+FFFD when the table has no such code. Higher bits are ignored; the
// structural rule is not applied.
HANGUL_EXPORT std::uint32_t _unified_hangul_to_UCS2LE(code_word code);

// Every double-byte pair of the code page, ascending by code.
HANGUL_EXPORT extern const map_entry uhang_uni_tbl[MAP_ENTRY_COUNT];
}

// Whether a lead byte (0x80..0xFF) and the byte after it form a well-formed character: leads up
// to 0xC6 take 0x41..0x5A, 0x61..0x7A and 0x81..0xFE, the others 0xA1..0xFE only.
constexpr bool is_well_formed_pair(unsigned lead, unsigned trail) {
    if (lead <= 0xC6)
        return (trail >= 0x41 && trail <= 0x5A) || (trail >= 0x61 && trail <= 0x7A) ||
               (trail >= 0x81 && trail <= 0xFE);
    return trail >= 0xA1 && trail <= 0xFE;
}

#endif
