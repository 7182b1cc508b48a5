/*
 * Reads the pair file on first use into a map kept for the rest of the program, and leaves the
 * question of left-out codes to the reader's own rule.
 */
#include "pair_data.hpp"

#include "pair_file.hpp"

namespace hangul_test {

const std::map<std::uint16_t, std::uint32_t> &published_pairs() {
    static const auto pairs = [] {
        std::map<std::uint16_t, std::uint32_t> read;
        // A code listed twice keeps its last code point.
        for (const hangul_pairs::pair &p : hangul_pairs::read_pair_file(HANGUL_PAIR_FILE))
            read[static_cast<std::uint16_t>(p.code)] = p.unicode;
        return read;
    }();
    return pairs;
}

bool is_dropped_code(std::uint16_t code) { return hangul_pairs::is_left_out(code); }

}  // namespace hangul_test
