// The encodings the host layer knows, the fixed table of names that select them, the suffixes
// that choose what happens to a character without a counterpart, and the character rules that
// the host needs without asking a module: how long a character is and how much of an invalid
// one to skip.
#pragma once

#include "substitution_policy.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hangul_iconv_host {

enum class encoding { cp949, utf8, utf16, utf16le, utf16be, utf32, utf32le, utf32be, ucs2le, ucs2be };

inline constexpr std::size_t encoding_count = 10;

// Null-terminated list of the names of e, canonical name first.
const char *const *encoding_names(encoding e);

inline const char *canonical_name(encoding e) { return encoding_names(e)[0]; }

// Finds the encoding that name selects, ignoring ASCII case.
std::optional<encoding> find_encoding(std::string_view name);

// What happens to a character that the target lacks (//TRANSLIT, //IGNORE on the target name).
using hangul_runner::policy;

// A name as iconv_open takes it: an encoding name, then suffixes introduced by "//" and
// separated by "//" or ",". TRANSLIT and IGNORE are known in any case; others are ignored, as
// the C library ignores them.
struct encoding_request {
    std::string_view name;
    policy suffixes;
};
encoding_request split_suffixes(std::string_view full_name);

// A Unicode encoding form as the host's steps read and write it.
enum class byte_order : std::uint8_t { little, big };
struct unicode_form {
    std::uint8_t unit;     // bytes per code unit: 1, 2 or 4
    bool pairs;            // UTF-16: a surrogate pair is one character; UCS-2 has none
    bool marked;           // reads a byte-order mark to choose the order, and writes one
    byte_order order;      // the order, or for a marked form the order without a mark
};

// The form of a Unicode encoding, or nullopt for code page 949.
std::optional<unicode_form> form_of(encoding e);

// Length of the character at p (at least one complete character available) in the form with
// the given byte order, for input that a step has already accepted.
std::size_t form_character_length(const unicode_form &f, byte_order order, const unsigned char *p);

// Length of the character at p in code page 949, for accepted input.
inline std::size_t cp949_character_length(const unsigned char *p) { return p[0] < 0x80 ? 1 : 2; }

// What lies at the start of the input in a Unicode form.
struct form_scan {
    enum kind { valid, truncated, invalid };
    kind what;
    // valid: the character's length; truncated: the bytes present; invalid: the bytes to skip
    // to pass it (the longest valid prefix in UTF-8, one unit otherwise), at least 1.
    std::size_t length;
    char32_t code_point;  // valid only
};
form_scan scan_form(const unicode_form &f, byte_order order, const unsigned char *p, std::size_t size);

// Number of bytes to skip to pass the invalid character at p (size >= 1 bytes available), in
// the encoding's own byte order: the lead byte alone in code page 949, the scan's length in a
// Unicode form, everything left when the character is cut off by the end.
std::size_t invalid_length(encoding e, const unsigned char *p, std::size_t size);

}  // namespace hangul_iconv_host
