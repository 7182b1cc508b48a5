/*
 * Looks an encoding up by name in a linear scan of the registry's table, whose order is checked at
 * compile time because entry_of indexes it by enumerator.
 */
#include "registry.hpp"

#include "ascii.hpp"

namespace hangul_iconv_host {

namespace {

constexpr bool in_enumeration_order() {
    for (std::size_t i = 0; i < encoding_count; ++i)
        if (static_cast<std::size_t>(encoding_table[i].id) != i) return false;
    return true;
}
static_assert(in_enumeration_order(), "the table is indexed by encoding");

}  // namespace

std::optional<encoding> find_encoding(std::string_view name) {
    for (const encoding_entry &e : encoding_table) {
        // A null ends each list, so the names need no count.
        for (const char *const *n = e.names; *n != nullptr; ++n) {
            if (hangul_runner::equal_ignoring_ascii_case(name, *n)) return e.id;
        }
    }
    return std::nullopt;
}

}  // namespace hangul_iconv_host
