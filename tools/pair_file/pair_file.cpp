/*
 * Turns the text pair file into a vector in file order, stopping with an exception at the first
 * malformed line, so a caller gets the whole list or nothing.
 */
#include "pair_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hangul_pairs {

namespace {

// Reads one "0x" hexadecimal number that fills `text` completely.
bool parse_hex(const std::string &text, unsigned long &value) {
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0) return false;
    // Must precede strtoul, which would accept a sign or leading blanks and stop quietly at
    // trailing text such as a carriage return. Overflow yields ULONG_MAX, which the caller's range
    // checks refuse.
    if (text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return false;
    value = std::strtoul(text.c_str() + 2, nullptr, 16);
    return true;
}

}  // namespace

bool is_left_out(std::uint32_t code) {
    // Matches on the code alone; the code point is not compared.
    return std::any_of(std::begin(left_out_pairs), std::end(left_out_pairs),
                       [code](const pair &p) { return p.code == code; });
}

std::vector<pair> read_pair_file(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<pair> pairs;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        unsigned long code = 0, unicode = 0;
        // The missing-tab test comes first because npos + 1 wraps to 0. A second tab lands in the
        // last field and fails there.
        if (tab == std::string::npos || !parse_hex(line.substr(0, tab), code) ||
            !parse_hex(line.substr(tab + 1), unicode) || code > 0xFFFF || unicode > 0x10FFFF)
            throw std::runtime_error(path + ":" + std::to_string(number) +
                                     ": expected '0xCODE<TAB>0xCODEPOINT', got '" + line + "'");
        pairs.push_back({static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(unicode)});
    }
    return pairs;
}

}  // namespace hangul_pairs
