/*
 * Turns an encoding name into an enum value, and that value into the unit size, byte order and
 * surrogate rules by which characters are measured. A requested name is first cut at its suffixes
 * by split_suffixes, and the bare name is then looked up by find_encoding. form_of supplies the
 * description that the scanning functions take, with the byte order passed separately because a
 * mark in the text may have changed it. Nothing here keeps state between calls; the tables are
 * constant.
 */
#include "encodings.hpp"

#include "utf8.hpp"

#include <array>

namespace hangul_iconv_host {

namespace {

// The byte order that unmarked machine-order names (UCS-2, WCHAR_T) stand for, as in the C library.
constexpr bool machine_is_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The fixed name table: canonical name first. Module file names never derive from these.
constexpr const char *cp949_names[] = {"CP949", "UHC", "WINDOWS-949", "MS949", nullptr};
constexpr const char *utf8_names[] = {"UTF-8", "UTF8", nullptr};
constexpr const char *utf16_names[] = {"UTF-16", "UTF16", nullptr};
constexpr const char *utf16le_names[] = {"UTF-16LE", "UTF16LE", nullptr};
constexpr const char *utf16be_names[] = {"UTF-16BE", "UTF16BE", nullptr};
constexpr const char *utf32_names[] = {"UTF-32", "UTF32", nullptr};
// WCHAR_T moves between the UTF-32LE and UTF-32BE lists with the machine's order, while UCS-4 and
// UCS4 stay big-endian on both kinds of machine.
constexpr const char *utf32le_names_little[] = {"UTF-32LE", "UTF32LE", "UCS-4LE", "WCHAR_T", nullptr};
constexpr const char *utf32le_names_big[] = {"UTF-32LE", "UTF32LE", "UCS-4LE", nullptr};
constexpr const char *utf32be_names_little[] = {"UTF-32BE", "UTF32BE", "UCS-4BE", "UCS-4", "UCS4", nullptr};
constexpr const char *utf32be_names_big[] = {"UTF-32BE", "UTF32BE", "UCS-4BE", "UCS-4", "UCS4", "WCHAR_T", nullptr};
constexpr const char *ucs2le_names_little[] = {"UCS-2LE", "UNICODELITTLE", "UCS-2", "UCS2", nullptr};
constexpr const char *ucs2le_names_big[] = {"UCS-2LE", "UNICODELITTLE", nullptr};
constexpr const char *ucs2be_names_little[] = {"UCS-2BE", "UNICODEBIG", nullptr};
constexpr const char *ucs2be_names_big[] = {"UCS-2BE", "UNICODEBIG", "UCS-2", "UCS2", nullptr};

// Indexed by the value of encoding, so the rows must stay in the enum's order. A row left out
// would be a null list, which find_encoding would dereference.
constexpr std::array<const char *const *, encoding_count> names_by_encoding = {
    cp949_names,
    utf8_names,
    utf16_names,
    utf16le_names,
    utf16be_names,
    utf32_names,
    machine_is_little ? utf32le_names_little : utf32le_names_big,
    machine_is_little ? utf32be_names_little : utf32be_names_big,
    machine_is_little ? ucs2le_names_little : ucs2le_names_big,
    machine_is_little ? ucs2be_names_little : ucs2be_names_big,
};

constexpr byte_order machine_order = machine_is_little ? byte_order::little : byte_order::big;

// Only A to Z change, whatever the locale; bytes beyond ASCII must match exactly.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads size bytes at p as one number, least significant byte first. Big-endian D8 3D takes p[1] =
// 3D, then p[0] = D8 shifted by 8, giving 0xD83D.
unsigned unit_at(byte_order order, std::uint8_t size, const unsigned char *p) {
    unsigned v = 0;
    for (std::uint8_t i = 0; i < size; ++i) v |= static_cast<unsigned>(p[order == byte_order::big ? size - 1 - i : i]) << (8 * i);
    return v;
}

}  // namespace

const char *const *encoding_names(encoding e) { return names_by_encoding[static_cast<std::size_t>(e)]; }

// Compares whole names, so suffixes must already be cut off. The row where a name is found is
// itself the enum value.
std::optional<encoding> find_encoding(std::string_view name) {
    for (std::size_t i = 0; i < encoding_count; ++i) {
        for (const char *const *n = names_by_encoding[i]; *n != nullptr; ++n) {
            if (equal_ignoring_ascii_case(name, *n)) return static_cast<encoding>(i);
        }
    }
    return std::nullopt;
}

// The name is a view into full_name, which must outlive the result.
encoding_request split_suffixes(std::string_view full_name) {
    const std::size_t slashes = full_name.find("//");
    encoding_request r{full_name.substr(0, slashes), {}};
    if (slashes == std::string_view::npos) return r;
    std::string_view rest = full_name.substr(slashes + 2);
    while (!rest.empty()) {
        // Cutting at a single slash makes "//" yield an empty suffix, which matches nothing:
        // "TRANSLIT//IGNORE" is read as TRANSLIT, an empty suffix, then IGNORE.
        const std::size_t end = rest.find_first_of("/,");
        const std::string_view suffix = rest.substr(0, end);
        if (equal_ignoring_ascii_case(suffix, "TRANSLIT")) r.suffixes.transliterate = true;
        if (equal_ignoring_ascii_case(suffix, "IGNORE")) r.suffixes.ignore = true;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return r;
}

// UTF-8 carries a byte order only to fill the field, since single-byte units are scanned without
// it.
std::optional<unicode_form> form_of(encoding e) {
    switch (e) {
    case encoding::cp949: return std::nullopt;
    case encoding::utf8: return unicode_form{1, false, false, byte_order::big};
    case encoding::utf16: return unicode_form{2, true, true, machine_order};
    case encoding::utf16le: return unicode_form{2, true, false, byte_order::little};
    case encoding::utf16be: return unicode_form{2, true, false, byte_order::big};
    case encoding::utf32: return unicode_form{4, false, true, machine_order};
    case encoding::utf32le: return unicode_form{4, false, false, byte_order::little};
    case encoding::utf32be: return unicode_form{4, false, false, byte_order::big};
    case encoding::ucs2le: return unicode_form{2, false, false, byte_order::little};
    case encoding::ucs2be: return unicode_form{2, false, false, byte_order::big};
    }
    return std::nullopt;
}

std::size_t form_character_length(const unicode_form &f, byte_order order, const unsigned char *p) {
    if (f.unit == 1) return utf8_length_from_lead(p[0]);
    // Only a high surrogate, 0xD800 to 0xDBFF, opens a four-byte pair.
    if (f.pairs && (unit_at(order, 2, p) & 0xFC00) == 0xD800) return 4;
    return f.unit;
}

form_scan scan_form(const unicode_form &f, byte_order order, const unsigned char *p, std::size_t size) {
    if (f.unit == 1) {
        // The cast relies on both kind enums giving the same values to the same outcomes.
        const utf8_scan s = scan_utf8(p, size);
        return {static_cast<form_scan::kind>(s.what), s.length, s.code_point};
    }
    if (size < f.unit) return {form_scan::truncated, size, 0};
    const unsigned v = unit_at(order, f.unit, p);
    // The mask keeps the upper bits, so that a UTF-32 value such as 0x1D800 is not taken for a
    // surrogate.
    const bool surrogate = (v & 0xFFFFF800) == 0xD800;
    if (v > 0x10FFFF || (surrogate && !f.pairs)) return {form_scan::invalid, f.unit, 0};
    if (!surrogate) return {form_scan::valid, f.unit, v};
    // A high surrogate followed by a low one; anything else is invalid, one unit at a time.
    if (v >= 0xDC00) return {form_scan::invalid, 2, 0};
    if (size < 4) return {form_scan::truncated, size, 0};
    const unsigned low = unit_at(order, 2, p + 2);
    // Skips only the first unit, because the second may start a valid character.
    if ((low & 0xFC00) != 0xDC00) return {form_scan::invalid, 2, 0};
    // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return {form_scan::valid, 4, 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00)};
}

std::size_t invalid_length(encoding e, const unsigned char *p, std::size_t size) {
    const std::optional<unicode_form> f = form_of(e);
    if (!f) return 1;  // the lead byte alone: its trail byte may start a character
    const form_scan s = scan_form(*f, f->order, p, size);
    return s.what == form_scan::truncated ? size : s.length;
}

}  // namespace hangul_iconv_host
