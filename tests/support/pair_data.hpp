// The published double-byte mapping as the tests read it: straight from the project's pair
// file (with the reader the generator uses), not from the tables generated for the modules.
#pragma once

#include <cstdint>
#include <map>

namespace hangul_test {

// Every pair of the pair file, code -> code point (17,048 of them).
const std::map<std::uint16_t, std::uint32_t> &published_pairs();

// The two published pairs that the modules leave out: 0xA2E6 (euro sign), 0xA2E7 (registered).
bool is_dropped_code(std::uint16_t code);

}  // namespace hangul_test
