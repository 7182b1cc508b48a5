#include "pair_data.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace hangul_test {

const std::map<std::uint16_t, std::uint32_t> &published_pairs() {
    static const auto pairs = [] {
        std::map<std::uint16_t, std::uint32_t> read;
        std::ifstream in(HANGUL_PAIR_FILE);
        if (!in) throw std::runtime_error("cannot read " HANGUL_PAIR_FILE);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string code, unicode;
            fields >> code >> unicode;
            read[static_cast<std::uint16_t>(std::stoul(code, nullptr, 16))] =
                static_cast<std::uint32_t>(std::stoul(unicode, nullptr, 16));
        }
        return read;
    }();
    return pairs;
}

bool is_dropped_code(std::uint16_t code) { return code == 0xA2E6 || code == 0xA2E7; }

}  // namespace hangul_test
