// Where a text may be cut into pieces that convert apart, each with a handle of its own, to the
// result of the whole, and how large a piece's output can be: what a caller needs to convert
// one text on several cores without knowing its encoding.
#pragma once

#include "registry.hpp"
#include "hangul_iconv.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace hangul_iconv_host {

// A place may begin a piece only where every reading of the text, stopping at or skipping
// invalid characters, begins a character there; the pieces after the first are read and
// written as the middle of the text (no mark, no signature). A place is judged by the bytes on
// either side of it, so that the end of what has arrived of a stream can be one.
enum class cut_rule : int {
    nowhere = HANGUL_ICONV_CUT_NOWHERE,
    after_byte_below_80 = HANGUL_ICONV_CUT_AFTER_BYTE_BELOW_80,  // code page 949: a character or a trail byte ends there
    utf8_boundary = HANGUL_ICONV_CUT_UTF8_BOUNDARY,              // before a byte that no sequence continues with, or after ASCII
    even_offset = HANGUL_ICONV_CUT_EVEN_OFFSET,                  // UCS-2
    utf16le_unit = HANGUL_ICONV_CUT_UTF16LE_UNIT,                // between units, but not inside a surrogate pair
    utf16be_unit = HANGUL_ICONV_CUT_UTF16BE_UNIT,
    utf16_unit = HANGUL_ICONV_CUT_UTF16_UNIT,                    // the same in either order, for a marked text
    multiple_of_4 = HANGUL_ICONV_CUT_MULTIPLE_OF_4,              // UTF-32
};

// The source alone decides: every target is written alike wherever a piece begins.
cut_rule cut_rule_of(encoding from);

// The rule that a public value names, or nullopt for a value that names none.
std::optional<cut_rule> cut_rule_named(int value);

// The last place p in (0, at] of text[0, size) that the rule allows, judged only by the bytes
// of text; text[0] lies `offset` bytes past the text's start. 0 when there is none.
std::size_t last_cut(cut_rule rule, const unsigned char *text, std::size_t size, std::size_t at,
                     std::uint64_t offset);

// The most output bytes that `size` bytes of input can become from the start of a text,
// byte-order mark included, whatever the suffixes; nullopt when that exceeds SIZE_MAX.
std::optional<std::size_t> output_bound(encoding from, encoding to, std::size_t size);

}  // namespace hangul_iconv_host
