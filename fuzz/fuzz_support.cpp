#include "fuzz_support.hpp"

#include <sstream>

namespace hangul_fuzz {

fuzz_case parse(const std::uint8_t *data, std::size_t size) {
    fuzz_case c;
    std::size_t at = 0;
    if (at < size) c.room = data[at++];
    const std::size_t chunk_count = at < size ? data[at++] % 16 : 0;
    for (std::size_t i = 0; i < chunk_count && at < size; ++i) c.chunks.push_back(data[at++]);
    c.text.assign(data + at, data + size);
    return c;
}

void fail(const char *what, const bytes &text, const std::string &details) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n  text [%s]\n%s\n", what, hangul_test::hex(text).c_str(),
                 details.c_str());
    std::abort();
}

std::string describe(const outcome &actual, const outcome &expected) {
    std::ostringstream s;
    s << "  got   " << actual << "\n  model " << expected;
    return s.str();
}

}  // namespace hangul_fuzz
