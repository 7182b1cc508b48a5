// The encodings the host layer knows, the fixed table of names that select them, and the
// character rules that the host needs without asking a module: how long a character is and
// how much of an invalid one to skip.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace hangul_iconv_host {

enum class encoding { cp949, ucs2le, ucs2be, utf8 };

inline constexpr std::size_t encoding_count = 4;

// Null-terminated list of the names of e, canonical name first.
const char *const *encoding_names(encoding e);

inline const char *canonical_name(encoding e) { return encoding_names(e)[0]; }

// Finds the encoding that name selects, ignoring ASCII case.
std::optional<encoding> find_encoding(std::string_view name);

// Length of the character at p in the source encoding e, for input that a conversion step has
// already accepted as whole characters.
std::size_t character_length(encoding e, const unsigned char *p);

// Number of bytes to skip to pass the invalid character at p (size >= 1 bytes available).
std::size_t invalid_length(encoding e, const unsigned char *p, std::size_t size);

}  // namespace hangul_iconv_host
