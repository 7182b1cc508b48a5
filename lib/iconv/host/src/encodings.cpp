#include "encodings.hpp"

#include "utf8.hpp"

#include <array>

namespace hangul_iconv_host {

namespace {

// The fixed name table: canonical name first. Module file names never derive from these.
constexpr const char *cp949_names[] = {"CP949", "UHC", "WINDOWS-949", "MS949", nullptr};
constexpr const char *ucs2le_names[] = {"UCS-2LE", nullptr};
constexpr const char *ucs2be_names[] = {"UCS-2BE", nullptr};
constexpr const char *utf8_names[] = {"UTF-8", "UTF8", nullptr};

constexpr std::array<const char *const *, encoding_count> names_by_encoding = {
    cp949_names, ucs2le_names, ucs2be_names, utf8_names};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

const char *const *encoding_names(encoding e) { return names_by_encoding[static_cast<std::size_t>(e)]; }

std::optional<encoding> find_encoding(std::string_view name) {
    for (std::size_t i = 0; i < encoding_count; ++i) {
        for (const char *const *n = names_by_encoding[i]; *n != nullptr; ++n) {
            if (equal_ignoring_ascii_case(name, *n)) return static_cast<encoding>(i);
        }
    }
    return std::nullopt;
}

std::size_t character_length(encoding e, const unsigned char *p) {
    switch (e) {
    case encoding::cp949: return p[0] < 0x80 ? 1 : 2;
    case encoding::ucs2le:
    case encoding::ucs2be: return 2;
    case encoding::utf8: return utf8_length_from_lead(p[0]);
    }
    return 1;
}

std::size_t invalid_length(encoding e, const unsigned char *p, std::size_t size) {
    switch (e) {
    case encoding::cp949: return 1;  // the lead byte alone: its trail byte may start a character
    case encoding::ucs2le:
    case encoding::ucs2be: return size < 2 ? size : 2;
    case encoding::utf8: {
        const utf8_scan s = scan_utf8(p, size);
        return s.what == utf8_scan::truncated ? size : s.length;
    }
    }
    return 1;
}

}  // namespace hangul_iconv_host
