// What the encoder's two units share: its mapper and its table.
#ifndef HANGUL_ENCODER_H
#define HANGUL_ENCODER_H

#include <cstdint>

#include "hangul_core.h"

extern "C" {

// Maps a packed UTF-8 character (as ucs_to_unihan packs a UCS-2 unit) to its Hangul code: the
// byte itself for a one-byte word, lead byte * 256 + trail byte for a two-byte code (the
// user-defined rows 0xC9 and 0xFE, or the table's record), 0x3F when the table has none.
HANGUL_EXPORT code_word _utf8_to_unified_hangul(code_word utf8);

// Every double-byte pair of the code page, ascending by code point.
HANGUL_EXPORT extern const map_entry uni_uhang_tbl[MAP_ENTRY_COUNT];
}

#endif
