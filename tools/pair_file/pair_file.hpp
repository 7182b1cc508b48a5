// The project's pair file (lib/iconv/ko/cp949-double-byte.txt), read the same way by the table
// generator, the tests and the benchmarks: one pair a line, "0xCODE<TAB>0xCODEPOINT"; lines that
// start with '#' are comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hangul_pairs {

struct pair {
    std::uint32_t code;
    std::uint32_t unicode;
    bool operator==(const pair &) const = default;
};

// The two pairs of the published mapping that the modules leave out: 0xA2E6 (euro sign) and
// 0xA2E7 (registered sign).
inline constexpr pair left_out_pairs[] = {{0xA2E6, 0x20AC}, {0xA2E7, 0x00AE}};

bool is_left_out(std::uint32_t code);

// Every pair of the file at `path`, in file order. Throws std::runtime_error when the file
// cannot be read, and for a line of any other form, naming the file and the line.
std::vector<pair> read_pair_file(const std::string &path);

}  // namespace hangul_pairs
