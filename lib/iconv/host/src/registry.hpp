// The encodings that the host library knows, as one table: the names that select each, its
// canonical name first, and for a Unicode encoding the form in which the host's steps read and
// write it. The supported pairs (routes.hpp) and the count are derived from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hangul_iconv_host {

enum class encoding : std::uint8_t { cp949, utf8, utf16, utf16le, utf16be, utf32, utf32le, utf32be, ucs2le, ucs2be };

// A Unicode encoding form as the host's steps read and write it.
enum class byte_order : std::uint8_t { little, big };
struct unicode_form {
    std::uint8_t unit;  // bytes per code unit: 1, 2 or 4
    bool pairs;         // UTF-16: a surrogate pair is one character; UCS-2 has none
    bool marked;        // reads a byte-order mark to choose the order, and writes one
    byte_order order;   // the order, or for a marked form the order without a mark
};

struct encoding_entry {
    encoding id;
    const char *const *names;         // null-terminated, canonical name first
    std::optional<unicode_form> form;  // none for code page 949
};

namespace registry_data {

// The byte order that unmarked machine-order names (UCS-2, WCHAR_T) stand for, as in the C library.
inline constexpr byte_order machine_order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? byte_order::little : byte_order::big;
inline constexpr bool machine_is_little = machine_order == byte_order::little;

// Module file names never derive from these.
inline constexpr const char *cp949[] = {"CP949", "UHC", "WINDOWS-949", "MS949", nullptr};
inline constexpr const char *utf8[] = {"UTF-8", "UTF8", nullptr};
inline constexpr const char *utf16[] = {"UTF-16", "UTF16", nullptr};
inline constexpr const char *utf16le[] = {"UTF-16LE", "UTF16LE", nullptr};
inline constexpr const char *utf16be[] = {"UTF-16BE", "UTF16BE", nullptr};
inline constexpr const char *utf32[] = {"UTF-32", "UTF32", nullptr};
inline constexpr const char *utf32le_little[] = {"UTF-32LE", "UTF32LE", "UCS-4LE", "WCHAR_T", nullptr};
inline constexpr const char *utf32le_big[] = {"UTF-32LE", "UTF32LE", "UCS-4LE", nullptr};
inline constexpr const char *utf32be_little[] = {"UTF-32BE", "UTF32BE", "UCS-4BE", "UCS-4", "UCS4", nullptr};
inline constexpr const char *utf32be_big[] = {"UTF-32BE", "UTF32BE", "UCS-4BE", "UCS-4", "UCS4", "WCHAR_T", nullptr};
inline constexpr const char *ucs2le_little[] = {"UCS-2LE", "UNICODELITTLE", "UCS-2", "UCS2", nullptr};
inline constexpr const char *ucs2le_big[] = {"UCS-2LE", "UNICODELITTLE", nullptr};
inline constexpr const char *ucs2be_little[] = {"UCS-2BE", "UNICODEBIG", nullptr};
inline constexpr const char *ucs2be_big[] = {"UCS-2BE", "UNICODEBIG", "UCS-2", "UCS2", nullptr};

}  // namespace registry_data

// Every encoding, in the order of its enumerator.
inline constexpr std::array encoding_table = {
    encoding_entry{encoding::cp949, registry_data::cp949, std::nullopt},
    encoding_entry{encoding::utf8, registry_data::utf8, unicode_form{1, false, false, byte_order::big}},
    encoding_entry{encoding::utf16, registry_data::utf16, unicode_form{2, true, true, registry_data::machine_order}},
    encoding_entry{encoding::utf16le, registry_data::utf16le, unicode_form{2, true, false, byte_order::little}},
    encoding_entry{encoding::utf16be, registry_data::utf16be, unicode_form{2, true, false, byte_order::big}},
    encoding_entry{encoding::utf32, registry_data::utf32, unicode_form{4, false, true, registry_data::machine_order}},
    encoding_entry{encoding::utf32le,
                   registry_data::machine_is_little ? registry_data::utf32le_little : registry_data::utf32le_big,
                   unicode_form{4, false, false, byte_order::little}},
    encoding_entry{encoding::utf32be,
                   registry_data::machine_is_little ? registry_data::utf32be_little : registry_data::utf32be_big,
                   unicode_form{4, false, false, byte_order::big}},
    encoding_entry{encoding::ucs2le,
                   registry_data::machine_is_little ? registry_data::ucs2le_little : registry_data::ucs2le_big,
                   unicode_form{2, false, false, byte_order::little}},
    encoding_entry{encoding::ucs2be,
                   registry_data::machine_is_little ? registry_data::ucs2be_little : registry_data::ucs2be_big,
                   unicode_form{2, false, false, byte_order::big}},
};

inline constexpr std::size_t encoding_count = encoding_table.size();

constexpr const encoding_entry &entry_of(encoding e) { return encoding_table[static_cast<std::size_t>(e)]; }

// Null-terminated list of the names of e, canonical name first.
constexpr const char *const *encoding_names(encoding e) { return entry_of(e).names; }
constexpr const char *canonical_name(encoding e) { return encoding_names(e)[0]; }

// The form of a Unicode encoding, or nullopt for code page 949.
constexpr std::optional<unicode_form> form_of(encoding e) { return entry_of(e).form; }

// Finds the encoding that name selects, ignoring ASCII case.
std::optional<encoding> find_encoding(std::string_view name);

}  // namespace hangul_iconv_host
